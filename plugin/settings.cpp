#include "plugin/settings.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/code_page.h"  // IsSjisLead
#include "platform/held_files.h"
#include "plugin/mail_log.h"
#include "text/characters.h"     // IsSjisTrail

namespace vmrn {

Settings PluginSettings;

namespace {

// One key of the section: a number (flag set) or a text (buffer set). A
// number with a range (least < most) outside it takes its default.
struct Key {
  const char* name;
  int Settings::*number;
  char* (*text)(Settings&);
  int numberDefault;
  const char* textDefault;
  unsigned textSize;
  int least = 0, most = 0;
};

constexpr Key Number(const char* name, int Settings::*field, int def) {
  return {name, field, nullptr, def, nullptr, 0};
}

constexpr Key Ranged(const char* name, int Settings::*field, int def,
                     int least, int most) {
  return {name, field, nullptr, def, nullptr, 0, least, most};
}

constexpr Key Text(const char* name, char* (*buffer)(Settings&),
                   const char* def, unsigned size) {
  return {name, nullptr, buffer, 0, def, size};
}

// Cuts text[length] before its last byte when that is a Shift-JIS lead byte
// that begins no whole character.
void DropLoneLeadAtEnd(char* text, unsigned length) {
  unsigned i = 0;
  while (i < length) {
    const bool lead = IsSjisLead(static_cast<unsigned char>(text[i]));
    if (lead && i + 1 == length) {
      text[i] = '\0';
      return;
    }
    i += lead && IsSjisTrail(static_cast<unsigned char>(text[i + 1])) ? 2 : 1;
  }
}

// Read first; the directory client is bound after these.
const Key kDirectoryGroup[] = {
    Number("TREE", &Settings::tree, 0),
    Number("EXP", &Settings::exp, 0),
    Number("VOVU", &Settings::vovu, 0),
    Number("NEROLAN", &Settings::nerolan, 0),
    Text("CONVERT", [](Settings& s) { return s.convert; }, "", kConvertSize),
    Text("MailBox", [](Settings& s) { return s.mailBox; },
         "Account1\\Inbox.box", kPathSize),
    Number("LDAP", &Settings::ldap, 0),
    Text("LDAP-HOST", [](Settings& s) { return s.ldapHost; }, "", kPathSize),
    Text("LDAP-BASE", [](Settings& s) { return s.ldapBase; }, "", kPathSize),
    Text("LDAP-CN", [](Settings& s) { return s.ldapCn; }, "", kPathSize),
    Ranged("LDAP-TIMEOUT", &Settings::ldapTimeout, kDefaultDirectorySeconds,
           kMinDirectorySeconds, kMaxDirectorySeconds),
};

const Key kFilterGroup[] = {
    Number("DELETE", &Settings::del, 1),
    Number("MARK", &Settings::mark, 1),
    Number("ADRCNV", &Settings::adrcnv, 1),
    Number("BOOK", &Settings::book, 0),
    Text("BOOKFILE", [](Settings& s) { return s.bookFile; }, "", kPathSize),
};

// Added later than the keys above, so read after them.
const Key kConnectionGroup[] = {
    Number("LDAP-STARTTLS", &Settings::ldapStartTls, 0),
    Text("LDAP-BINDDN", [](Settings& s) { return s.ldapBindDn; }, "", kPathSize),
    Text("LDAP-PASSWORD", [](Settings& s) { return s.ldapPassword; }, "",
         kSecretTextSize),
    Text("LOG", [](Settings& s) { return s.logFile; }, "", kPathSize),
};

// Reads the keys into `s`; with `file` null, every key takes its default.
template <std::size_t N>
void ReadGroup(const ProfileReader& profile, const Key (&keys)[N],
               const char* file, Settings& s) {
  const bool haveFile = file != nullptr;
  for (const Key& k : keys) {
    if (k.number != nullptr) {
      int value = haveFile ? profile.getInt(kSettingsSection, k.name,
                                            k.numberDefault, file)
                           : k.numberDefault;
      if (k.least < k.most && (value < k.least || value > k.most))
        value = k.numberDefault;
      s.*(k.number) = value;
      continue;
    }
    char* out = k.text(s);
    if (haveFile) {
      // A cut inside a double-byte character may leave the byte before the
      // terminator unwritten while the call counts it: the buffer is
      // cleared first, so that no byte of an earlier value stays behind.
      std::memset(out, 0, k.textSize);
      unsigned length = profile.getString(kSettingsSection, k.name,
                                          k.textDefault, out, k.textSize, file);
      if (length > k.textSize - 1) length = k.textSize - 1;
      out[length] = '\0';
      length = static_cast<unsigned>(std::strlen(out));
      DropLoneLeadAtEnd(out, length);
    } else {
      JoinText(out, k.textSize, k.textDefault, "");
    }
  }
}

// True for a path that names its file without a folder to start from: a
// drive ("C:..."), the root or a server ("\\..." or "/...").
bool IsAbsolutePath(const char* path) {
  const char c = path[0];
  if (c == '\\' || c == '/') return true;
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return letter && path[1] == ':';
}

}  // namespace

bool JoinText(char* out, std::size_t size, const char* a, const char* b) {
  std::size_t la = std::strlen(a), lb = std::strlen(b);
  if (size == 0) return false;
  if (la + lb + 1 > size) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, a, la);
  std::memcpy(out + la, b, lb + 1);
  return true;
}

namespace {

// The source of the last read, for the reads of a mail while the settings
// are unread.
SettingsSource lastSource{};

// Opens the settings file for its reads, by the profile's open.
struct HeldOpen {
  const ProfileReader* profile;
  const char* file;
  void* hold = nullptr;
  ProfileOpen result = ProfileOpen::kFailed;
};

FileStatus TryOpen(void* context) {
  HeldOpen& o = *static_cast<HeldOpen*>(context);
  o.result = o.profile->open(o.file, &o.hold);
  return o.result == ProfileOpen::kHeld ? FileStatus::kHeld
         : o.result == ProfileOpen::kOpen ? FileStatus::kDone
                                          : FileStatus::kFailed;
}

// Fills `read` from the source, the settings file held open across the
// reads; with no path, no file or no folder, from the defaults. On kNotRead
// only the derived paths are filled.
SettingsRead ReadSettings(const SettingsSource& source, HeldSettingsFile held,
                          Settings& read) {
  const char* folder = source.mailbox();
  if (folder == nullptr || !JoinText(read.addressBookPath, kPathSize, folder,
                                     "address")) {
    read.addressBookPath[0] = '\0';
  }
  folder = source.mailbox();
  // The folder's text is the host's; kept for the log's path, read last.
  char logFolder[kPathSize] = {};
  if (folder == nullptr || !JoinText(read.settingsFilePath, kPathSize, folder,
                                     "Mailbox.ini")) {
    read.settingsFilePath[0] = '\0';
  } else {
    JoinText(logFolder, kPathSize, folder, "");
  }
  const ProfileReader& profile = *source.profile;
  HeldOpen open{&profile, read.settingsFilePath};
  if (read.settingsFilePath[0] != '\0') {
    if (held == HeldSettingsFile::kWait) {
      HeldFileWaits waits;
      waits.Retry(TryOpen, &open);
    } else {
      TryOpen(&open);
    }
    if (open.result != ProfileOpen::kOpen && open.result != ProfileOpen::kMissing)
      return SettingsRead::kNotRead;
  }
  const char* file = open.result == ProfileOpen::kOpen ? read.settingsFilePath : nullptr;
  ReadGroup(profile, kDirectoryGroup, file, read);
  if (source.afterDirectoryKeys != nullptr) source.afterDirectoryKeys(read);
  ReadGroup(profile, kFilterGroup, file, read);
  ReadGroup(profile, kConnectionGroup, file, read);
  if (file != nullptr) profile.close(open.hold);
  read.logPath[0] = '\0';
  if (read.logFile[0] != '\0')
    JoinText(read.logPath, kPathSize, IsAbsolutePath(read.logFile) ? "" : logFolder,
             read.logFile);
  return file != nullptr ? SettingsRead::kRead : SettingsRead::kNoFile;
}

}  // namespace

SettingsRead LoadSettings(const SettingsSource& source, HeldSettingsFile held) {
  lastSource = source;
  const uint32_t start = MonotonicMilliseconds();
  Settings read;
  const SettingsRead result = ReadSettings(source, held, read);
  Settings& s = PluginSettings;
  if (result != SettingsRead::kNotRead) {
    read.origin = SettingsOrigin::kRead;
    s = read;
  } else if (s.origin == SettingsOrigin::kRead) {
    // Settings that were read stay as they are; the log tells why a change
    // of the file did not take.
    if (s.logPath[0] != '\0') {
      char line[kLogLineSize];
      const std::size_t n =
          FormatSettingsLine(read.settingsFilePath, LocalTimeNow(),
                             MonotonicMilliseconds() - start, line, sizeof line);
      AppendToLog(s.logPath, line, n);
    }
  } else {
    std::memcpy(s.addressBookPath, read.addressBookPath, kPathSize);
    std::memcpy(s.settingsFilePath, read.settingsFilePath, kPathSize);
    s.origin = SettingsOrigin::kUnread;
  }
  return result;
}

bool SettingsReady() {
  if (PluginSettings.origin != SettingsOrigin::kUnread) return true;
  return LoadSettings(lastSource, HeldSettingsFile::kTryOnce) != SettingsRead::kNotRead;
}

}  // namespace vmrn
