// DirectorySettings: what one mail's round or one connection test connects
// with. A value of its own (never a view of the stored settings), so that a
// worker reads nothing that the setup dialog may write.
#pragma once

#include <cstddef>

#include "directory/directory_api.h"  // kDefaultDirectorySeconds
#include "platform/files.h"           // kPathSize

namespace vmrn {

// Room for a password in clear, terminator included.
constexpr std::size_t kPasswordSize = 256;
// Room for the stored, protected form of a password: the Base64 text of
// the system's protected blob, terminator included.
constexpr std::size_t kProtectedPasswordSize = 2048;

struct DirectorySettings {
  char host[kPathSize] = {};    // LDAP-HOST as set
  char base[kPathSize] = {};    // LDAP-BASE
  char cn[kPathSize] = {};      // LDAP-CN
  int nerolan = 0;              // NEROLAN: the walk goes past the name
  int startTls = 0;             // LDAP-STARTTLS
  char bindDn[kPathSize] = {};  // LDAP-BINDDN: empty binds anonymously
  char password[kPasswordSize] = {};  // in clear; wiped once bound
  int timeoutSeconds = kDefaultDirectorySeconds;  // LDAP-TIMEOUT
  // LDAP-PASSWORD as stored (protected), opened into `password` only by
  // the round that binds with it (OpenStoredPassword); empty: none.
  char storedPassword[kProtectedPasswordSize] = {};
};

}  // namespace vmrn
