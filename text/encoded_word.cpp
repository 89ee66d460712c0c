#include "text/encoded_word.h"

#include <cstring>

namespace vmrn {

namespace {

// A byte of a charset or encoding token: printable ASCII other than a
// space and the especials of RFC 2047.
bool IsTokenChar(unsigned char c) {
  return c > 0x20 && c < 0x7F && std::strchr("()<>@,;:\"/[]?.=", c) == nullptr;
}

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsEncodingLetter(char c) {
  return c == 'B' || c == 'b' || c == 'Q' || c == 'q';
}

bool IsAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The position of the encoded text after "=?" charset "?" encoding "?" at
// `p`, or 0 when `p` does not begin so; the encoding letter into *encoding.
std::size_t TextStart(const char* p, const char* end, char* encoding) {
  if (end - p < 2 || p[0] != '=' || p[1] != '?') return 0;
  const char* q = p + 2;
  while (q < end && IsTokenChar(static_cast<unsigned char>(*q))) ++q;
  if (q == p + 2 || end - q < 3 || q[0] != '?' || !IsEncodingLetter(q[1]) ||
      q[2] != '?')
    return 0;
  *encoding = q[1];
  return static_cast<std::size_t>(q + 3 - p);
}

bool IsBase64Text(const char* t, std::size_t n) {
  std::size_t padding = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '=') {
      ++padding;
    } else if (padding > 0 || !(IsAlnum(c) || c == '+' || c == '/')) {
      return false;  // padding only at the end
    }
  }
  return padding <= 2 && padding < n;
}

bool IsPhraseQText(const char* t, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '=') {
      if (n - i < 3 || !IsHexDigit(static_cast<unsigned char>(t[i + 1])) ||
          !IsHexDigit(static_cast<unsigned char>(t[i + 2])))
        return false;
      i += 2;
    } else if (!IsAlnum(c) && std::strchr("!*+-/_", c) == nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsEncodedWord(const char* w, std::size_t n) {
  char encoding = 0;
  const std::size_t text = TextStart(w, w + n, &encoding);
  if (text == 0 || n < text + 3 || w[n - 2] != '?' || w[n - 1] != '=') return false;
  const std::size_t length = n - 2 - text;
  if (encoding == 'B' || encoding == 'b') return IsBase64Text(w + text, length);
  return IsPhraseQText(w + text, length);
}

std::size_t EncodedWordLook(const char* p, const char* end, bool* unended_r) {
  if (unended_r != nullptr) *unended_r = false;
  char encoding = 0;
  const std::size_t text = TextStart(p, end, &encoding);
  if (text == 0) return 0;
  for (const char* q = p + text; end - q >= 2; ++q)
    if (q[0] == '?' && q[1] == '=') return static_cast<std::size_t>(q + 2 - p);
  if (unended_r != nullptr) *unended_r = true;
  return 0;
}

}  // namespace vmrn
