// Stepping through header text by characters, as the readers of our mail
// do: Shift-JIS double-byte characters (what AL-Mail32 reads), and runs of
// raw ISO-2022-JP, whose two-byte codes are made of ASCII bytes that are
// not quotes, backslashes or brackets there.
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
  std::size_t length;  // 1 or 2, 3 for an escape sequence
  CharKind kind;
};

// Walks a NUL-terminated text from its start. A run of ISO-2022-JP goes
// from "ESC $ B" or "ESC $ @" to "ESC ( B" or "ESC ( J"; a line end or the
// terminator ends it too, so that no run reaches past its line.
class CharWalk {
 public:
  // The character at `p` (not at the terminator); moves the walk past it.
  TextChar Next(const char* p);
  bool inJis() const { return inJis_; }

 private:
  bool inJis_ = false;
};

}  // namespace vmrn
