// PluginSettings: every setting of section "VMRN" of the host's Mailbox.ini,
// with the paths derived from the host's mailbox folder. Filled by
// start-up (or, when start-up could not read the file, by the first mail
// that can); afterwards changed only by the setup dialog's OK.
#pragma once

#include <cstddef>

#include "directory/directory_api.h"  // kDefaultDirectorySeconds
#include "platform/files.h"  // kPathSize
#include "platform/profile.h"  // ProfileReader: how the settings are read
#include "plugin/stored_secret.h"  // how LDAP-PASSWORD is stored

namespace vmrn {

constexpr std::size_t kConvertSize = 2048;
// Room for LDAP-PASSWORD: the Base64 text of the system's protected blob of
// a password (a blob of about 230 bytes plus the password), terminator
// included.
constexpr std::size_t kSecretTextSize = 2048;

// Where the values of a settings record came from.
enum class SettingsOrigin {
  kBuiltIn,  // nothing read yet: the defaults, as before start-up
  kRead,     // read from the settings file, or the defaults of no file
  kUnread,   // the file is there but could not be read, and never has been:
             // no filter may change a mail with these values
};

struct Settings {
  // Flags: tested only for zero or non-zero.
  int tree = 0;
  int exp = 0;
  int vovu = 0;
  int nerolan = 0;
  int ldap = 0;
  int del = 1;     // "DELETE"
  int mark = 1;    // "MARK"
  int adrcnv = 1;  // "ADRCNV"
  int book = 0;
  // "LDAP-TIMEOUT": seconds the directory may take per mail
  int ldapTimeout = kDefaultDirectorySeconds;
  // Texts: NUL-terminated Shift-JIS.
  char convert[kConvertSize] = {};
  char mailBox[kPathSize] = {};
  char ldapHost[kPathSize] = {};
  char ldapBase[kPathSize] = {};
  char ldapCn[kPathSize] = {};
  char bookFile[kPathSize] = {};
  // The directory connection and the log, read after the keys above.
  int ldapStartTls = 0;               // "LDAP-STARTTLS"
  char ldapBindDn[kPathSize] = {};    // "LDAP-BINDDN": empty binds anonymously
  // "LDAP-PASSWORD": Base64 of the protected blob, never the password.
  char ldapPassword[kSecretTextSize] = {};
  char logFile[kPathSize] = {};       // "LOG": empty keeps no log
  // Derived from the mailbox folder; empty when the folder is too long for
  // the buffer (then nothing is read from a wrong file).
  char addressBookPath[kPathSize] = {};
  char settingsFilePath[kPathSize] = {};
  // LOG as a full path: a relative one taken against the mailbox folder.
  // Empty without LOG, or when the two do not fit together: no log then.
  char logPath[kPathSize] = {};
  SettingsOrigin origin = SettingsOrigin::kBuiltIn;
};

extern Settings PluginSettings;

inline constexpr const char* kSettingsSection = "VMRN";

// LDAP-TIMEOUT's range, as the connection dialog takes it; a value outside
// it reads as kDefaultDirectorySeconds.
constexpr int kMinDirectorySeconds = 1;
constexpr int kMaxDirectorySeconds = 999;

// What a read of the settings goes through: the profile, the host's
// mailbox folder, and what start-up does between the directory keys and
// the rest (may be null), on the record being filled.
struct SettingsSource {
  const ProfileReader* profile;
  const char* (*mailbox)();
  void (*afterDirectoryKeys)(Settings& read);
};

// Whether a read waits while another program holds the settings file.
enum class HeldSettingsFile {
  kWait,     // tried again with the held files' back-off, within
             // kHeldFileBoundMs (start-up)
  kTryOnce,  // one try, no waiting (a mail's)
};

// How one read of the settings came out.
enum class SettingsRead {
  kRead,     // from the file, held open with read sharing across the reads
  kNoFile,   // no file, no folder, or no path for it: every key its default
  kNotRead,  // the file could not be opened: no key was read
};

// Reads the whole section, in the fixed order: the two derived paths from
// two calls of `mailbox`, then TREE .. LDAP-CN, then afterDirectoryKeys,
// then DELETE .. BOOKFILE, then LDAP-STARTTLS, LDAP-BINDDN, LDAP-PASSWORD,
// LOG. Each text ends at the length the profile call returns or at the
// first byte it did not write, whichever comes first, less a lone Shift-JIS
// lead byte at its end (what a cut inside a character leaves). A null
// mailbox text counts as too long. Without a settings-file path every key
// takes its default. Then logPath is derived from LOG and the second
// mailbox text.
//
// The keys are read while the file is held (ProfileReader::open); only a
// file or folder that is not there gives the defaults. On kRead and kNoFile
// the new record replaces PluginSettings (origin kRead). On kNotRead
// nothing of the file is taken: settings read before are kept as they are
// (and, with a log, the log says "settings could not be read"); settings
// never read take the derived paths and origin kUnread, which keeps every
// filter off until a read succeeds. `source` is kept for those later reads
// (SettingsReady).
SettingsRead LoadSettings(const SettingsSource& source, HeldSettingsFile held);

// Whether PluginSettings may be used for a mail. While they are unread, one
// more read of the last LoadSettings' source, without waiting; true when
// that read them. Always true for settings read or never asked for.
bool SettingsReady();

// Copies `a` then `b` into out[size]. True; or false with out empty when
// the two do not fit together with the terminator.
bool JoinText(char* out, std::size_t size, const char* a, const char* b);

}  // namespace vmrn
