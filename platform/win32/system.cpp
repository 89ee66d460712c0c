#include "platform/win32/system.h"

#include <windows.h>

#include "platform/files.h"  // StatusOfError

namespace vmrn {

namespace {

void* FindProgram() { return GetModuleHandleA(nullptr); }

AnyFunction Symbol(void* module, const char* name) {
  return reinterpret_cast<AnyFunction>(
      GetProcAddress(static_cast<HMODULE>(module), name));
}

void* LoadQuietly(const char* name) {
  // The error mode belongs to the whole process, so the previous one is put back right after the
  // load.
  UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(name);
  SetErrorMode(previous);
  return module;
}

void Release(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

int ProfileInt(const char* section, const char* key, int def,
               const char* file) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, file));
}

unsigned ProfileString(const char* section, const char* key, const char* def,
                       char* out, unsigned size, const char* file) {
  return GetPrivateProfileStringA(section, key, def, out, size, file);
}

// Opens the file for reading with read sharing only: the system's profile
// calls read it meanwhile (they share reading and writing), while no other
// program can write it. Only a file or folder that is not there counts as
// missing.
ProfileOpen HoldProfile(const char* file, void** hold_r) {
  *hold_r = nullptr;
  HANDLE h = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    *hold_r = h;
    return ProfileOpen::kOpen;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return ProfileOpen::kMissing;
  return StatusOfError(error) == FileStatus::kHeld ? ProfileOpen::kHeld
                                                   : ProfileOpen::kFailed;
}

void ReleaseProfile(void* hold) { CloseHandle(static_cast<HANDLE>(hold)); }

}  // namespace

const ProgramModule& SystemProgramModule() {
  static const ProgramModule program{FindProgram, Symbol};
  return program;
}

const ModuleLoader& QuietModuleLoader() {
  static const ModuleLoader loader{LoadQuietly, Symbol, Release};
  return loader;
}

const ProfileReader& SystemProfileReader() {
  static const ProfileReader reader{ProfileInt, ProfileString, HoldProfile,
                                    ReleaseProfile};
  return reader;
}

bool SystemWriteProfileString(const char* section, const char* key, const char* value,
                              const char* file) {
  return WritePrivateProfileStringA(section, key, value, file) != FALSE;
}

}  // namespace vmrn
