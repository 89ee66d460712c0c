#include "directory/directory_api.h"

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

bool StartDirectoryClient(const ModuleLoader& loader) {
  if (DirectoryApi.module != nullptr) return true;
  void* module = loader.load("Wldap32.dll");
  if (module == nullptr) return false;
  DirectoryFunctions bound;
  for (int i = 0; i < kDirFnCount; ++i)
    bound.fn[i] = loader.symbol(module, kDirectoryFunctionNames[i]);
  for (int i = 0; i < kDirFnCount; ++i) {
    if (kDirectoryFunctionRequired[i] && bound.fn[i] == nullptr) {
      loader.release(module);
      return false;
    }
  }
  bound.module = module;
  DirectoryApi = bound;
  return true;
}

bool DirectoryClientBound() { return DirectoryApi.module != nullptr; }

const char* DirectoryErrorText(uint32_t error) {
  // Also true before the library is bound, when every slot is null.
  if (!DirBound(kLdapErr2StringA)) return "";
  const char* text = Dir<kLdapErr2StringA>()(error);
  return text != nullptr ? text : "";
}

}  // namespace vmrn
