// The plug-in's exports, as the host calls them (fixed ordinals in vmrn.def).
#pragma once

#include "platform/abi.h"

extern "C" {
const char* VMRN_STDCALL APCGetPlugName();
int VMRN_STDCALL APCStartUp(int ignored);
int VMRN_STDCALL APCRecFilter(const char* path);
int VMRN_STDCALL APCSendInitMenu(void* window, struct HMENU__* menu, int kind);
int VMRN_STDCALL APCSendPost(void* window, int ignored);
int VMRN_STDCALL APCSetup(struct HWND__* parent);
int VMRN_STDCALL APCVersionInfo(struct HWND__* parent);
}
