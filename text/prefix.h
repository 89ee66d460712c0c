// Prefix tests at the start of a header line, the way header fields are
// recognised in received mail.
#pragma once

#include <cstddef>

namespace vmrn {

// True when `text` begins with `prefix`, ASCII letters compared without
// regard to case (every other byte exactly).
inline bool StartsNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    unsigned char a = static_cast<unsigned char>(*text);
    unsigned char b = static_cast<unsigned char>(*prefix);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// True when `text` begins with `prefix`, byte for byte.
inline bool StartsExactly(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix)
    if (*text != *prefix) return false;
  return true;
}

}  // namespace vmrn
