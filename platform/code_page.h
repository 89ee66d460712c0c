// The system's ANSI code page as the plug-in reads it: Shift-JIS (code page
// 932). Paths and header texts are stepped through by characters with this
// rule, so that a trail byte is never taken for a backslash or a quote.
#pragma once

namespace vmrn {

// True for a byte that starts a two-byte Shift-JIS character (0x81-0x9F,
// 0xE0-0xFC). Used wherever text is stepped through character by character.
inline bool IsSjisLead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace vmrn
