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

}  // namespace vmrn
