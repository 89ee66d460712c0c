#include "text/characters.h"

#include "text/header_text.h"

namespace vmrn {

namespace {

constexpr char kEsc = '\x1b';

// The length of the escape at `p` that opens a run, or 0. `p` is read no
// further than a byte that does not match (the terminator stops it).
std::size_t OpensJis(const char* p) {
  if (p[0] != kEsc) return 0;
  if (p[1] == '$' && (p[2] == 'B' || p[2] == '@')) return 3;
  if (p[1] == '(' && p[2] == 'I') return 3;
  if (p[1] == '$' && p[2] == '(' && p[3] == 'D') return 4;
  return 0;
}

bool EndsJis(const char* p) {
  return p[0] == kEsc && p[1] == '(' && (p[2] == 'B' || p[2] == 'J');
}

}  // namespace

TextChar CharWalk::Next(const char* p) {
  const unsigned char c = static_cast<unsigned char>(*p);
  if (inJis_) {
    if (EndsJis(p)) {
      inJis_ = false;
      return {3, CharKind::kJis};
    }
    if (c != '\r' && c != '\n') {
      const std::size_t opens = OpensJis(p);
      return {opens > 0 ? opens : 1u, CharKind::kJis};
    }
    inJis_ = false;
    return {1, CharKind::kSingle};
  }
  if (const std::size_t opens = OpensJis(p); opens > 0) {
    inJis_ = true;
    return {opens, CharKind::kJis};
  }
  if (IsSjisLead(c)) {
    if (IsSjisTrail(static_cast<unsigned char>(p[1])))
      return {2, CharKind::kDoubleByte};
    return {1, CharKind::kLoneLead};
  }
  return {1, CharKind::kSingle};
}

bool IsLeftOutOfNames(const char* p, TextChar ch) {
  if (ch.kind == CharKind::kLoneLead) return true;
  if (ch.kind != CharKind::kSingle) return false;
  const unsigned char c = static_cast<unsigned char>(*p);
  if (c == ' ' || c == '\t') return false;
  return c < 0x20 || c == 0x80 || c == 0xA0 || c >= 0xFD;
}

bool IsUtf8WithMultiByte(const char* text, std::size_t n) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  bool multi = false;
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t more;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;   // no overlong form
      if (c == 0xED) high = 0x9F;  // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;   // no overlong form
      if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      return false;
    }
    if (n - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      const unsigned char t = s[i + k];
      if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return false;
    }
    multi = true;
    i += more + 1;
  }
  return multi;
}

}  // namespace vmrn
