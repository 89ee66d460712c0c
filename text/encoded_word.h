// RFC 2047 encoded words as a phrase may hold them (section 5 (3)), and
// text that only looks like one.
#pragma once

#include <cstddef>

namespace vmrn {

// True for the n bytes of an encoded word of a phrase: "=?" charset "?B?"
// text "?=" with text made of the base64 alphabet and its "=" padding at
// the end, or "=?" charset "?Q?" text "?=" with text made of letters,
// digits, "!*+-/_" and "=" followed by two hexadecimal digits; the charset
// a token (printable ASCII but the especials), the encoding in either
// letter case, the text not empty. Its length is not bounded.
bool IsEncodedWord(const char* w, std::size_t n);

// The length of the text at `p` (before `end`) that looks like an encoded
// word to a reader that decodes one wherever it meets one: "=?", a token,
// "?", B or Q in either case, "?", then anything up to and including the
// first "?=" after that, blanks and line breaks included. 0 when `p` does
// not begin such a text; then *unended_r, when given, says whether it
// begins one but no "?=" follows before `end`.
std::size_t EncodedWordLook(const char* p, const char* end, bool* unended_r = nullptr);

}  // namespace vmrn
