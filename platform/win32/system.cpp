/*
 * Fills the tables of function pointers through which other code reaches modules and ini files.
 * Each accessor returns a reference to one static table, built on first use and the same for later
 * callers. The program's table has no release entry, because GetModuleHandleA adds no reference,
 * while a module from LoadQuietly holds one that Release gives back.
 */
#include "platform/win32/system.h"

#include <windows.h>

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
  static const ProfileReader reader{ProfileInt, ProfileString};
  return reader;
}

}  // namespace vmrn
