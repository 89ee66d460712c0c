// The Windows services behind the plug-in's function tables.
#pragma once

#include "plugin/host_api.h"
#include "plugin/settings.h"

namespace vmrn {

// LoadLibraryA / GetProcAddress / FreeLibrary.
const ModuleLoader& SystemModuleLoader();

// GetPrivateProfileIntA / GetPrivateProfileStringA.
const ProfileReader& SystemProfileReader();

}  // namespace vmrn
