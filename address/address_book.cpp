#include "address/address_book.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "address/domain_alias.h"
#include "filters/line_io.h"
#include "plugin/settings.h"
#include "text/header_text.h"

namespace vmrn {

namespace {

// The caller's display-name and name buffers.
constexpr std::size_t kNameSize = 4096;

// Case mapping of the ASCII letters only, as toupper and tolower do in the
// "C" locale; every other byte, Shift-JIS bytes included, stays.
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Copies n bytes of `text` (cut to what fits) into out[kNameSize] and
// terminates it.
void CopyName(char* out, const char* text, std::size_t n) {
  if (n > kNameSize - 1) n = kNameSize - 1;
  std::memmove(out, text, n);
  out[n] = '\0';
}

// Length of the text in name[kNameSize], at most kNameSize - 1.
std::size_t NameLength(const char* name) {
  const void* end = std::memchr(name, '\0', kNameSize - 1);
  return end != nullptr
             ? static_cast<std::size_t>(static_cast<const char*>(end) - name)
             : kNameSize - 1;
}

// ---- The AL-Mail32 address book -----------------------------------------

// What a line of the AL-Mail32 book is: the first test that holds decides,
// each byte for byte anywhere in the line.
enum class LineKind { kGroupStart, kGroupEnd, kEntry, kOther };

LineKind KindOf(const char* line) {
  if (std::strstr(line, "Group") != nullptr) return LineKind::kGroupStart;
  if (std::strstr(line, "End group") != nullptr) return LineKind::kGroupEnd;
  if (std::strchr(line, ':') != nullptr) return LineKind::kEntry;
  return LineKind::kOther;
}

// Writes the name of a group start line into name[kNameSize]: the word after
// "Group" and its blanks, to the end of the line less its last byte (the
// line feed, or the last byte of a line without one), cut at the first ",".
void WriteGroupName(const char* line, char* name) {
  const char* rest = SkipBlanks(SkipToBlank(std::strstr(line, "Group")));
  std::size_t n = std::strlen(rest);
  if (n > 0) --n;
  const std::size_t comma = std::strcspn(rest, ",");
  CopyName(name, rest, comma < n ? comma : n);
}

bool IsExactBound(char c) {
  return c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True when `entry` begins with the whole of `address`, A-Z without regard
// to case, and the byte after that stretch ends an address in a book line.
// The end of the text does not: a last line without its line feed fails.
bool ExactMatch(const char* entry, const char* address) {
  std::size_t i = 0;
  for (; address[i] != '\0'; ++i)
    if (Upper(entry[i]) != Upper(address[i])) return false;
  return IsExactBound(entry[i]);
}

// The domain-word test of EXP: the local parts are equal apart from letter
// case, and the mail domain holds the entry's domain, or a tail of it (first
// labels dropped one by one), as long as that still holds "nerolan".
bool VariantMatch(const char* entry, const char* address) {
  std::size_t at = 0;
  for (;; ++at) {
    if (entry[at] == '\0' || address[at] == '\0') return false;
    if (Upper(entry[at]) != Upper(address[at])) return false;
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

// ---- The plug-in address book -------------------------------------------

// How the stored address must stand in a line for a book to hold it.
enum class Holding {
  kHostBook,    // a blank or "<" before it; a blank, ">" or line feed after
  kPluginBook,  // "<" before it and ">" after it
};

bool IsHeldBetween(Holding holding, char before, char after) {
  if (holding == Holding::kPluginBook) return before == '<' && after == '>';
  return (before == ' ' || before == '\t' || before == '<') &&
         (after == ' ' || after == '\t' || after == '>' || after == '\n');
}

// Returns 1 when a line of the book at `path` holds `stored` as `holding`
// says, looking only at the first case-insensitive occurrence in each line
// (one at the very start of a line has nothing before it and does not
// count); 0 when no line does; -1 when the book cannot be opened.
int BookHolds(const char* path, const char* stored, Holding holding) {
  LineReader book;
  if (!book.Open(path)) return -1;
  const std::size_t length = std::strlen(stored);
  char line[kLineSize];
  while (book.ReadLine(line, sizeof line) > 0) {
    const char* hit = FindNoCase(line, stored);
    if (hit == nullptr || hit == line) continue;
    if (IsHeldBetween(holding, hit[-1], hit[length])) return 1;
  }
  return 0;
}

// Appends the entry line for `name` and `stored` to the plug-in book. The
// line is formatted into a buffer sized to its parts, so a name of any
// length is written whole; when that memory cannot be had nothing is written.
void AppendEntry(const char* name, const char* stored) {
  const bool expand = PluginSettings.exp != 0;
  char quoted[kNameSize] = "";
  if (expand) NameFromLocalPart(stored, 1, quoted);
  auto format = [&](char* out, std::size_t size) {
    return expand ? std::snprintf(out, size, "%s: \"%s\" <%s>\n", name,
                                  quoted, stored)
                  : std::snprintf(out, size, "%s: <%s>\n", name, stored);
  };
  const int length = format(nullptr, 0);
  if (length <= 0) return;
  const std::size_t size = static_cast<std::size_t>(length) + 1;
  char* entry = static_cast<char*>(std::malloc(size));
  if (entry == nullptr) return;
  if (format(entry, size) == length) {
    LineWriter book;
    if (book.Open(PluginSettings.bookFile, LineWriter::kAppend)) {
      book.Write(entry, static_cast<std::size_t>(length));
      book.Finish();  // failures are silent
    }
  }
  std::free(entry);
}

}  // namespace

// One pass over the whole book per call; a cache of the book, if it is ever
// wanted, belongs here.
int FindInHostBook(const char* address, char* name, int* inGroup) {
  int flagOfThisCall = 0;
  if (inGroup == nullptr) inGroup = &flagOfThisCall;
  LineReader book;
  if (!book.Open(PluginSettings.addressBookPath)) return 0;

  char line[kLineSize];
  char variantName[kNameSize];
  bool exact = false;
  bool variant = false;
  while (!exact && book.ReadLine(line, sizeof line) > 0) {
    switch (KindOf(line)) {
      case LineKind::kGroupStart:
        WriteGroupName(line, name);
        *inGroup = 1;
        break;
      case LineKind::kGroupEnd:
        *inGroup = 0;
        break;
      case LineKind::kEntry: {
        // With TREE, an entry of a group whose name begins with an ASCII
        // byte keeps the name written last (the group's, or that of an
        // earlier entry of the group that wrote its own).
        const char* entryName = SkipBlanks(line);
        const bool keepName = PluginSettings.tree != 0 && *inGroup != 0 &&
                              static_cast<unsigned char>(entryName[0]) < 0x80;
        if (!keepName)
          CopyName(name, entryName, std::strcspn(entryName, ":,"));
        const char* entryAddress = AddressAfterAngle(std::strchr(line, ':') + 1);
        if (ExactMatch(entryAddress, address)) {
          exact = true;
        } else if (PluginSettings.exp != 0 &&
                   VariantMatch(entryAddress, address)) {
          CopyName(variantName, name, NameLength(name));
          variant = true;
        }
        break;
      }
      case LineKind::kOther:
        break;
    }
  }
  book.Close();

  if (!exact) {
    if (!variant) return 0;
    CopyName(name, variantName, std::strlen(variantName));
  }
  TrimTrailingWhitespace(name);
  return 1;
}

void AddToAddressBook(int checkHostBook, const char* name,
                      const char* address) {
  if (PluginSettings.book == 0 || PluginSettings.bookFile[0] == '\0') return;
  char stored[kAddressSize];
  CopyName(stored, address, std::strlen(address));
  ApplyDomainAlias(stored);

  if (checkHostBook != 0 &&
      BookHolds(PluginSettings.addressBookPath, stored, Holding::kHostBook) !=
          0)
    return;  // held there, or the host book cannot be read
  // A plug-in book that cannot be read (not made yet) holds nothing.
  if (BookHolds(PluginSettings.bookFile, stored, Holding::kPluginBook) == 1)
    return;
  AppendEntry(name, stored);
}

void NameFromLocalPart(const char* address, int expand, char* out) {
  std::size_t n = 0;
  for (; n < kNameSize - 1 && address[n] != '\0' && address[n] != '@'; ++n)
    out[n] = Upper(address[n]);
  out[n] = '\0';
  if (expand == 0) return;
  // The first byte always stays; a byte right after a separator made "."
  // here stays too, whatever it is.
  bool afterSeparator = false;
  for (std::size_t i = 1; i < n; ++i) {
    if (afterSeparator) {
      afterSeparator = false;
    } else if (out[i] == '.' || out[i] == '-' || out[i] == '_') {
      out[i] = '.';
      afterSeparator = true;
    } else {
      out[i] = Lower(out[i]);
    }
  }
}

}  // namespace vmrn
