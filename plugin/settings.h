// PluginSettings: every setting of section "VMRN" of the host's Mailbox.ini,
// with the paths derived from the host's mailbox folder. Filled by
// start-up; afterwards changed only by the setup dialog's OK.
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
};

extern Settings PluginSettings;

inline constexpr const char* kSettingsSection = "VMRN";

// LDAP-TIMEOUT's range, as the connection dialog takes it; a value outside
// it reads as kDefaultDirectorySeconds.
constexpr int kMinDirectorySeconds = 1;
constexpr int kMaxDirectorySeconds = 999;

// Reads the whole section into PluginSettings, in the fixed order: the two
// derived paths from two calls of `mailbox`, then TREE .. LDAP-CN, then
// `afterDirectoryKeys` (may be null), then DELETE .. BOOKFILE, then
// LDAP-STARTTLS, LDAP-BINDDN, LDAP-PASSWORD, LOG. Each text ends at the
// length the profile call returns or at the first byte it did not write,
// whichever comes first, less a lone Shift-JIS lead byte at its end (what a
// cut inside a character leaves). A null mailbox
// text counts as too long. Without a settings-file path every key takes its
// default. Then logPath is derived from LOG and the second mailbox text.
void LoadSettings(const ProfileReader& profile, const char* (*mailbox)(),
                  void (*afterDirectoryKeys)());

// Copies `a` then `b` into out[size]. Returns 1; or 0 with out empty when the
// two do not fit together with the terminator.
int JoinText(char* out, std::size_t size, const char* a, const char* b);

}  // namespace vmrn
