// The native build's stand-in for the host's text blocks: zero-filled
// memory of the C runtime.
#include "platform/host_text.h"

#include <cstdlib>

namespace vmrn {

char* AllocateHostText(std::size_t size) {
  return static_cast<char*>(std::calloc(size, 1));
}

void FreeHostText(char* text) { std::free(text); }

}  // namespace vmrn
