// Ownership in the type for what the C runtime hands out: memory from
// std::malloc (freed with std::free) and open files (closed with fclose).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vmrn {

struct FreeMemory {
  void operator()(void* p) const { std::free(p); }
};
struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Bytes from std::malloc, freed with their owner.
using OwnedBytes = std::unique_ptr<char, FreeMemory>;
// An open file, closed with its owner (a scratch file is then removed by
// the system).
using OwnedFile = std::unique_ptr<std::FILE, CloseFile>;

}  // namespace vmrn
