// HostApi: the host mail client's functions, bound by name from the
// running executable (Almail.exe) when the plug-in is loaded. The record is
// bound exactly when `module` is non-null; the pointers are read only while
// it is bound.
#pragma once

#include <cstdint>

#include "platform/abi.h"
#include "platform/modules.h"

namespace vmrn {

// Every host function, in the order the binding looks them up.
enum HostFn : int {
  kRegistCallback, kSetTimer, kKillTimer, kIsBusy, kExecALMail, kGetMailbox,
  kGetAccount, kGetFolderName, kImportFile, kSaveMail, kMoveMail, kMarkMail,
  kDeleteMail, kFolderGetCurrentFolder, kFolderGetCurrentEntry,
  kFolderGetSelectEntry, kFolderChangePassword, kFolderMailTo, kFolderReply,
  kFolderForward, kFolderOpenMail, kSendGetText, kSendGetHeader, kSendSetText,
  kSendSetHeader, kSendGetEditor, kViewGetText, kViewGetHeader, kViewSetText,
  kViewGetPath, kViewGetEditor, kViewChangeMail, kSjisToJis, kJisToSjis,
  kHostFnCount
};

// Decorated export names of the host functions, indexed by HostFn.
extern const char* const kHostFunctionNames[kHostFnCount];

// Callback a menu command of the send window runs: the send window and the
// value it was registered with.
using HostCallback = int(VMRN_STDCALL*)(void* window, uint32_t value);

struct HostFunctions {
  void* module = nullptr;
  AnyFunction fn[kHostFnCount] = {};
};

extern HostFunctions HostApi;

// Binds all host functions from the running program's module, the host
// executable that is loading the plug-in: it is found, never loaded, so
// that this can run in the library's entry routine (no library is loaded
// under the loader lock), and the binding works whatever the executable's
// file is called. True when HostApi is bound (at once, without looking
// anything up, if it already was), false when the module or any one name
// is missing. Nothing is counted, so nothing is ever released.
bool BindHost(const ProgramModule& program);

// Leaves HostApi unbound. The module was found, not loaded: it stays.
void UnbindHost();

// The five host functions the plug-in calls, typed. Only valid while bound.
const char* HostGetMailbox();
int HostImportFile(const char* path, const char* mailbox, int flag);
char* HostSendGetHeader(void* window);
int HostSendSetHeader(void* window, const char* header);
int HostRegistCallback(HostCallback callback, uint32_t value);

}  // namespace vmrn
