#include "directory/directory_api.h"

#include "platform/clock.h"
#include "plugin/settings.h"

namespace vmrn {

const char* const kDirectoryFunctionNames[kDirFnCount] = {
#define VMRN_DIRECTORY_NAME(slot, name, required, result, parameters) name,
    VMRN_DIRECTORY_FUNCTIONS(VMRN_DIRECTORY_NAME)
#undef VMRN_DIRECTORY_NAME
};

const bool kDirectoryFunctionRequired[kDirFnCount] = {
#define VMRN_DIRECTORY_REQUIRED(slot, name, required, result, parameters) required,
    VMRN_DIRECTORY_FUNCTIONS(VMRN_DIRECTORY_REQUIRED)
#undef VMRN_DIRECTORY_REQUIRED
};

DirectoryFunctions DirectoryApi;

namespace {

// The end of the current mail's directory time, as a reading of the
// monotonic clock, and the time allowed from its start.
uint32_t deadlineStart = 0;
uint32_t deadlineLength = 0;

// The anonymous bind, asynchronous with a time-out where the library has
// the calls for it.
bool BindAnonymously(void* ld) {
  if (!DirBound(kLdapSimpleBindA) || !DirBound(kLdapResult) ||
      !DirBound(kLdapResult2Error)) {
    return Dir<kLdapSimpleBindSA>()(ld, nullptr, nullptr) == kLdapSuccess;
  }
  uint32_t id = Dir<kLdapSimpleBindA>()(ld, nullptr, nullptr);
  if (id == 0xFFFFFFFFu) return false;
  int32_t ms = DirectoryMillisecondsLeft();
  if (ms <= 0) return false;
  LdapTimeval tv = DirectoryTimeval(ms);
  void* result = nullptr;
  uint32_t kind = Dir<kLdapResult>()(ld, id, 1, &tv, &result);
  if (kind == 0 || kind == 0xFFFFFFFFu) {
    // No answer in time, or the connection failed.
    if (kind == 0 && DirBound(kLdapAbandon)) Dir<kLdapAbandon>()(ld, id);
    if (result != nullptr) Dir<kLdapMsgfree>()(result);
    return false;
  }
  return Dir<kLdapResult2Error>()(ld, result, 1) == kLdapSuccess;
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
  uint32_t used = MonotonicMilliseconds() - deadlineStart;
  if (used >= deadlineLength) return 0;
  return static_cast<int32_t>(deadlineLength - used);
}

void* OpenDirectory() {
  int seconds = PluginSettings.ldapTimeout > 0 ? PluginSettings.ldapTimeout
                                               : kDefaultDirectorySeconds;
  deadlineStart = MonotonicMilliseconds();
  // Longer than the clock's half turn would read as already past.
  const int kLongestSeconds = INT32_MAX / 1000;
  if (seconds > kLongestSeconds) seconds = kLongestSeconds;
  deadlineLength = static_cast<uint32_t>(seconds) * 1000u;
  void* ld = Dir<kLdapOpenA>()(PluginSettings.ldapHost, kLdapPort);
  if (ld == nullptr) return nullptr;
  if (BindAnonymously(ld)) return ld;
  CloseDirectory(ld);
  return nullptr;
}

uint32_t CloseDirectory(void* connection) {
  return Dir<kLdapUnbindS>()(connection);
}

}  // namespace vmrn
