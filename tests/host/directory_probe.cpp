// Start-up's directory binding as a program of its own, so it can run
// beside a stand-in Wldap32.dll or without the library: reads the settings
// of a mailbox folder (LDAP=1 in them), binds twice, prints what happened.
//
//   directory_probe MAILBOX-FOLDER   (ending in a backslash)
#include <windows.h>

#include <cstdio>
#include <string>

#include "directory/directory_api.h"
#include "platform/win32/system.h"
#include "plugin/settings.h"

using namespace vmrn;

namespace {

std::string folder;
const char* Mailbox() { return folder.c_str(); }

int loads = 0;
void* CountingLoad(const char* name) {
  ++loads;
  return QuietModuleLoader().load(name);
}

void BindAtStartUp(Settings& read) {
  ModuleLoader counting = QuietModuleLoader();
  counting.load = CountingLoad;
  if (!StartDirectoryClient(counting)) read.ldap = 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  folder = argv[1];
  LoadSettings({&SystemProfileReader(), Mailbox, BindAtStartUp}, HeldSettingsFile::kWait);
  std::printf("bound: %d\n", DirectoryApi.module != nullptr ? 1 : 0);
  std::printf("ldap: %d\n", PluginSettings.ldap);
  BindAtStartUp(PluginSettings);  // a second start-up
  std::printf("loads: %d\n", loads);
  return 0;
}
