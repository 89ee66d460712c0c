#include "address/address_book.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "address/book_index.h"
#include "address/book_spans.h"
#include "address/domain_alias.h"
#include "platform/files.h"
#include "platform/owned.h"
#include "text/ascii.h"
#include "text/header_text.h"

namespace vmrn {

namespace {

// The caller's name buffer.
constexpr std::size_t kNameSize = 4096;

// What a line of the plug-in book is tested for: the first
// case-insensitive occurrence of the address in the line (one at the very
// start of a line has nothing before it and does not count) stands in
// angle brackets.
struct AngleTest {
  const char* address;
  std::size_t length;
};
bool HoldsInAngles(const char* line, void* context) {
  const AngleTest& t = *static_cast<const AngleTest*>(context);
  const char* hit = FindNoCase(line, t.address);
  return hit != nullptr && hit != line && hit[-1] == '<' && hit[t.length] == '>';
}

// True when a line of the plug-in book holds "<address>" as HoldsInAngles
// tests it. Only the lines that hold such a span are tested (all of them,
// when memory for their index cannot be had).
bool PluginBookHolds(BookFile& book, const char* address) {
  AngleTest test{address, std::strlen(address)};
  if (test.length == 0) return false;  // found at each line's start
  if (std::strchr(address, '>') == nullptr) {
    if (const SpanIndex* spans = book.Spans())
      return spans->AnyLineWith(book, address, HoldsInAngles, &test);
  }
  for (LineAt at = book.First(); at != kNoLine; at = book.Next(at))
    if (HoldsInAngles(book.Text(at), &test)) return true;
  return false;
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
    return expand ? std::snprintf(out, size, "%s: \"%s\" <%s>\n", name, quoted, stored)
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

// `address` in its aliased form into aliased[kAddressSize]; false when the
// table gives it none (or a copy would cut it).
bool AliasedForm(const char* address, const AddressSettings& settings, char* aliased) {
  const std::size_t n = std::strlen(address);
  if (n >= kAddressSize) return false;
  std::memcpy(aliased, address, n + 1);
  return ApplyDomainAlias(aliased, settings.aliases) && std::strcmp(aliased, address) != 0;
}

}  // namespace

// The host book for this mail, loaded; null when it cannot be read (then
// noMemory tells why, through *noMemory_r).
BookFile* MailBooks::HostBook(bool* noMemory_r) {
  BookFile* book = host_.Take(settings_.hostBookPath, &plugin_);
  *noMemory_r = book == nullptr;
  if (book == nullptr || book->Load(settings_.hostBookPath)) return book;
  *noMemory_r = book->noMemory();
  return nullptr;
}

int MailBooks::FindInHostBook(const char* address, char* name, int* inGroup) {
  int flagOfThisCall = 0;
  if (inGroup == nullptr) inGroup = &flagOfThisCall;
  bool noMemory = false;
  BookFile* book = HostBook(&noMemory);
  if (book == nullptr) return noMemory ? -1 : 0;
  const int groupBefore = *inGroup;
  const int found = LookUpBook(settings_, *book, address, name, inGroup);
  if (found != 0) return found;
  // Not there as the mail writes it: the aliased form, looked up as if it
  // had been asked first. Not found either, it leaves what the first look
  // left (both scanned the whole book from the same state).
  char aliased[kAddressSize];
  if (!AliasedForm(address, settings_, aliased)) return 0;
  *inGroup = groupBefore;
  return LookUpBook(settings_, *book, aliased, name, inGroup);
}

// What the appenders' turn works with: the entry to add, and what the
// plug-in book was when it was looked at in the turn.
struct MailBooks::Turn {
  MailBooks& books;
  const char* name;
  const char* stored;
  BookFile* book = nullptr;
  FileStamp before;  // the kept book's stamp, as it was looked at in the turn
  OwnedBytes entry;
  std::size_t n = 0;
};

// In the turn: the plug-in book as the file is now (the kept copy while
// the file's stamp is the kept one, else the file read again), and the
// entry when the book does not hold the address yet.
const char* MailBooks::ChooseEntry(void* context, std::size_t* n_r) {
  Turn& t = *static_cast<Turn*>(context);
  *n_r = 0;
  MailBooks& books = t.books;
  const char* path = books.settings_.ownBookPath;
  books.plugin_.LetGo();
  BookFile* book = books.plugin_.Take(path, &books.host_);
  // The file is there (the turn made it when it was not); one that cannot
  // be read or held may hold the address already.
  if (book == nullptr || !book->Load(path) || PluginBookHolds(*book, t.stored))
    return nullptr;
  t.entry = EntryBytes(books.settings_, t.name, t.stored, !book->EndsInLineEnd(), &t.n);
  if (t.entry == nullptr) return nullptr;
  t.book = book;
  t.before = books.plugin_.KeptStamp();
  *n_r = t.n;
  return t.entry.get();
}

void MailBooks::AddToAddressBook(int checkHostBook, const char* name, const char* address) {
  if (!settings_.keepOwnBook || settings_.ownBookPath[0] == '\0') return;
  char stored[kAddressSize];
  CopyName(stored, address, std::strlen(address));
  ApplyDomainAlias(stored, settings_.aliases);
  if (checkHostBook != 0) {
    // Held there as the mail writes it, or as it is stored; or the host
    // book cannot be read.
    bool noMemory = false;
    BookFile* host = HostBook(&noMemory);
    if (host == nullptr || HoldsAddress(*host, address) || HoldsAddress(*host, stored))
      return;
  }
  Turn turn{*this, name, stored, nullptr, FileStamp{}, nullptr, 0};
  if (AppendInTurn(settings_.ownBookPath, ChooseEntry, &turn) != AppendEnd::kWritten) return;
  // The copy in memory takes the entry as the file did, and a kept copy
  // the file's new stamp when nothing else came between.
  turn.book->Append(turn.entry.get(), turn.n);
  plugin_.AppendedOwn(settings_.ownBookPath, turn.before, turn.n);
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
