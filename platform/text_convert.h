// Conversion of UTF-16 text into the system's ANSI code page (Shift-JIS,
// code page 932, on the systems the plug-in serves).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vmrn {

// Converts `count` UTF-16 units (a NUL among them included) into at most
// `size` bytes at out; characters the code page lacks become its default
// character. Returns the bytes written, 0 on failure.
int WideToAnsi(const uint16_t* wide, int count, char* out, int size);

}  // namespace vmrn
