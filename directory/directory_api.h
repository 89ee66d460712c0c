// DirectoryApi: the LDAP client library (Wldap32.dll), loaded at run time
// and bound by name, and the directory connection of one mail.
#pragma once

#include <cstdint>

#include "platform/modules.h"

namespace vmrn {

// The library's functions in the order they are bound. The first 21 are the
// classic table (13 of them required); the rest are optional and, where
// bound, keep every wait on the directory bounded and free what the
// library hands out.
enum DirFn : int {
  kLdapOpenA, kLdapInitA, kLdapSimpleBindSA, kLdapUnbindS, kLdapSearchSA,
  kLdapFirstEntry, kLdapNextEntry, kLdapGetDnA, kLdapMemfreeA, kLdapMsgfree,
  kLdapCompareSA, kLdapModifySA, kLdapAddSA, kLdapValueFreeA,
  kLdapFirstAttributeA, kLdapNextAttributeA, kLdapGetValuesA,
  kLdapGetValuesLenA, kLdapValueFreeLen, kLdapUnicodeToUTF8,
  kLdapUTF8ToUnicode,
  kDirClassicCount,
  kLdapSimpleBindA = kDirClassicCount, kLdapResult, kLdapResult2Error,
  kLdapAbandon, kLdapSearchStA, kBerFree,
  kDirFnCount
};

extern const char* const kDirectoryFunctionNames[kDirFnCount];
extern const bool kDirectoryFunctionRequired[kDirFnCount];

struct DirectoryFunctions {
  void* module = nullptr;  // bound exactly when non-null
  AnyFunction fn[kDirFnCount] = {};
};

extern DirectoryFunctions DirectoryApi;

// The library's data, as far as the plug-in looks into it.
struct LdapBerval {
  uint32_t bv_len;
  char* bv_val;
};
struct LdapTimeval {
  int32_t tv_sec;
  int32_t tv_usec;
};

constexpr uint32_t kLdapSuccess = 0;
constexpr uint32_t kLdapPort = 389;
constexpr uint32_t kLdapScopeSubtree = 2;
constexpr int kDefaultDirectorySeconds = 5;

// Binds the library through `loader`, which loads "Wldap32.dll". Returns 1
// when DirectoryApi is bound (at once if it already was); 0 when the library
// or one of the 13 required functions is missing (the library is then
// released again).
int BindDirectoryClient(const ModuleLoader& loader);

// At start-up, after the directory settings: binds the library once, and
// switches directory lookup off in PluginSettings for the run if it cannot.
void StartDirectoryClient(const ModuleLoader& loader);

// Opens the connection for one mail: the LDAP-HOST server, port 389, an
// anonymous simple bind. Returns the connection, or null when the server
// cannot be reached, refuses the bind, or does not answer within the
// directory's time for this mail (LDAP-TIMEOUT seconds, default 5), which
// every later lookup on the connection shares.
void* OpenDirectory();

// Ends a connection that OpenDirectory returned; returns the library's
// result, which callers ignore.
uint32_t CloseDirectory(void* connection);

// Milliseconds left of the connection's time, for the calls that wait.
int32_t DirectoryMillisecondsLeft();

}  // namespace vmrn
