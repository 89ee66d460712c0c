// Run-time module loading, as a table of functions: the system's loader in
// the DLL, fakes in the tests.
#pragma once

namespace vmrn {

using AnyFunction = void (*)();

// `load` returns null on failure, `symbol` null for a missing name.
struct ModuleLoader {
  void* (*load)(const char* name);
  AnyFunction (*symbol)(void* module, const char* name);
  void (*release)(void* module);
};

// The running program's own module, found without loading anything (so
// that it can be asked for under the system's loader lock), and the names
// in it. The module is not counted: nothing is released. `find` returns
// null when there is none, `symbol` null for a missing name.
struct ProgramModule {
  void* (*find)();
  AnyFunction (*symbol)(void* module, const char* name);
};

}  // namespace vmrn
