// Standard Base64 (the RFC 4648 alphabet with "=" padding, no line breaks).
#pragma once

#include <cstddef>

namespace vmrn {

// The 64 digits, by value.
inline constexpr char kBase64Digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Room for the text of `bytes` bytes, terminator included.
constexpr std::size_t Base64Size(std::size_t bytes) {
  return (bytes + 2) / 3 * 4 + 1;
}

// Writes the text of data[0, length) and a terminator into out[size].
// Returns the text's length, or 0 with out empty (when size allows) when it
// does not fit.
std::size_t EncodeBase64(const unsigned char* data, std::size_t length,
                         char* out, std::size_t size);

// Decodes the NUL-terminated `text` into out[size]. Returns the number of
// bytes, or -1 when the text is not padded Base64 of this alphabet (any
// other byte, a length that is not a multiple of four, padding in the
// middle, non-zero bits under the padding) or does not fit.
long DecodeBase64(const char* text, unsigned char* out, std::size_t size);

}  // namespace vmrn
