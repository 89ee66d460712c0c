// Stepping through header text by characters, as the readers of our mail
// do: Shift-JIS double-byte characters (what AL-Mail32 reads), and runs of
// raw ISO-2022-JP, whose codes are made of ASCII bytes that are not
// quotes, backslashes or brackets there.
#pragma once

#include <cstddef>

namespace vmrn {

// True for a byte that may follow a Shift-JIS lead byte (0x40-0x7E,
// 0x80-0xFC). A lead byte followed by anything else is lone: it forms no
// character, and names drop it.
inline bool IsSjisTrail(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

enum class CharKind {
  kSingle,      // one byte: ASCII, a control byte, a single 8-bit byte
  kDoubleByte,  // a lead byte and its trail byte
  kLoneLead,    // a lead byte without a trail byte after it
  kJis,         // the escape that starts or ends a run of ISO-2022-JP, or a
                // byte inside one: kept as it is, never a special
};

struct TextChar {
  std::size_t length;  // 1 or 2; 3 or 4 for an escape sequence
  CharKind kind;
};

// Walks a NUL-terminated text from its start. A run of ISO-2022-JP opens
// with "ESC $ B", "ESC $ @" (JIS X 0208), "ESC ( I" (JIS X 0201 katakana)
// or "ESC $ ( D" (JIS X 0212) and goes to "ESC ( B" or "ESC ( J"; a line
// end or the terminator ends it too, so that no run reaches past its line.
// Inside a run another opening escape is one character of the run.
class CharWalk {
 public:
  // The character at `p` (not at the terminator); moves the walk past it.
  TextChar Next(const char* p);
  bool inJis() const { return inJis_; }

 private:
  bool inJis_ = false;
};

// True for the character `ch` at `p` that display names leave out when they
// are read: a lone lead byte, a control byte other than a blank (outside a
// run of ISO-2022-JP), or a single 8-bit byte that is no character (0x80,
// 0xA0, 0xFD-0xFF). Single-byte katakana (0xA1-0xDF), double-byte
// characters and every byte of a run are kept. The writer of names leaves
// out the same characters, so that what it writes reads back whole.
bool IsLeftOutOfNames(const char* p, TextChar ch);

// True when the n bytes at `text` are valid UTF-8 (shortest forms, no
// surrogates, at most U+10FFFF) with at least one multi-byte sequence.
bool IsUtf8WithMultiByte(const char* text, std::size_t n);

}  // namespace vmrn
