#include "plugin/settings.h"

#include <cstring>

#include "platform/code_page.h"  // IsSjisLead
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

template <std::size_t N>
void ReadGroup(const ProfileReader& profile, const Key (&keys)[N],
               const char* file) {
  Settings& s = PluginSettings;
  const bool haveFile = file[0] != '\0';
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

int JoinText(char* out, std::size_t size, const char* a, const char* b) {
  std::size_t la = std::strlen(a), lb = std::strlen(b);
  if (size == 0) return 0;
  if (la + lb + 1 > size) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, a, la);
  std::memcpy(out + la, b, lb + 1);
  return 1;
}

void LoadSettings(const ProfileReader& profile, const char* (*mailbox)(),
                  void (*afterDirectoryKeys)()) {
  Settings& s = PluginSettings;
  const char* folder = mailbox();
  if (folder == nullptr || !JoinText(s.addressBookPath, kPathSize, folder,
                                     "address")) {
    s.addressBookPath[0] = '\0';
  }
  folder = mailbox();
  // The folder's text is the host's; kept for the log's path, read last.
  char logFolder[kPathSize] = {};
  if (folder == nullptr || !JoinText(s.settingsFilePath, kPathSize, folder,
                                     "Mailbox.ini")) {
    s.settingsFilePath[0] = '\0';
  } else {
    JoinText(logFolder, kPathSize, folder, "");
  }
  const char* file = s.settingsFilePath;
  ReadGroup(profile, kDirectoryGroup, file);
  if (afterDirectoryKeys != nullptr) afterDirectoryKeys();
  ReadGroup(profile, kFilterGroup, file);
  ReadGroup(profile, kConnectionGroup, file);
  s.logPath[0] = '\0';
  if (s.logFile[0] != '\0')
    JoinText(s.logPath, kPathSize, IsAbsolutePath(s.logFile) ? "" : logFolder,
             s.logFile);
}

}  // namespace vmrn
