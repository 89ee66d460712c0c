#include "address/address_book.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <memory>
#include <new>

#include "address/domain_alias.h"
#include "mail/line_io.h"
#include "platform/growing_buffer.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/owned.h"
#include "text/ascii.h"
#include "text/header_text.h"

namespace vmrn {

namespace {

// The caller's display-name and name buffers.
constexpr std::size_t kNameSize = 4096;

// Copies n bytes of `text` (cut to what fits) into out[kNameSize] and
// terminates it.
void CopyName(char* out, const char* text, std::size_t n) {
  if (n > kNameSize - 1) n = kNameSize - 1;
  std::memmove(out, text, n);
  out[n] = '\0';
}

// ---- The AL-Mail32 address book -----------------------------------------

// True when the word at `text` (up to a blank, a line end or the end of
// the text) is `word`, byte for byte.
bool IsWord(const char* text, const char* word) {
  const std::size_t n = std::strlen(word);
  return std::strncmp(text, word, n) == 0 && std::strcspn(text, " \t\r\n") == n;
}

// What `line` (NUL-terminated) is, by its first words (LineKind); "Group"
// elsewhere in a line, as in an entry named "Sales Group", makes nothing.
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

// The name of a group start line: the word after "Group" and its blanks, to
// the end of the line less its line feed, cut at the first ",".
NameSpan GroupName(const char* line) {
  const char* rest = SkipBlanks(SkipToBlank(SkipBlanks(line)));
  std::size_t n = std::strlen(rest);
  if (n > 0 && rest[n - 1] == '\n') --n;
  const std::size_t comma = std::strcspn(rest, ",");
  return {rest, comma < n ? comma : n};
}

bool IsExactBound(char c) {
  return c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True when the byte at `p`, in book.text, ends an entry's address for the
// exact test: ">", a blank, CR or LF, or the end of the book on a last line
// without a line end (a NUL inside a line, or the end of a piece of an
// over-long line, does not).
bool EndsAddress(const BookLines& book, const char* p) {
  if (*p == '\0') return book.openEnd != kNoOpenEnd && p == book.text + book.openEnd;
  return IsExactBound(*p);
}

// True when `entry` (in book.text) begins with the whole of `address`, A-Z
// without regard to case, and the byte after that stretch ends an address
// in a book line (EndsAddress).
bool ExactMatch(const BookLines& book, const char* entry, const char* address) {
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

// The bytes of the entry line for `name` and `stored` as they go to the
// plug-in book, with CR LF for each line end (as our line writer writes a
// line feed), in a block sized to its parts, so a name of any length is
// written whole. With `newLine`, a CR LF goes before it: the book's last
// line has no line end, and the entry must not be glued to it. Null when
// the memory cannot be had; *n_r then 0.
OwnedBytes EntryBytes(const AddressSettings& settings, const char* name,
                      const char* stored, bool newLine, std::size_t* n_r) {
  *n_r = 0;
  const bool expand = settings.namesFromAddress;
  char quoted[kNameSize] = "";
  if (expand) NameFromLocalPart(stored, 1, quoted);
  auto format = [&](char* out, std::size_t size) {
    return expand ? std::snprintf(out, size, "%s: \"%s\" <%s>\n", name,
                                  quoted, stored)
                  : std::snprintf(out, size, "%s: <%s>\n", name, stored);
  };
  const int length = format(nullptr, 0);
  if (length <= 0) return nullptr;
  const std::size_t n = static_cast<std::size_t>(length);
  OwnedBytes text(static_cast<char*>(std::malloc(n + 1)));
  if (text == nullptr || format(text.get(), n + 1) != length) return nullptr;
  std::size_t size = newLine ? 2 : 0;
  for (std::size_t i = 0; i < n; ++i) size += text.get()[i] == '\n' ? 2 : 1;
  OwnedBytes bytes(static_cast<char*>(std::malloc(size)));
  if (bytes == nullptr) return nullptr;
  std::size_t at = 0;
  if (newLine) {
    bytes.get()[at++] = '\r';
    bytes.get()[at++] = '\n';
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (text.get()[i] == '\n') bytes.get()[at++] = '\r';
    bytes.get()[at++] = text.get()[i];
  }
  *n_r = at;
  return bytes;
}

}  // namespace

// ---- The index of a book ------------------------------------------------

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// FNV-1a of n bytes with A-Z without regard to case.
std::uint32_t HashNoCase(const char* text, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(UpperAscii(text[i]));
    h *= 16777619u;
  }
  return h;
}

bool EqualNoCase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// The length of an entry's address (in book.text) up to the byte that
// bounds it for the exact test; kNone when the text ends first without
// bounding it (no address can match it).
std::size_t ExactKeyLength(const BookLines& book, const char* entry) {
  for (std::size_t i = 0;; ++i) {
    if (EndsAddress(book, entry + i)) return i;
    if (entry[i] == '\0') return kNone;
  }
}

// The length of the text before the first "@"; kNone without one.
std::size_t LocalKeyLength(const char* text) {
  const char* at = std::strchr(text, '@');
  return at == nullptr ? kNone : static_cast<std::size_t>(at - text);
}

}  // namespace

// What the scan of FindInHostBook comes to at each line, for either group
// state it may start with, and where to look for an address: the scan
// stops at the first entry whose address matches exactly, so the state at
// that line is its answer; the EXP variant test needs only the entries
// whose local part equals the address's. Built once per made lines.
class BookIndex {
 public:
  BookIndex() = default;
  BookIndex(const BookIndex&) = delete;
  BookIndex& operator=(const BookIndex&) = delete;

  bool Build(const BookLines& book);
  int LookUp(const AddressSettings& settings, const BookLines& book, const char* address,
             char* name, int* inGroup) const;

 private:
  // The first entry whose exact key (upper-cased) is `address`'s; kNone.
  std::uint32_t FirstExact(const BookLines& book, const char* address) const;

  std::size_t count_ = 0;
  std::size_t firstGroupLine_ = 0;  // lines before it leave the state alone
  std::unique_ptr<void, FreeMemory> block_;  // everything below, in one allocation
  // Per line, for the starting state s: the state after it, and the line
  // whose name the scan has written last there ([tree][s]; kNone: none).
  unsigned char* inGroup_[2] = {};
  std::uint32_t* last_[2][2] = {};
  // Open addressing on the keys' hashes; a slot holds a line or kNone.
  std::uint32_t* exact_ = nullptr;
  std::uint32_t* local_ = nullptr;
  std::uint32_t* nextLocal_ = nullptr;  // the next line of the same local key
  std::uint32_t* tail_ = nullptr;       // while building: a local chain's end
  std::uint32_t mask_ = 0;
};

bool BookIndex::Build(const BookLines& book) {
  count_ = book.count;
  firstGroupLine_ = book.count;
  std::size_t entries = 0;
  for (std::size_t i = 0; i < book.count; ++i) {
    const LineKind kind = book.lines[i].kind;
    if (kind == LineKind::kEntry) ++entries;
    if ((kind == LineKind::kGroupStart || kind == LineKind::kGroupEnd) &&
        firstGroupLine_ == book.count)
      firstGroupLine_ = i;
  }
  std::size_t slots = 16;
  while (slots < 2 * entries) slots *= 2;
  mask_ = static_cast<std::uint32_t>(slots - 1);
  // Four lists of the last names, the next links, three slot tables, then
  // the two state bytes per line.
  const std::size_t words = 5 * book.count + 3 * slots;
  block_.reset(std::malloc(words * sizeof(std::uint32_t) + 2 * book.count + 1));
  if (block_ == nullptr) return false;
  std::uint32_t* w = static_cast<std::uint32_t*>(block_.get());
  for (int t = 0; t < 2; ++t)
    for (int s = 0; s < 2; ++s, w += book.count) last_[t][s] = w;
  nextLocal_ = w;
  w += book.count;
  exact_ = w;
  local_ = w + slots;
  tail_ = w + 2 * slots;
  for (std::size_t i = 0; i < 3 * slots; ++i) w[i] = kNone;
  for (std::size_t i = 0; i < book.count; ++i) nextLocal_[i] = kNone;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(w + 3 * slots);
  inGroup_[0] = bytes;
  inGroup_[1] = bytes + book.count;

  // The scan's rule, replayed once for each starting state.
  for (int s = 0; s < 2; ++s) {
    unsigned char group = static_cast<unsigned char>(s);
    std::uint32_t last[2] = {kNone, kNone};  // without TREE, with TREE
    std::uint32_t groupLine = kNone;         // the group start read last
    for (std::size_t i = 0; i < book.count; ++i) {
      const BookLine& line = book.lines[i];
      const std::uint32_t here = static_cast<std::uint32_t>(i);
      if (line.kind == LineKind::kGroupStart) {
        last[0] = last[1] = groupLine = here;
        group = 1;
      } else if (line.kind == LineKind::kGroupEnd) {
        group = 0;
      } else if (line.kind == LineKind::kEntry) {
        last[0] = here;
        last[1] = group != 0 && line.asciiName && groupLine != kNone ? groupLine : here;
      }
      inGroup_[s][i] = group;
      last_[0][s][i] = last[0];
      last_[1][s][i] = last[1];
    }
  }
  // The keys; the local chains are kept in book order.
  for (std::size_t i = 0; i < book.count; ++i) {
    const BookLine& line = book.lines[i];
    if (line.kind != LineKind::kEntry) continue;
    const char* entry = book.text + line.address;
    const std::uint32_t here = static_cast<std::uint32_t>(i);
    const std::size_t n = ExactKeyLength(book, entry);
    if (n != kNone) {
      for (std::uint32_t slot = HashNoCase(entry, n) & mask_;; slot = (slot + 1) & mask_) {
        const std::uint32_t held = exact_[slot];
        if (held == kNone) {
          exact_[slot] = here;
          break;
        }
        const char* other = book.text + book.lines[held].address;
        if (ExactKeyLength(book, other) == n && EqualNoCase(other, entry, n)) break;  // the first stays
      }
    }
    const std::size_t m = LocalKeyLength(entry);
    if (m != kNone) {
      for (std::uint32_t slot = HashNoCase(entry, m) & mask_;; slot = (slot + 1) & mask_) {
        const std::uint32_t held = local_[slot];
        if (held == kNone) {
          local_[slot] = tail_[slot] = here;
          break;
        }
        const char* other = book.text + book.lines[held].address;
        if (LocalKeyLength(other) == m && EqualNoCase(other, entry, m)) {
          nextLocal_[tail_[slot]] = here;
          tail_[slot] = here;
          break;
        }
      }
    }
  }
  return true;
}

std::uint32_t BookIndex::FirstExact(const BookLines& book, const char* address) const {
  const std::size_t n = std::strlen(address);
  for (std::uint32_t slot = HashNoCase(address, n) & mask_;; slot = (slot + 1) & mask_) {
    const std::uint32_t held = exact_[slot];
    if (held == kNone) return kNone;
    const char* entry = book.text + book.lines[held].address;
    if (ExactKeyLength(book, entry) == n && EqualNoCase(entry, address, n)) return held;
  }
}

// The scan's answer read off the index. An address holding a byte that
// bounds an entry's address cannot be keyed: the caller scans for it.
int BookIndex::LookUp(const AddressSettings& settings, const BookLines& book,
                      const char* address, char* name,
                      int* inGroup) const {
  if (count_ == 0) return 0;
  const int s = *inGroup != 0 ? 1 : 0;
  const int tree = settings.groupNames ? 1 : 0;
  // The state where the scan stops: at the exact match, else at the end.
  const std::uint32_t exact = FirstExact(book, address);
  const std::size_t stop = exact != kNone ? exact : count_ - 1;
  std::uint32_t result = last_[tree][s][stop];
  bool found = exact != kNone;
  if (!found && settings.namesFromAddress) {
    const std::size_t m = LocalKeyLength(address);
    if (m != kNone) {
      for (std::uint32_t slot = HashNoCase(address, m) & mask_;; slot = (slot + 1) & mask_) {
        std::uint32_t line = local_[slot];
        if (line == kNone) break;
        const char* entry = book.text + book.lines[line].address;
        if (LocalKeyLength(entry) != m || !EqualNoCase(entry, address, m)) continue;
        // The scan keeps the last entry that passes.
        for (; line != kNone; line = nextLocal_[line]) {
          if (VariantMatch(book.text + book.lines[line].address, address)) {
            result = last_[tree][s][line];
            found = true;
          }
        }
        break;
      }
    }
  }
  if (stop >= firstGroupLine_) *inGroup = inGroup_[s][stop];
  if (result != kNone) {
    const NameSpan& span = book.lines[result].name;
    CopyName(name, span.text, span.length);
  }
  if (!found) return 0;
  TrimTrailingWhitespace(name);
  return 1;
}

// ---- A book in memory ---------------------------------------------------

// The bytes of a book file as read (and as appended since), and its lines
// as our line reader gives them, made again after an append.
BookFile::BookFile() = default;

BookFile::~BookFile() {
  std::free(lines_.text);
  std::free(lines_.lines);
  delete index_;
}

const BookLines* BookFile::Lines(const char* path) {
  if (!read_) {
    read_ = true;
    present_ = Read(path);
    stale_ = true;
  }
  if (!present_) return nullptr;
  if (stale_ && !Split()) {
    noMemory_ = true;
    return nullptr;
  }
  noMemory_ = false;
  stale_ = false;
  return &lines_;
}

bool BookFile::Read(const char* path) {
  if (path[0] == '\0') return false;
  std::FILE* f = OpenFile(path, "rb");
  if (f == nullptr) return false;
  bool ok = true;
  char block[kLineSize * 4];
  for (std::size_t n; ok && (n = std::fread(block, 1, sizeof block, f)) > 0;) {
    ok = bytes_.Append(block, n);
    if (!ok) noMemory_ = true;
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

void BookFile::Append(const char* bytes, std::size_t n) {
  if (!read_) return;  // not read yet: it will be read with the entry in it
  if (!bytes_.Append(bytes, n)) {
    present_ = false;  // what is in memory is not the file any more
    noMemory_ = true;
    return;
  }
  present_ = true;
  stale_ = true;
}

bool BookFile::EndsInLineEnd() const {
  return bytes_.empty() || bytes_[bytes_.size() - 1] == '\n';
}

// The lines, each NUL-terminated in one block of text, exactly as reading
// the file line by line gives them; for the host book also what each one
// is and where its name and address are. The blocks are cut to what the
// lines take, since a kept book keeps them.
bool BookFile::Split() {
  std::free(lines_.text);
  std::free(lines_.lines);
  delete index_;
  index_ = nullptr;
  lines_ = BookLines{};
  // The reader ends a line at each line feed and cuts a longer one into
  // pieces of kLineSize - 1 bytes: a stretch of n bytes up to a line feed
  // gives at most n / (kLineSize - 1) + 1 lines, each gaining a terminator.
  const std::size_t length = bytes_.size();
  std::size_t most = 2 + length / (kLineSize - 1);
  for (std::size_t i = 0; i < length; ++i)
    if (bytes_[i] == '\n') ++most;
  lines_.text = static_cast<char*>(std::malloc(length + most + 1));
  lines_.lines = static_cast<BookLine*>(std::malloc(most * sizeof(BookLine)));
  if (lines_.text == nullptr || lines_.lines == nullptr) return false;
  MailPiece all;
  all.memory = bytes_.data();
  all.length = length;
  LineReader reader;
  reader.OpenPieces(&all, 1);
  std::size_t at = 0;
  char line[kLineSize];
  bool lineEnded = true;  // the line read last ends with its line feed
  for (std::size_t n; lines_.count < most && (n = reader.ReadLine(line, sizeof line)) > 0;) {
    lineEnded = line[n - 1] == '\n';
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
  if (reader.failed()) return false;  // no memory for the reading
  if (!lineEnded) lines_.openEnd = at - 1;  // the last line's terminator
  // Cut the blocks down; the names point into the text, so they move with it.
  char* text = static_cast<char*>(std::realloc(lines_.text, at + 1));
  if (text != nullptr && text != lines_.text) {
    for (std::size_t i = 0; i < lines_.count; ++i)
      if (lines_.lines[i].name.text != nullptr)
        lines_.lines[i].name.text = text + (lines_.lines[i].name.text - lines_.text);
  }
  if (text != nullptr) lines_.text = text;
  BookLine* lines = static_cast<BookLine*>(
      std::realloc(lines_.lines, (lines_.count + 1) * sizeof(BookLine)));
  if (lines != nullptr) lines_.lines = lines;
  return true;
}

const BookIndex* BookFile::Index() {
  if (index_ != nullptr || !present_ || stale_) return index_;
  index_ = new (std::nothrow) BookIndex;
  if (index_ != nullptr && !index_->Build(lines_)) {
    delete index_;
    index_ = nullptr;
  }
  return index_;
}

// ---- Lookups ------------------------------------------------------------

// One pass over the book in memory per call: the lines as the file held
// them, the group state carried in and out through *inGroup, the name
// written last followed as a span of its line and copied out at the end.
int ScanBook(const AddressSettings& settings, const BookLines& book, const char* address,
             char* name, int* inGroup) {
  const bool tree = settings.groupNames;
  const bool expand = settings.namesFromAddress;
  NameSpan last;   // what the scan wrote last; none yet: the caller's name
  NameSpan group;  // the name of the group start read last; none yet
  NameSpan variant;
  bool exact = false;
  bool haveVariant = false;
  for (std::size_t i = 0; !exact && i < book.count; ++i) {
    const BookLine& line = book.lines[i];
    switch (line.kind) {
      case LineKind::kGroupStart:
        last = group = line.name;
        *inGroup = 1;
        break;
      case LineKind::kGroupEnd:
        *inGroup = 0;
        break;
      case LineKind::kEntry: {
        // With TREE, an entry of a group whose name begins with an ASCII
        // byte takes the group's name; any other its own. A group state
        // carried in from an earlier scan names no group: its entries
        // keep their own names.
        last = tree && *inGroup != 0 && line.asciiName && group.text != nullptr ? group
                                                                              : line.name;
        const char* entryAddress = book.text + line.address;
        if (ExactMatch(book, entryAddress, address)) {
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

int LookUpBook(const AddressSettings& settings, BookFile& file, const char* address,
               char* name, int* inGroup) {
  const BookLines* book = file.Lines("");
  if (book == nullptr) return 0;
  const bool keyed = address[std::strcspn(address, "> \t\r\n")] == '\0';
  const BookIndex* index = keyed ? file.Index() : nullptr;
  if (index == nullptr) return ScanBook(settings, *book, address, name, inGroup);
  return index->LookUp(settings, *book, address, name, inGroup);
}

// ---- The books kept across mails ----------------------------------------

// One book file as read for an earlier mail: the full path it was first
// read under and the stamp it was read with. One file is kept once,
// whatever role or spelling of its path names it: the stamp's identity
// finds it.
struct KeptBook {
  OwnedBytes path;  // the full path
  FileStamp stamp;
  bool stale = false;   // read again at the next look, whatever the stamp
  bool listed = true;   // still among the kept books
  int users = 0;        // mails using it now
  unsigned long long used = 0;  // when a mail last took it, for eviction
  BookFile* book = nullptr;

  ~KeptBook() { delete book; }
};

namespace {

// Every kept book of the process, at most a few. The plug-in handles one
// mail at a time on the host's thread, so one list serves. A book a mail
// still uses is freed by that mail when it is no longer listed. Freed at
// unload by the destructor, which only frees memory.
constexpr int kKeptBooksMost = 8;

struct KeptBooks {
  KeptBook* books[kKeptBooksMost] = {};
  unsigned long long clock = 0;

  ~KeptBooks() { Clear(); }

  // The kept copy of the file whose stamp is `stamp`: the one of the same
  // file (volume and index), else, for a stamp that names no file or a
  // file not kept, the one read under the same full path (a file saved
  // by rename there since, or one whose identity is not known). Null when
  // neither is kept.
  KeptBook* Find(const FileStamp& stamp, const char* path) {
    KeptBook* samePath = nullptr;
    for (KeptBook* k : books) {
      if (k == nullptr) continue;
      if (k->stamp.SameFile(stamp)) return k;
      if (samePath == nullptr && std::strcmp(k->path.get(), path) == 0) samePath = k;
    }
    return samePath;
  }
  // The kept copy read under the full path `path`, null when none.
  KeptBook* FindPath(const char* path) {
    for (KeptBook* k : books)
      if (k != nullptr && std::strcmp(k->path.get(), path) == 0) return k;
    return nullptr;
  }
  void Drop(KeptBook* gone) {
    for (KeptBook*& k : books)
      if (k == gone) k = nullptr;
    gone->listed = false;
    if (gone->users == 0) delete gone;
  }
  void Clear() {
    for (KeptBook* k : books)
      if (k != nullptr) Drop(k);
  }
  std::size_t Bytes() const {
    std::size_t n = 0;
    for (const KeptBook* k : books)
      if (k != nullptr) n += k->book->Length();
    return n;
  }
  std::size_t Count() const {
    std::size_t n = 0;
    for (const KeptBook* k : books) n += k != nullptr ? 1 : 0;
    return n;
  }
  // Drops the least recently used books until `more` bytes fit the bound
  // and a slot is free; a book a mail uses now stays.
  bool MakeRoom(std::size_t more) {
    for (;;) {
      const bool fits = Bytes() + more <= kKeptBooksBound;
      bool slot = false;
      for (KeptBook* k : books) slot = slot || k == nullptr;
      if (fits && slot) return true;
      KeptBook* oldest = nullptr;
      for (KeptBook* k : books)
        if (k != nullptr && k->users == 0 && (oldest == nullptr || k->used < oldest->used))
          oldest = k;
      if (oldest == nullptr) return false;
      Drop(oldest);
    }
  }
  void Add(KeptBook* k) {
    for (KeptBook*& slot : books)
      if (slot == nullptr) {
        slot = k;
        return;
      }
  }
};

KeptBooks kept;

}  // namespace

std::size_t KeptBookCount() { return kept.Count(); }
std::size_t KeptBookBytes() { return kept.Bytes(); }
void ForgetKeptBooks() { kept.Clear(); }

MailBooks::~MailBooks() {
  for (int role = 0; role < kRoles; ++role) LetGo(static_cast<Role>(role));
}

// Lets go of the book of `role` that this mail uses, so that the next
// Book() looks at the file again: its own read is freed, and a kept book
// no longer listed is freed by its last user.
void MailBooks::LetGo(Role role) {
  delete own_[role];
  own_[role] = nullptr;
  KeptBook* k = kept_[role];
  if (k != nullptr && --k->users == 0 && !k->listed) delete k;
  kept_[role] = nullptr;
  book_[role] = nullptr;
  looked_[role] = false;
}

// The book of `role` for this mail, looked at the first time only: the
// kept copy of that file (whichever role or path it was read under) while
// its stamp is the one it was read with, else the file read again (and
// kept when it fits the bound); one read for this mail alone when it
// cannot be kept. A kept book whose stamp can be had but that cannot be
// read now (another program holds it for a moment) gives its kept copy:
// it is the same book, and the next mail tries again. Null only when no
// memory for it can be had.
BookFile* MailBooks::Book(Role role, const char* path) {
  if (looked_[role]) return book_[role];
  looked_[role] = true;
  auto alone = [&](BookFile* read) -> BookFile* {
    own_[role] = read != nullptr ? read : new (std::nothrow) BookFile;
    if (own_[role] == nullptr) return book_[role] = nullptr;
    own_[role]->Lines(path);  // a book read already is not read again
    return book_[role] = own_[role];
  };
  if (path[0] == '\0') return alone(nullptr);
  // Without a full path or a stamp the book is read as it always was (a
  // book that is not there then simply cannot be opened).
  OwnedBytes full(static_cast<char*>(std::malloc(kLongPathSize)));
  const std::size_t n = full != nullptr ? FullPathOf(path, full.get(), kLongPathSize) : 0;
  FileStamp stamp;
  if (n == 0 || StampOfFile(path, &stamp) == 0 || stamp.size > kKeptBooksBound) {
    // Gone (or past the bound): what was kept under this path goes too.
    KeptBook* gone = n > 0 ? kept.FindPath(full.get()) : nullptr;
    if (gone != nullptr) kept.Drop(gone);
    return alone(nullptr);
  }
  KeptBook* k = kept.Find(stamp, full.get());
  auto use = [&](KeptBook* chosen) -> BookFile* {
    chosen->used = kept.clock;
    ++chosen->users;
    kept_[role] = chosen;
    return book_[role] = chosen->book;
  };
  ++kept.clock;
  if (k != nullptr && kept_[role == kHost ? kPlugin : kHost] == k) return use(k);
  if (k != nullptr && !k->stale && k->stamp == stamp) return use(k);
  KeptBook* fresh = new (std::nothrow) KeptBook;
  if (fresh == nullptr || (fresh->path = CopyBytes(full.get(), n)) == nullptr ||
      (fresh->book = new (std::nothrow) BookFile) == nullptr) {
    delete fresh;
    return alone(nullptr);
  }
  full.reset();
  fresh->stamp = stamp;
  fresh->used = kept.clock;
  // The stamp was taken before the read: a change made while it reads
  // shows as a new stamp at the next mail.
  const bool read = fresh->book->Lines(path) != nullptr;
  if (!read && k != nullptr && !fresh->book->noMemory()) {
    delete fresh;
    return use(k);  // held for a moment: the book as it was kept
  }
  if (k != nullptr) kept.Drop(k);
  if (!read || fresh->book->Length() > kKeptBooksBound ||
      !kept.MakeRoom(fresh->book->Length())) {
    // Not kept: this mail uses what was read, later mails read it again.
    BookFile* mine = fresh->book;
    fresh->book = nullptr;
    delete fresh;
    return alone(mine);
  }
  ++fresh->users;
  kept.Add(fresh);
  kept_[role] = fresh;
  return book_[role] = fresh->book;
}

int MailBooks::FindInHostBook(const char* address, char* name, int* inGroup) {
  int flagOfThisCall = 0;
  if (inGroup == nullptr) inGroup = &flagOfThisCall;
  BookFile* book = Book(kHost, settings_.hostBookPath);
  if (book == nullptr) return -1;
  if (book->Lines(settings_.hostBookPath) == nullptr) return book->noMemory() ? -1 : 0;
  const int groupBefore = *inGroup;
  const int found = LookUpBook(settings_, *book, address, name, inGroup);
  if (found != 0) return found;
  // Not there as the mail writes it: the aliased form, looked up as if it
  // had been asked first. Not found either, it leaves what the first look
  // left (both scanned the whole book from the same state).
  const std::size_t n = std::strlen(address);
  if (n >= kAddressSize) return 0;  // a copy would cut it
  char aliased[kAddressSize];
  std::memcpy(aliased, address, n + 1);
  if (ApplyDomainAlias(aliased, settings_.aliases) == 0 || std::strcmp(aliased, address) == 0)
    return 0;
  *inGroup = groupBefore;
  return LookUpBook(settings_, *book, aliased, name, inGroup);
}

void MailBooks::AddToAddressBook(int checkHostBook, const char* name,
                                 const char* address) {
  if (!settings_.keepOwnBook || settings_.ownBookPath[0] == '\0') return;
  char stored[kAddressSize];
  CopyName(stored, address, std::strlen(address));
  ApplyDomainAlias(stored, settings_.aliases);

  if (checkHostBook != 0) {
    BookFile* hostBook = Book(kHost, settings_.hostBookPath);
    const BookLines* host =
        hostBook != nullptr ? hostBook->Lines(settings_.hostBookPath) : nullptr;
    if (host == nullptr || Holds(*host, stored, Holding::kHostBook) != 0)
      return;  // held there, or the host book cannot be read
  }
  // The plug-in book is looked at, and the entry written, in the
  // appenders' turn, which every client of this plug-in sharing the book
  // takes: what another one appended a moment ago is seen, and two never
  // write at once. One that cannot have the turn writes nothing; the
  // sender is added with a later mail.
  struct Turn {
    MailBooks& books;
    const char* name;
    const char* stored;
    BookFile* book = nullptr;
    FileStamp stamp;  // the kept book's, as it was looked at in the turn
    OwnedBytes entry;
    std::size_t n = 0;
  } turn{*this, name, stored, nullptr, {}, nullptr, 0};
  auto choose = [](void* context, std::size_t* n_r) -> const char* {
    Turn& t = *static_cast<Turn*>(context);
    *n_r = 0;
    MailBooks& books = t.books;
    const char* path = books.settings_.ownBookPath;
    // The book as the file is now: the kept copy while the file's stamp is
    // the kept one, else the file read again.
    books.LetGo(kPlugin);
    BookFile* book = books.Book(kPlugin, path);
    if (book == nullptr) return nullptr;
    // The file is there (the turn made it when it was not); one that
    // cannot be read or held may hold the address already.
    const BookLines* own = book->Lines(path);
    if (own == nullptr || Holds(*own, t.stored, Holding::kPluginBook) == 1) return nullptr;
    t.entry = EntryBytes(books.settings_, t.name, t.stored, !book->EndsInLineEnd(), &t.n);
    if (t.entry == nullptr) return nullptr;
    t.book = book;
    if (books.kept_[kPlugin] != nullptr) t.stamp = books.kept_[kPlugin]->stamp;
    *n_r = t.n;
    return t.entry.get();
  };
  if (AppendInTurn(settings_.ownBookPath, choose, &turn) != AppendEnd::kWritten) return;
  // The copy in memory takes the entry as the file did. A kept book's
  // stamp becomes the file's after the append when the file grew by just
  // that (no other write came between the turn's end and the query), so
  // the next mail does not read the book again; otherwise it does.
  turn.book->Append(turn.entry.get(), turn.n);
  KeptBook* k = kept_[kPlugin];
  if (k == nullptr) return;
  FileStamp after;
  if (StampOfFile(settings_.ownBookPath, &after) == 1 &&
      after.size == turn.stamp.size + turn.n && turn.book->Length() == after.size) {
    k->stamp = after;
  } else {
    k->stale = true;
  }
}

int FindInHostBook(const AddressSettings& settings, const char* address,
                   char* name, int* inGroup) {
  MailBooks books(settings);
  return books.FindInHostBook(address, name, inGroup);
}

void AddToAddressBook(const AddressSettings& settings, int checkHostBook,
                      const char* name, const char* address) {
  MailBooks books(settings);
  books.AddToAddressBook(checkHostBook, name, address);
}

void NameFromLocalPart(const char* address, int expand, char* out) {
  std::size_t n = 0;
  for (; n < kNameSize - 1 && address[n] != '\0' && address[n] != '@'; ++n)
    out[n] = UpperAscii(address[n]);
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
      out[i] = LowerAscii(out[i]);
    }
  }
}

}  // namespace vmrn
