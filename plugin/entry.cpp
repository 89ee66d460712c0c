// The library's entry routine and the exports of the plug-in core.
#include <windows.h>

#include <cstdio>

#include "directory/directory_api.h"
#include "platform/win32/system.h"
#include "plugin/dialog_window.h"
#include "plugin/exports.h"
#include "plugin/host_api.h"
#include "plugin/receive.h"
#include "plugin/settings.h"
#include "plugin/texts.h"

namespace vmrn {
HINSTANCE PluginInstance = nullptr;
}

using namespace vmrn;

// Process attach binds the host or refuses the load with the error box, so
// no export ever runs with a missing host function. It runs under the
// system's loader lock: the binding loads no library (the host executable
// is already in the process). The box is the one User32 call left here: it
// has to be shown before the refused load returns to the host, as after it
// the library is gone; it is shown only by a host that lacks a function,
// and User32 is already loaded then (this library imports it).
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: {
      PluginInstance = instance;
      if (BindHost(SystemProgramModule())) return TRUE;
      char message[256];
      std::snprintf(message, sizeof message, kLoadFailureFormat, kDisplayName);
      MessageBoxA(nullptr, message, kLoadFailureCaption,
                  MB_OK | MB_ICONERROR);
      return FALSE;
    }
    case DLL_PROCESS_DETACH:
      UnbindHost();
      return TRUE;
    default:
      return TRUE;
  }
}

extern "C" const char* VMRN_STDCALL APCGetPlugName() { return kDisplayName; }

// Between the directory settings and the rest: the directory client.
// Without the library, directory lookup is off for the run.
static void BindDirectoryAtStartUp(Settings& read) {
  if (!StartDirectoryClient(QuietModuleLoader())) read.ldap = 0;
}

// A settings file that another program holds is waited for a moment; one
// that stays held is read by the first mail that finds it free, and until
// then no filter changes a mail (SettingsReady).
extern "C" int VMRN_STDCALL APCStartUp(int) {
  LoadSettings({&SystemProfileReader(), HostGetMailbox, BindDirectoryAtStartUp},
               HeldSettingsFile::kWait);
  return 1;
}

extern "C" int VMRN_STDCALL APCRecFilter(const char* path) {
  return RecFilter(path);
}
