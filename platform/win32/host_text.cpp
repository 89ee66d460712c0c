// The host's text blocks: fixed, zero-filled global memory, as the host's
// interface has them.
#include "platform/host_text.h"

#include <windows.h>

namespace vmrn {

char* AllocateHostText(std::size_t size) {
  return static_cast<char*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size));
}

void FreeHostText(char* text) {
  if (text != nullptr) GlobalFree(text);
}

}  // namespace vmrn
