#include "directory/directory_api.h"

#include <chrono>

#include "plugin/settings.h"

namespace vmrn {

const char* const kDirectoryFunctionNames[kDirFnCount] = {
    "ldap_openA",          "ldap_initA",            "ldap_simple_bind_sA",
    "ldap_unbind_s",       "ldap_search_sA",        "ldap_first_entry",
    "ldap_next_entry",     "ldap_get_dnA",          "ldap_memfreeA",
    "ldap_msgfree",        "ldap_compare_sA",       "ldap_modify_sA",
    "ldap_add_sA",         "ldap_value_freeA",      "ldap_first_attributeA",
    "ldap_next_attributeA", "ldap_get_valuesA",     "ldap_get_values_lenA",
    "ldap_value_free_len", "LdapUnicodeToUTF8",     "LdapUTF8ToUnicode",
    "ldap_simple_bindA",   "ldap_result",           "ldap_result2error",
    "ldap_abandon",        "ldap_search_stA",       "ber_free",
};

const bool kDirectoryFunctionRequired[kDirFnCount] = {
    true,  false, true,  true,  true,  true,  true,  false, false,
    true,  false, false, false, true,  true,  true,  true,  false,
    false, true,  true,  false, false, false, false, false, false,
};

DirectoryFunctions DirectoryApi;

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point deadline;

template <typename F>
F Dir(DirFn f) {
  return reinterpret_cast<F>(DirectoryApi.fn[f]);
}

bool Bound(DirFn f) { return DirectoryApi.fn[f] != nullptr; }

LdapTimeval Timeval(int32_t ms) {
  return {ms / 1000, (ms % 1000) * 1000};
}

// The anonymous bind, asynchronous with a time-out where the library has
// the calls for it.
bool BindAnonymously(void* ld) {
  if (!Bound(kLdapSimpleBindA) || !Bound(kLdapResult) ||
      !Bound(kLdapResult2Error)) {
    return Dir<uint32_t (*)(void*, const char*, const char*)>(
               kLdapSimpleBindSA)(ld, nullptr, nullptr) == kLdapSuccess;
  }
  uint32_t id = Dir<uint32_t (*)(void*, const char*, const char*)>(
      kLdapSimpleBindA)(ld, nullptr, nullptr);
  if (id == 0xFFFFFFFFu) return false;
  int32_t ms = DirectoryMillisecondsLeft();
  if (ms <= 0) return false;
  LdapTimeval tv = Timeval(ms);
  void* result = nullptr;
  uint32_t kind =
      Dir<uint32_t (*)(void*, uint32_t, uint32_t, LdapTimeval*, void**)>(
          kLdapResult)(ld, id, 1, &tv, &result);
  if (kind == 0 || kind == 0xFFFFFFFFu) {
    // No answer in time, or the connection failed.
    if (kind == 0 && Bound(kLdapAbandon))
      Dir<uint32_t (*)(void*, uint32_t)>(kLdapAbandon)(ld, id);
    if (result != nullptr) Dir<uint32_t (*)(void*)>(kLdapMsgfree)(result);
    return false;
  }
  return Dir<uint32_t (*)(void*, void*, uint32_t)>(kLdapResult2Error)(
             ld, result, 1) == kLdapSuccess;
}

}  // namespace

int BindDirectoryClient(const ModuleLoader& loader) {
  if (DirectoryApi.module != nullptr) return 1;
  void* module = loader.load("Wldap32.dll");
  if (module == nullptr) return 0;
  DirectoryFunctions bound;
  for (int i = 0; i < kDirFnCount; ++i)
    bound.fn[i] = loader.symbol(module, kDirectoryFunctionNames[i]);
  for (int i = 0; i < kDirFnCount; ++i) {
    if (kDirectoryFunctionRequired[i] && bound.fn[i] == nullptr) {
      loader.release(module);
      return 0;
    }
  }
  bound.module = module;
  DirectoryApi = bound;
  return 1;
}

void StartDirectoryClient(const ModuleLoader& loader) {
  if (!BindDirectoryClient(loader)) PluginSettings.ldap = 0;
}

int32_t DirectoryMillisecondsLeft() {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - Clock::now())
                  .count();
  return left < 0 ? 0 : static_cast<int32_t>(left);
}

void* OpenDirectory() {
  int seconds = PluginSettings.ldapTimeout > 0 ? PluginSettings.ldapTimeout
                                               : kDefaultDirectorySeconds;
  deadline = Clock::now() + std::chrono::seconds(seconds);
  void* ld = Dir<void* (*)(const char*, uint32_t)>(kLdapOpenA)(
      PluginSettings.ldapHost, kLdapPort);
  if (ld == nullptr) return nullptr;
  if (BindAnonymously(ld)) return ld;
  CloseDirectory(ld);
  return nullptr;
}

uint32_t CloseDirectory(void* connection) {
  return Dir<uint32_t (*)(void*)>(kLdapUnbindS)(connection);
}

}  // namespace vmrn
