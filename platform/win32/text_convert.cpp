/*
 * Converts through CP_ACP with an explicit count, so the output gets no added terminator.
 */
#include "platform/text_convert.h"

#include <windows.h>

namespace vmrn {

int WideToAnsi(const uint16_t* wide, int count, char* out, int size) {
  return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(wide),
                             count, out, size, nullptr, nullptr);
}

}  // namespace vmrn
