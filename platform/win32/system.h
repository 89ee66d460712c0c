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

// WritePrivateProfileStringA(section, key, value, file): the system's
// writer of one key, which writes the whole file back through Unicode.
// Only for a file the system keeps in a Unicode form (plugin/profile_write.h).
bool SystemWriteProfileString(const char* section, const char* key, const char* value,
                              const char* file);

}  // namespace vmrn
