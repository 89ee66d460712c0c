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

// ---- The AL-Mail32 address book -----------------------------------------

LineKind KindOf(const char* line) {
  if (std::strstr(line, "Group") != nullptr) return LineKind::kGroupStart;
  if (std::strstr(line, "End group") != nullptr) return LineKind::kGroupEnd;
  if (std::strchr(line, ':') != nullptr) return LineKind::kEntry;
  return LineKind::kOther;
}

// The name of a group start line: the word after "Group" and its blanks, to
// the end of the line less its last byte (the line feed, or the last byte
// of a line without one), cut at the first ",".
NameSpan GroupName(const char* line) {
  const char* rest = SkipBlanks(SkipToBlank(std::strstr(line, "Group")));
  std::size_t n = std::strlen(rest);
  if (n > 0) --n;
  const std::size_t comma = std::strcspn(rest, ",");
  return {rest, comma < n ? comma : n};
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

// Returns 1 when a line of the book holds `stored` as `holding` says,
// looking only at the first case-insensitive occurrence in each line (one
// at the very start of a line has nothing before it and does not count);
// 0 when no line does.
int Holds(const BookLines& book, const char* stored, Holding holding) {
  const std::size_t length = std::strlen(stored);
  for (std::size_t i = 0; i < book.count; ++i) {
    const char* line = book.text + book.lines[i].at;
    const char* hit = FindNoCase(line, stored);
    if (hit == nullptr || hit == line) continue;
    if (IsHeldBetween(holding, hit[-1], hit[length])) return 1;
  }
  return 0;
}

// Appends the entry line for `name` and `stored` to the plug-in book, and
// to its copy in memory when it was written. The line is formatted into a
// buffer sized to its parts, so a name of any length is written whole;
// when that memory cannot be had nothing is written.
void AppendEntry(const char* name, const char* stored, BookFile& copy) {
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
      if (book.Finish()) copy.Append(entry, static_cast<std::size_t>(length));
      // failures are silent
    }
  }
  std::free(entry);
}

}  // namespace

// ---- A book in memory ---------------------------------------------------

// The bytes of a book file as read (and as appended since), and its lines
// as our line reader gives them, made again after an append.
BookFile::~BookFile() {
  std::free(bytes_);
  std::free(lines_.text);
  std::free(lines_.lines);
}

const BookLines* BookFile::Lines(const char* path) {
  if (!read_) {
    read_ = true;
    present_ = Read(path);
    stale_ = true;
  }
  if (!present_) return nullptr;
  if (stale_ && !Split()) return nullptr;
  stale_ = false;
  return &lines_;
}

bool BookFile::Read(const char* path) {
  if (path[0] == '\0') return false;
  std::FILE* f = OpenFile(path, "rb");
  if (f == nullptr) return false;
  bool ok = true;
  char block[kLineSize * 4];
  for (std::size_t n; ok && (n = std::fread(block, 1, sizeof block, f)) > 0;)
    ok = Add(block, n);
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

bool BookFile::Add(const char* bytes, std::size_t n) {
  if (length_ + n > capacity_) {
    std::size_t grown = capacity_ < 4096 ? 4096 : capacity_;
    while (grown < length_ + n) grown *= 2;
    char* b = static_cast<char*>(std::realloc(bytes_, grown));
    if (b == nullptr) return false;
    bytes_ = b;
    capacity_ = grown;
  }
  std::memcpy(bytes_ + length_, bytes, n);
  length_ += n;
  return true;
}

void BookFile::Append(const char* text, std::size_t n) {
  if (!read_) return;  // not read yet: it will be read with the entry in it
  // As the line writer put it in the file: every LF as CR LF.
  bool ok = true;
  for (std::size_t i = 0; ok && i < n; ++i)
    ok = text[i] == '\n' ? Add("\r\n", 2) : Add(text + i, 1);
  if (!ok) {
    present_ = false;  // what is in memory is not the file any more
    return;
  }
  present_ = true;
  stale_ = true;
}

// The lines, each NUL-terminated in one block of text, exactly as reading
// the file line by line gives them; for the host book also what each one
// is and where its name and address are.
bool BookFile::Split() {
  std::free(lines_.text);
  std::free(lines_.lines);
  lines_ = BookLines{};
  // A line is at least one byte and gains one terminator.
  lines_.text = static_cast<char*>(std::malloc(2 * length_ + 1));
  lines_.lines = static_cast<BookLine*>(std::malloc((length_ + 1) * sizeof(BookLine)));
  if (lines_.text == nullptr || lines_.lines == nullptr) return false;
  MailPiece all;
  all.memory = bytes_;
  all.length = length_;
  LineReader reader;
  reader.OpenPieces(&all, 1);
  std::size_t at = 0;
  char line[kLineSize];
  for (std::size_t n; (n = reader.ReadLine(line, sizeof line)) > 0;) {
    char* text = lines_.text + at;
    std::memcpy(text, line, n + 1);
    BookLine& l = lines_.lines[lines_.count++];
    l = BookLine{};
    l.at = at;
    l.kind = KindOf(text);
    if (l.kind == LineKind::kGroupStart) {
      l.name = GroupName(text);
    } else if (l.kind == LineKind::kEntry) {
      const char* entryName = SkipBlanks(text);
      l.name = {entryName, std::strcspn(entryName, ":,")};
      l.asciiName = static_cast<unsigned char>(entryName[0]) < 0x80;
      l.address = static_cast<std::size_t>(
          AddressAfterAngle(std::strchr(text, ':') + 1) - lines_.text);
    }
    at += n + 1;
  }
  return true;
}

MailBooks::~MailBooks() = default;

// One pass over the book in memory per call: the lines as the file held
// them, the group state carried in and out through *inGroup, the name
// written last followed as a span of its line and copied out at the end.
int MailBooks::FindInHostBook(const char* address, char* name, int* inGroup) {
  int flagOfThisCall = 0;
  if (inGroup == nullptr) inGroup = &flagOfThisCall;
  const BookLines* book = host_.Lines(PluginSettings.addressBookPath);
  if (book == nullptr) return 0;

  const bool tree = PluginSettings.tree != 0;
  const bool expand = PluginSettings.exp != 0;
  NameSpan last;  // what the scan wrote last; none yet: the caller's name
  NameSpan variant;
  bool exact = false;
  bool haveVariant = false;
  for (std::size_t i = 0; !exact && i < book->count; ++i) {
    const BookLine& line = book->lines[i];
    switch (line.kind) {
      case LineKind::kGroupStart:
        last = line.name;
        *inGroup = 1;
        break;
      case LineKind::kGroupEnd:
        *inGroup = 0;
        break;
      case LineKind::kEntry: {
        // With TREE, an entry of a group whose name begins with an ASCII
        // byte keeps the name written last (the group's, or that of an
        // earlier entry of the group that wrote its own).
        if (!(tree && *inGroup != 0 && line.asciiName)) last = line.name;
        const char* entryAddress = book->text + line.address;
        if (ExactMatch(entryAddress, address)) {
          exact = true;
        } else if (expand && VariantMatch(entryAddress, address)) {
          variant = last;
          haveVariant = true;
        }
        break;
      }
      case LineKind::kOther:
        break;
    }
  }

  const NameSpan& result = exact || !haveVariant ? last : variant;
  if (result.text != nullptr) CopyName(name, result.text, result.length);
  if (!exact && !haveVariant) return 0;
  TrimTrailingWhitespace(name);
  return 1;
}

void MailBooks::AddToAddressBook(int checkHostBook, const char* name,
                                 const char* address) {
  if (PluginSettings.book == 0 || PluginSettings.bookFile[0] == '\0') return;
  char stored[kAddressSize];
  CopyName(stored, address, std::strlen(address));
  ApplyDomainAlias(stored);

  if (checkHostBook != 0) {
    const BookLines* host = host_.Lines(PluginSettings.addressBookPath);
    if (host == nullptr || Holds(*host, stored, Holding::kHostBook) != 0)
      return;  // held there, or the host book cannot be read
  }
  // A plug-in book that cannot be read (not made yet) holds nothing.
  const BookLines* own = plugin_.Lines(PluginSettings.bookFile);
  if (own != nullptr && Holds(*own, stored, Holding::kPluginBook) == 1) return;
  AppendEntry(name, stored, plugin_);
}

int FindInHostBook(const char* address, char* name, int* inGroup) {
  MailBooks books;
  return books.FindInHostBook(address, name, inGroup);
}

void AddToAddressBook(int checkHostBook, const char* name,
                      const char* address) {
  MailBooks books;
  books.AddToAddressBook(checkHostBook, name, address);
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
