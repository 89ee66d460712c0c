// The Windows services behind the plug-in's function tables.
#pragma once

#include "platform/modules.h"
#include "platform/profile.h"

namespace vmrn {

// GetModuleHandleA(nullptr) / GetProcAddress: the executable that loaded
// the plug-in, already in the process.
const ProgramModule& SystemProgramModule();

// LoadLibraryA / GetProcAddress / FreeLibrary, with the system's "cannot
// open file" box switched off while a module is loaded: a missing optional
// library must not show one.
const ModuleLoader& QuietModuleLoader();

// GetPrivateProfileIntA / GetPrivateProfileStringA, inside a hold of the
// file by CreateFileA with read sharing.
const ProfileReader& SystemProfileReader();

}  // namespace vmrn
