// Splitting one From/To/Cc line (or a continuation line, or the rest of a
// list fed back) into its first address, the display name that goes with
// it, and the rest of the list.
#pragma once

#include <cstddef>

namespace vmrn {

// Size of the caller's address, name and rest buffers.
constexpr std::size_t kFieldSize = 4096;

// What the reading of a display name from the mail left out of it, besides
// the syntax of its quotes, quoted pairs and blank runs (each run one
// space).
enum class NameBytes {
  kWhole,   // nothing, or only a lone lead byte at its end (before the
            // closing quote or last before the stop): Shift-JIS text cut
            // inside a character, which names drop
  kLeftOut, // another character IsLeftOutOfNames: a control byte outside a
            // run of ISO-2022-JP, 0x80, 0xA0, 0xFD-0xFF, or a lone lead byte
            // with more of the name after it
  kUtf8,    // its Shift-JIS reading leaves a byte out, and its bytes as the
            // line has them are UTF-8 with a multi-byte sequence: not
            // Shift-JIS text at all (tested before the lone lead at the end)
};

// What the parsing of one element found besides the texts it wrote.
struct ElementFound {
  // A display name was found that holds something besides ASCII
  // punctuation (IsUsableName).
  bool named = false;
  // The list goes on after the element: its rest is in the rest buffer.
  bool more = false;
  // What the reading of the name (phrase or comment) left out of it;
  // kWhole when the element has none.
  NameBytes nameBytes = NameBytes::kWhole;
};

// Parses the first address element of `line` (NUL-terminated, trailing
// whitespace cut and one line feed appended by the caller): the address
// without angle brackets into address[kFieldSize], the display name (the
// phrase before "<", or the comment after a bare address) into
// name[kFieldSize], and what is left of the list, as " " + the rest, into
// rest[kFieldSize] (empty when nothing is left). Every buffer is written,
// whatever the line. The line is read by Shift-JIS characters: the second
// byte of a double-byte character is never taken for a quote, a backslash
// or a bracket, and such a character is left out of the address whole.
ElementFound ParseAddressField(const char* line, char* address, char* name, char* rest);

// True when `name` (trailing whitespace cut) holds something besides ASCII
// punctuation: what the parsing takes for a display name.
bool IsUsableName(const char* name);

// Leaves out of `name`, in place, every character that names leave out
// when they are read (IsLeftOutOfNames), so that the name reads back as it
// is written. Returns the number of bytes left out (0: the name is as it
// was).
std::size_t LeaveOutUnread(char* name);

// Copies one phrase from `source` into destination[size]: mode 0 the phrase
// before a "<" outside quotes, mode 1 the comment up to ")". Blanks become
// one space, quotes and control bytes go, a backslash copies the character
// after it, double-byte characters are copied whole (also after a
// backslash). Returns where parsing goes on:
// right after the stop character, or at the terminator. With `bytes_r`,
// what the copy left out of the phrase.
const char* CopyPhrase(const char* source, char* destination, int mode,
                       std::size_t size = kFieldSize, NameBytes* bytes_r = nullptr);

}  // namespace vmrn
