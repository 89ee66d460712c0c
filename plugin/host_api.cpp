#include "plugin/host_api.h"

namespace vmrn {

// The order must match HostFn, since the index alone pairs a name with its caller. The number
// after @ is the stdcall argument size in bytes: "_APAImportFile@12" takes three 4-byte arguments.
const char* const kHostFunctionNames[kHostFnCount] = {
    "_APARegistCallback@8",         "_APASetTimer@12",
    "_APAKillTimer@4",              "_APAIsBusy@0",
    "_APAExecALMail@4",             "_APAGetMailbox@0",
    "_APAGetAccount@4",             "_APAGetFolderName@4",
    "_APAImportFile@12",            "_APASaveMail@16",
    "_APAMoveMail@8",               "_APAMarkMail@12",
    "_APADeleteMail@4",             "_APAFolderGetCurrentFolder@4",
    "_APAFolderGetCurrentEntry@4",  "_APAFolderGetSelectEntry@8",
    "_APAFolderChangePassword@8",   "_APAFolderMailTo@8",
    "_APAFolderReply@8",            "_APAFolderForward@8",
    "_APAFolderOpenMail@12",        "_APASendGetText@8",
    "_APASendGetHeader@4",          "_APASendSetText@8",
    "_APASendSetHeader@8",          "_APASendGetEditor@4",
    "_APAViewGetText@4",            "_APAViewGetHeader@4",
    "_APAViewSetText@8",            "_APAViewGetPath@4",
    "_APAViewGetEditor@4",          "_APAViewChangeMail@8",
    "_APASjisToJis@12",             "_APAJisToSjis@12",
};

HostFunctions HostApi;

bool BindHost(const ProgramModule& program) {
  if (HostApi.module != nullptr) return true;
  void* module = program.find();
  if (module == nullptr) return false;
  for (int i = 0; i < kHostFnCount; ++i) {
    AnyFunction f = program.symbol(module, kHostFunctionNames[i]);
    if (f == nullptr) {
      // Names after the first missing one are not looked up; what was
      // stored stays unread, since the record is unbound.
      HostApi.module = nullptr;
      return false;
    }
    HostApi.fn[i] = f;
  }
  HostApi.module = module;
  return true;
}

// The old pointers stay in fn; a later BindHost looks every name up again.
void UnbindHost() { HostApi.module = nullptr; }

template <typename F>
static F Host(HostFn which) {
  // F must repeat the export's exact signature and calling convention, as the cast hides any
  // mismatch from the compiler.
  return reinterpret_cast<F>(HostApi.fn[which]);
}

const char* HostGetMailbox() {
  return Host<const char*(VMRN_STDCALL*)()>(kGetMailbox)();
}

int HostImportFile(const char* path, const char* mailbox, int flag) {
  return Host<int(VMRN_STDCALL*)(const char*, const char*, int)>(kImportFile)(
      path, mailbox, flag);
}

char* HostSendGetHeader(void* window) {
  return Host<char*(VMRN_STDCALL*)(void*)>(kSendGetHeader)(window);
}

int HostSendSetHeader(void* window, const char* header) {
  return Host<int(VMRN_STDCALL*)(void*, const char*)>(kSendSetHeader)(window,
                                                                        header);
}

int HostRegistCallback(HostCallback callback, uint32_t value) {
  return Host<int(VMRN_STDCALL*)(HostCallback, uint32_t)>(kRegistCallback)(
      callback, value);
}

}  // namespace vmrn
