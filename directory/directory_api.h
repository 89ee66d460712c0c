// DirectoryApi: the LDAP client library (Wldap32.dll), loaded at run time
// and bound by name, and the directory connection of one mail.
#pragma once

#include <cstdint>

#include "platform/modules.h"

namespace vmrn {

// The library's data, as far as the plug-in looks into it.
struct LdapBerval {
  uint32_t bv_len;
  char* bv_val;
};
struct LdapTimeval {
  int32_t tv_sec;
  int32_t tv_usec;
};

// Every export of the library uses the C calling convention. On i686 a
// pointer of the wrong convention corrupts the stack, so it is spelled out
// here once, for every entry of the table.
#if defined(_WIN32) && defined(__i386__)
#define VMRN_LDAPAPI __cdecl
#else
#define VMRN_LDAPAPI
#endif

// The library's functions in the order they are bound:
//   X(slot, export name, required, result type, (parameters))
// The first 21 are the classic table (13 of them required); the rest are
// optional and, where bound, keep every wait on the directory bounded, free
// what the library hands out, let one round ask for many addresses, and
// give TLS (ldaps:// and StartTLS), the protocol version StartTLS needs and
// the library's own text for an error. A bind with a DN and password goes
// through the same simple binds as the anonymous one.
#define VMRN_DIRECTORY_FUNCTIONS(X)                                           \
  X(kLdapOpenA, "ldap_openA", true, void*, (const char* host, uint32_t port)) \
  X(kLdapInitA, "ldap_initA", false, void*, (const char* host, uint32_t port)) \
  X(kLdapSimpleBindSA, "ldap_simple_bind_sA", true, uint32_t,                 \
    (void* ld, const char* dn, const char* password))                         \
  X(kLdapUnbindS, "ldap_unbind_s", true, uint32_t, (void* ld))                \
  X(kLdapSearchSA, "ldap_search_sA", true, uint32_t,                          \
    (void* ld, const char* base, uint32_t scope, const char* filter,          \
     char** attrs, uint32_t attrsOnly, void** result))                        \
  X(kLdapFirstEntry, "ldap_first_entry", true, void*, (void* ld, void* result)) \
  X(kLdapNextEntry, "ldap_next_entry", true, void*, (void* ld, void* entry))  \
  X(kLdapGetDnA, "ldap_get_dnA", false, char*, (void* ld, void* entry))       \
  X(kLdapMemfreeA, "ldap_memfreeA", false, void, (char* block))               \
  X(kLdapMsgfree, "ldap_msgfree", true, uint32_t, (void* result))             \
  X(kLdapCompareSA, "ldap_compare_sA", false, uint32_t,                       \
    (void* ld, const char* dn, const char* attribute, const char* value))     \
  X(kLdapModifySA, "ldap_modify_sA", false, uint32_t,                         \
    (void* ld, const char* dn, void** mods))                                  \
  X(kLdapAddSA, "ldap_add_sA", false, uint32_t,                               \
    (void* ld, const char* dn, void** attrs))                                 \
  X(kLdapValueFreeA, "ldap_value_freeA", true, uint32_t, (char** values))     \
  X(kLdapFirstAttributeA, "ldap_first_attributeA", true, char*,               \
    (void* ld, void* entry, void** position))                                 \
  X(kLdapNextAttributeA, "ldap_next_attributeA", true, char*,                 \
    (void* ld, void* entry, void* position))                                  \
  X(kLdapGetValuesA, "ldap_get_valuesA", true, char**,                        \
    (void* ld, void* entry, const char* attribute))                           \
  X(kLdapGetValuesLenA, "ldap_get_values_lenA", false, LdapBerval**,          \
    (void* ld, void* entry, const char* attribute))                           \
  X(kLdapValueFreeLen, "ldap_value_free_len", false, uint32_t,                \
    (LdapBerval** values))                                                    \
  X(kLdapUnicodeToUTF8, "LdapUnicodeToUTF8", true, int,                       \
    (const uint16_t* text, int units, char* out, int capacity))               \
  X(kLdapUTF8ToUnicode, "LdapUTF8ToUnicode", true, int,                       \
    (const char* text, int bytes, uint16_t* out, int capacity))               \
  X(kLdapSimpleBindA, "ldap_simple_bindA", false, uint32_t,                   \
    (void* ld, const char* dn, const char* password))                         \
  X(kLdapResult, "ldap_result", false, uint32_t,                              \
    (void* ld, uint32_t messageId, uint32_t all, LdapTimeval* timeout,        \
     void** result))                                                          \
  X(kLdapResult2Error, "ldap_result2error", false, uint32_t,                  \
    (void* ld, void* result, uint32_t freeIt))                                \
  X(kLdapAbandon, "ldap_abandon", false, uint32_t,                            \
    (void* ld, uint32_t messageId))                                           \
  X(kLdapSearchStA, "ldap_search_stA", false, uint32_t,                       \
    (void* ld, const char* base, uint32_t scope, const char* filter,          \
     char** attrs, uint32_t attrsOnly, LdapTimeval* timeout, void** result))  \
  X(kBerFree, "ber_free", false, void, (void* position, int freeBuffer))      \
  X(kLdapSearchA, "ldap_searchA", false, uint32_t,                            \
    (void* ld, const char* base, uint32_t scope, const char* filter,          \
     char** attrs, uint32_t attrsOnly))                                       \
  X(kLdapSslinitA, "ldap_sslinitA", false, void*,                             \
    (const char* host, uint32_t port, int secure))                            \
  X(kLdapSetOption, "ldap_set_option", false, uint32_t,                       \
    (void* ld, int option, const void* value))                                \
  X(kLdapGetOption, "ldap_get_option", false, uint32_t,                       \
    (void* ld, int option, void* value))                                      \
  X(kLdapConnect, "ldap_connect", false, uint32_t,                            \
    (void* ld, LdapTimeval* timeout))                                         \
  X(kLdapStartTlsSA, "ldap_start_tls_sA", false, uint32_t,                    \
    (void* ld, uint32_t* serverReturn, void** result, void** serverControls,  \
     void** clientControls))                                                  \
  X(kLdapErr2StringA, "ldap_err2stringA", false, char*, (uint32_t error))

enum DirFn : int {
#define VMRN_DIRECTORY_SLOT(slot, name, required, result, parameters) slot,
  VMRN_DIRECTORY_FUNCTIONS(VMRN_DIRECTORY_SLOT)
#undef VMRN_DIRECTORY_SLOT
  kDirFnCount,
  kDirClassicCount = kLdapUTF8ToUnicode + 1,
};

// The type of each slot's function.
template <DirFn F>
struct DirFnType;
#define VMRN_DIRECTORY_TYPE(slot, name, required, result, parameters) \
  template <>                                                        \
  struct DirFnType<slot> {                                           \
    using type = result(VMRN_LDAPAPI*) parameters;                   \
  };
VMRN_DIRECTORY_FUNCTIONS(VMRN_DIRECTORY_TYPE)
#undef VMRN_DIRECTORY_TYPE

extern const char* const kDirectoryFunctionNames[kDirFnCount];
extern const bool kDirectoryFunctionRequired[kDirFnCount];

struct DirectoryFunctions {
  void* module = nullptr;  // bound exactly when non-null
  AnyFunction fn[kDirFnCount] = {};

  // Fills a slot with a function of exactly its type (the fakes of the tests).
  template <DirFn F>
  void Set(typename DirFnType<F>::type f) {
    fn[F] = reinterpret_cast<AnyFunction>(f);
  }
};

extern DirectoryFunctions DirectoryApi;

// A slot of DirectoryApi as the function it holds. The slot must be bound
// (the required ones are, once DirectoryApi is).
template <DirFn F>
typename DirFnType<F>::type Dir() {
  return reinterpret_cast<typename DirFnType<F>::type>(DirectoryApi.fn[F]);
}

inline bool DirBound(DirFn f) { return DirectoryApi.fn[f] != nullptr; }

constexpr uint32_t kLdapSuccess = 0;
constexpr uint32_t kLdapPartialResults = 0x09;  // LDAPv2's form of a referral
constexpr uint32_t kLdapReferral = 0x0a;
constexpr uint32_t kLdapInvalidCredentials = 0x31;
constexpr uint32_t kLdapServerDown = 0x51;
constexpr uint32_t kLdapLocalError = 0x52;
constexpr uint32_t kLdapTimeout = 0x55;
constexpr uint32_t kLdapConnectError = 0x5b;
constexpr uint32_t kLdapPort = 389;
constexpr uint32_t kLdapScopeSubtree = 2;
constexpr int kLdapOptReferrals = 0x08;
constexpr int kLdapOptProtocolVersion = 0x11;
constexpr int kLdapOptErrorNumber = 0x31;
// LDAP_OPT_OFF: an on-off option takes the constant itself as its value,
// not a pointer to it.
inline const void* const kLdapOptOff = nullptr;
// LDAP-TIMEOUT when not set: with the caller's margin a mail's round stays
// below the 5 s after which Windows takes the host's window for hung.
constexpr int kDefaultDirectorySeconds = 3;

// At start-up, after the directory settings: binds the library through
// `loader`, which loads "Wldap32.dll", once. True when DirectoryApi is
// bound (at once if it already was); false when the library or one of the
// 13 required functions is missing (the library is then released again),
// and the caller switches directory lookup off for the run.
bool StartDirectoryClient(const ModuleLoader& loader);

// Whether the directory client library is bound (DirectoryApi holds its
// functions): without it no directory is asked, whatever the settings say.
bool DirectoryClientBound();

// The library's own text for an error code, or "" without ldap_err2stringA.
const char* DirectoryErrorText(uint32_t error);

// Whether a search's result holds the server's answer: success, or a
// referral that was not chased, which comes with the entries the server has
// (none when the whole base is elsewhere). Its references are passed over.
inline bool SearchAnswered(uint32_t status) {
  return status == kLdapSuccess || status == kLdapReferral ||
         status == kLdapPartialResults;
}

// The wait of `ms` milliseconds as the library takes it: whole seconds,
// rounded up, at least one. The library's time-outs are documented in
// seconds (zero seconds is a poll), so a fraction could be lost and the
// last second of a round become a poll; the caller's own wait keeps the
// round's time.
inline LdapTimeval DirectoryTimeval(int32_t ms) {
  if (ms <= 1000) return {1, 0};
  return {ms / 1000 + (ms % 1000 != 0 ? 1 : 0), 0};
}

}  // namespace vmrn
