// The one place that turns the plug-in's settings into what the layers
// below work with: each subsystem gets a view of one mail's snapshot, with
// names that say what each setting does there, and reads nothing else.
#pragma once

#include "address/address_settings.h"
#include "directory/directory_settings.h"
#include "plugin/settings.h"

namespace vmrn {

// The address rewriting's view of `snapshot`. Its texts point into
// `snapshot`, which must outlive the view.
AddressSettings AddressSettingsOf(const Settings& snapshot);

// The directory's copy of `snapshot`'s directory settings; LDAP-PASSWORD
// goes as its protected blob (storedPassword), which only the round that
// binds opens.
void MakeDirectorySettings(const Settings& snapshot, DirectorySettings* out);

}  // namespace vmrn
