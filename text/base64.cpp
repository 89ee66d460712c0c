/*
 * Converts between raw bytes and padded Base64 text in caller-supplied buffers, three bytes to
 * four digits at a time. Encoding checks the room once, before the first digit; decoding checks it
 * group by group, so a failed decode may leave earlier bytes in the output. No state is kept
 * between calls.
 */
#include "text/base64.h"

#include <cstring>

namespace vmrn {

namespace {

// Inverse of kBase64Digits. Gives -1 for a byte outside the alphabet, '=' included, so padding
// must be handled before the call.
int ValueOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::size_t EncodeBase64(const unsigned char* data, std::size_t length,
                         char* out, std::size_t size) {
  if (size == 0) return 0;
  // The first test keeps Base64Size from wrapping round to a small number that would pass the
  // second.
  if (length > (static_cast<std::size_t>(-1) - 3) / 4 * 3 ||
      Base64Size(length) > size) {
    out[0] = '\0';
    return 0;
  }
  std::size_t n = 0;
  for (std::size_t i = 0; i < length; i += 3) {
    const std::size_t left = length - i;
    // Example: the single byte 0x4D gives the group 0x4D0000, whose top digits are 19 and 16, so
    // the text is "TQ==".
    unsigned long group = static_cast<unsigned long>(data[i]) << 16;
    if (left > 1) group |= static_cast<unsigned long>(data[i + 1]) << 8;
    if (left > 2) group |= data[i + 2];
    out[n++] = kBase64Digits[(group >> 18) & 63];
    out[n++] = kBase64Digits[(group >> 12) & 63];
    out[n++] = left > 1 ? kBase64Digits[(group >> 6) & 63] : '=';
    out[n++] = left > 2 ? kBase64Digits[group & 63] : '=';
  }
  out[n] = '\0';
  return n;
}

long DecodeBase64(const char* text, unsigned char* out, std::size_t size) {
  const std::size_t length = std::strlen(text);
  if (length % 4 != 0) return -1;
  std::size_t n = 0;
  for (std::size_t i = 0; i < length; i += 4) {
    const bool lastGroup = i + 4 == length;
    int v[4];
    int pads = 0;
    for (int k = 0; k < 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      // Padding counts only as the third or fourth character of the final group; elsewhere '=' is
      // refused below.
      if (c == '=' && lastGroup && k >= 2) {
        v[k] = 0;
        ++pads;
        continue;
      }
      if (pads > 0) return -1;  // a character after padding
      v[k] = ValueOf(c);
      if (v[k] < 0) return -1;
    }
    const unsigned long group = (static_cast<unsigned long>(v[0]) << 18) |
                                (static_cast<unsigned long>(v[1]) << 12) |
                                (static_cast<unsigned long>(v[2]) << 6) |
                                static_cast<unsigned long>(v[3]);
    // Bits under the padding must be zero, so that one blob has one text.
    if ((pads == 1 && (group & 0xFF) != 0) ||
        (pads == 2 && (group & 0xFFFF) != 0)) {
      // "TR==" ends here: its group is 0x4D1000, and it would otherwise decode to the same byte as
      // "TQ==".
      return -1;
    }
    const int bytes = 3 - pads;
    if (n + static_cast<std::size_t>(bytes) > size) return -1;
    out[n++] = static_cast<unsigned char>(group >> 16);
    if (bytes > 1) out[n++] = static_cast<unsigned char>(group >> 8);
    if (bytes > 2) out[n++] = static_cast<unsigned char>(group);
  }
  return static_cast<long>(n);
}

}  // namespace vmrn
