// The rules by which a line of the AL-Mail32 book is read: its kind, the
// name and the address an entry holds, the exact and EXP tests of an
// address, and the test of the check before an append. The scan and the
// index (address/book_index.*) both read the book through these, so the two
// cannot come to differ.
#pragma once

#include <cstddef>
#include <cstdint>

#include "address/book_file.h"
#include "address/book_index.h"
#include "address/book_keys.h"

namespace vmrn::book_lines {

// A stretch of a book line that a scan may write as the name.
struct NameSpan {
  const char* text = nullptr;
  std::size_t length = 0;
};

// True when the word at `text` (up to a blank, a line end or the end of
// the text) is `word`, byte for byte.
bool IsWord(const char* text, const char* word);

// The name of a group start line: the word after "Group" and its blanks, to
// the end of the line less its line feed, cut at the first ",".
NameSpan GroupName(const char* line);

// An entry line's name: from its first non-blank byte to ":" or ",".
NameSpan EntryName(const char* line);

// True when the name begins with a byte below 0x80.
bool IsAsciiName(const NameSpan& name);

// An entry line's address: after its first ":" and an angle bracket.
const char* AddressOf(const char* line);

// True when the byte at `p`, in a line of `book`, ends an entry's address
// for the exact test: ">", a blank, CR or LF, or the end of the book on a
// last line without a line end.
bool EndsAddress(const BookFile& book, const char* p);

// True when `entry` begins with the whole of `address`, A-Z without regard
// to case, and the byte after that stretch ends an address (EndsAddress).
bool ExactMatch(const BookFile& book, const char* entry, const char* address);

// The domain-word test of EXP: the local parts are equal apart from letter
// case, and the mail domain holds the entry's domain, or a tail of it (first
// labels dropped one by one), as long as that still holds "nerolan".
bool VariantMatch(const char* entry, const char* address);

// The name the scan has written last when it stands at the named line
// `named` (a group start or an entry) with `group` the group line last
// before it: a group start's name; with TREE, an ASCII-named entry after a
// group start takes that group's name; else the entry's own.
NameSpan NameAt(const BookFile& book, LineAt named, LineAt group, bool tree);

// The length of an entry's address up to the byte that bounds it for the
// exact test; kNoKey when its line ends first without bounding it (no
// address can match it).
std::size_t ExactKeyLength(const BookFile& book, const char* entry);

// The length of the text before the first "@"; kNoKey without one.
std::size_t LocalKeyLength(const char* text);

// An entry's key, exact or local.
Key ExactKey(const BookFile& book, LineAt line);
Key LocalKey(const BookFile& book, LineAt line);

// The word of the check before an append that begins at `at`: up to ">",
// a blank or a line end.
Key WordAt(const BookFile& book, std::uint32_t at);

// What a line is tested for in the check before an append: the address
// and the book whose end bounds it.
struct HeldTest {
  const BookFile& book;
  const char* address;
  std::size_t length;
};
// True when the NUL-terminated `line` holds the address of the HeldTest
// `context`: its first occurrence there (A-Z without regard to case) is
// not at the line's start, has a blank or "<" before it, and ">", a blank,
// CR, LF or the end of the book after it.
bool HoldsInLine(const char* line, void* context);

}  // namespace vmrn::book_lines
