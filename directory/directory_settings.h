// DirectorySettings: what one mail's round or one connection test connects
// with. A value of its own (never a view of the stored settings), so that a
// worker reads nothing that the setup dialog may write.
#pragma once

#include <cstddef>

#include "directory/directory_api.h"  // kDefaultDirectorySeconds
#include "platform/files.h"           // kPathSize
#include "platform/secret.h"          // kMostSecretBlob

namespace vmrn {

// Room for a password in clear, terminator included.
constexpr std::size_t kPasswordSize = 256;

struct DirectorySettings {
  char host[kPathSize] = {};    // LDAP-HOST as set
  char base[kPathSize] = {};    // LDAP-BASE
  char cn[kPathSize] = {};      // LDAP-CN
  // NEROLAN: the attribute walk of an entry goes on past the display-name
  // attribute (to the department, title and telephone number after it);
  // off, it ends there.
  int walkPastName = 0;
  int startTls = 0;             // LDAP-STARTTLS
  char bindDn[kPathSize] = {};  // LDAP-BINDDN: empty binds anonymously
  char password[kPasswordSize] = {};  // in clear; wiped once bound
  int timeoutSeconds = kDefaultDirectorySeconds;  // LDAP-TIMEOUT
  // LDAP-PASSWORD as stored: the system's protected blob, opened into
  // `password` only by the round that binds with it (OpenStoredPassword).
  unsigned char storedPassword[kMostSecretBlob] = {};
  std::size_t storedPasswordLength = 0;   // 0: none
  bool storedPasswordUnreadable = false;  // set, but not Base64 of a blob
};

}  // namespace vmrn
