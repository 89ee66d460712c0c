// Text handed to the host for the length of one host call (the send
// window's header): a zero-filled block of the system's global memory
// (GlobalAlloc) on Windows, of std::calloc in the native build.
#pragma once

#include <cstddef>
#include <memory>

namespace vmrn {

// A zero-filled block of `size` bytes for the host; null without memory.
// Freed with FreeHostText.
char* AllocateHostText(std::size_t size);
void FreeHostText(char* text);

struct FreeHostTextBlock {
  void operator()(char* text) const { FreeHostText(text); }
};
// A block for the host, freed with its owner.
using HostText = std::unique_ptr<char, FreeHostTextBlock>;

}  // namespace vmrn
