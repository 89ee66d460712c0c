#include "address/book_lines.h"

#include <cstring>

#include "mail/line_io.h"
#include "text/ascii.h"
#include "text/header_text.h"

namespace vmrn {

using namespace book_lines;

namespace {

// The caller's display-name buffer.
constexpr std::size_t kNameSize = 4096;

}  // namespace

LineKind KindOf(const char* line) {
  const char* first = SkipBlanks(line);
  if (IsWord(first, "Group")) return LineKind::kGroupStart;
  if (IsWord(first, "End")) {
    const char* second = SkipBlanks(first + 3);
    if (second != first + 3 && (IsWord(second, "group") || IsWord(second, "Group")))
      return LineKind::kGroupEnd;
  }
  if (std::strchr(line, ':') != nullptr) return LineKind::kEntry;
  return LineKind::kOther;
}

void CopyName(char* out, const char* text, std::size_t n) {
  if (n > kNameSize - 1) n = kNameSize - 1;
  std::memmove(out, text, n);
  out[n] = '\0';
}

namespace book_lines {


// True when the word at `text` (up to a blank, a line end or the end of
// the text) is `word`, byte for byte.
bool IsWord(const char* text, const char* word) {
  const std::size_t n = std::strlen(word);
  return std::strncmp(text, word, n) == 0 && std::strcspn(text, " \t\r\n") == n;
}

// The name of a group start line: the word after "Group" and its blanks, to
// the end of the line less its line feed, cut at the first ",".
NameSpan GroupName(const char* line) {
  const char* rest = SkipBlanks(SkipToBlank(SkipBlanks(line)));
  std::size_t n = std::strlen(rest);
  if (n > 0 && rest[n - 1] == '\n') --n;
  const std::size_t comma = std::strcspn(rest, ",");
  return {rest, comma < n ? comma : n};
}

// An entry line's name: from its first non-blank byte to ":" or ",".
NameSpan EntryName(const char* line) {
  const char* name = SkipBlanks(line);
  return {name, std::strcspn(name, ":,")};
}

bool IsAsciiName(const NameSpan& name) {
  return static_cast<unsigned char>(name.text[0]) < 0x80;
}

// An entry line's address: after its first ":" and an angle bracket.
const char* AddressOf(const char* line) {
  return AddressAfterAngle(std::strchr(line, ':') + 1);
}

// True when the byte at `p`, in a line of `book`, ends an entry's address
// for the exact test: ">", a blank, CR or LF, or the end of the book on a
// last line without a line end.
bool EndsAddress(const BookFile& book, const char* p) {
  if (*p == '\0') return book.IsOpenEnd(p);
  return *p == '>' || IsBlankOrLineEnd(*p);
}

// True when `entry` begins with the whole of `address`, A-Z without regard
// to case, and the byte after that stretch ends an address (EndsAddress).
bool ExactMatch(const BookFile& book, const char* entry, const char* address) {
  std::size_t i = 0;
  for (; address[i] != '\0'; ++i)
    if (UpperAscii(entry[i]) != UpperAscii(address[i])) return false;
  return EndsAddress(book, entry + i);
}

// The domain-word test of EXP: the local parts are equal apart from letter
// case, and the mail domain holds the entry's domain, or a tail of it (first
// labels dropped one by one), as long as that still holds "nerolan".
bool VariantMatch(const char* entry, const char* address) {
  std::size_t at = 0;
  for (;; ++at) {
    if (entry[at] == '\0' || address[at] == '\0') return false;
    if (UpperAscii(entry[at]) != UpperAscii(address[at])) return false;
    if (entry[at] == '@') break;  // Upper keeps only '@' as '@'
  }
  const char* mailDomain = address + at + 1;
  const char* entryDomain = entry + at + 1;
  char domain[kLineSize];
  CopyName(domain, entryDomain, std::strcspn(entryDomain, " \t\r\n>"));
  for (const char* tail = domain;;) {
    if (std::strstr(tail, "nerolan") == nullptr) return false;
    if (std::strstr(mailDomain, tail) != nullptr) return true;
    const char* dot = std::strchr(tail, '.');
    if (dot == nullptr) return false;
    tail = dot + 1;
  }
}

// The name the scan has written last when it stands at the named line
// `named` (a group start or an entry) with `group` the group line last
// before it: a group start's name; with TREE, an ASCII-named entry after a
// group start takes that group's name; else the entry's own.
NameSpan NameAt(const BookFile& book, LineAt named, LineAt group, bool tree) {
  const char* text = book.Text(named);
  if (KindOf(text) == LineKind::kGroupStart) return GroupName(text);
  const NameSpan own = EntryName(text);
  if (!tree || group == kNoLine || !IsAsciiName(own)) return own;
  const char* groupLine = book.Text(group);
  return KindOf(groupLine) == LineKind::kGroupStart ? GroupName(groupLine) : own;
}

// The length of an entry's address up to the byte that bounds it for the
// exact test; kNoKey when its line ends first without bounding it (no
// address can match it).
std::size_t ExactKeyLength(const BookFile& book, const char* entry) {
  for (std::size_t i = 0;; ++i) {
    if (EndsAddress(book, entry + i)) return i;
    if (entry[i] == '\0') return kNoKey;
  }
}

// The length of the text before the first "@"; kNoKey without one.
std::size_t LocalKeyLength(const char* text) {
  const char* at = std::strchr(text, '@');
  return at == nullptr ? kNoKey : static_cast<std::size_t>(at - text);
}

// An entry's key, exact or local.
Key ExactKey(const BookFile& book, LineAt line) {
  const char* address = AddressOf(book.Text(line));
  return {address, ExactKeyLength(book, address)};
}
Key LocalKey(const BookFile& book, LineAt line) {
  const char* address = AddressOf(book.Text(line));
  return {address, LocalKeyLength(address)};
}

// The word of the check before an append that begins at `at`: up to ">",
// a blank or a line end.
Key WordAt(const BookFile& book, std::uint32_t at) {
  const char* text = book.Text(at);
  return {text, std::strcspn(text, "> \t\r\n")};
}

// What a line is tested for in the check before an append: the address
// and the book whose end bounds it.
bool HoldsInLine(const char* line, void* context) {
  const HeldTest& t = *static_cast<const HeldTest*>(context);
  const char* hit = FindNoCase(line, t.address);
  if (hit == nullptr || hit == line) return false;
  const char before = hit[-1], after = hit[t.length];
  return (IsBlank(before) || before == '<') &&
         (after == '>' || IsBlankOrLineEnd(after) || t.book.IsOpenEnd(hit + t.length));
}

}  // namespace book_lines

}  // namespace vmrn
