// The ASCII byte rules that every layer above shares: blanks, case folding of
// the letters A-Z and a-z only, and prefix tests. Every other byte, the bytes
// of Shift-JIS characters included, is left as it is, as the "C" locale's
// tolower and toupper do.
#pragma once

#include <cstddef>

namespace vmrn {

// A blank is a space or a tab; line ends are not blanks.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// A line end is a carriage return or a line feed.
constexpr bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// A blank or a line end: the bytes a folded header field spreads over.
constexpr bool IsBlankOrLineEnd(char c) { return IsBlank(c) || IsLineEnd(c); }

// The byte with A-Z folded to a-z.
constexpr unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
constexpr unsigned char FoldAscii(char c) {
  return FoldAscii(static_cast<unsigned char>(c));
}

// The byte with A-Z folded to a-z, as a char.
constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The byte with a-z raised to A-Z, as a char.
constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// strcmp with the ASCII capitals folded: below zero, zero or above zero as
// `a` sorts before, equal to or after `b` once A-Z are read as a-z (every
// other byte compared as it is, unsigned). Both NUL-terminated.
inline int CompareNoCase(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  while (*p != '\0' && FoldAscii(*p) == FoldAscii(*q)) ++p, ++q;
  return FoldAscii(*p) - FoldAscii(*q);
}

// True when `text` begins with `prefix`, ASCII letters compared without
// regard to case (every other byte exactly). Both NUL-terminated; `text` is
// read no further than its terminator or the length of `prefix`.
inline bool StartsNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix)
    if (FoldAscii(*text) != FoldAscii(*prefix)) return false;
  return true;
}

// True when `text` begins with `prefix`, byte for byte.
inline bool StartsExactly(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix)
    if (*text != *prefix) return false;
  return true;
}

}  // namespace vmrn
