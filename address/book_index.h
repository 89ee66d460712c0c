// The lookup of an address in the AL-Mail32 book held in memory: the scan
// that goes through the lines as the host's book format reads, and the
// index that gives the scan's answer without going through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "address/address_settings.h"
#include "address/book_file.h"

namespace vmrn {

// What a line of the AL-Mail32 book is, by its words (runs of bytes between
// blanks and line ends): a group start when its first word is "Group", a
// group end when its first two words are "End" and "group" (or "Group"),
// else an entry when it holds a ":", else nothing. Byte for byte.
enum class LineKind { kGroupStart, kGroupEnd, kEntry, kOther };

// The kind of the NUL-terminated line `line`.
LineKind KindOf(const char* line);

// Copies n bytes of `text` (cut to 4095) into out[4096] and terminates it.
void CopyName(char* out, const char* text, std::size_t n);

// Both look `address` up in `book` with the TREE and EXP settings
// (groupNames, namesFromAddress) as MailBooks::FindInHostBook describes
// (one look, the address as given): `ScanBook` line by line, `LookUpBook`
// through the book's index (falling back to the scan for an address the
// index cannot answer, or when memory for the index cannot be had). Both
// give the same return, the same name[] bytes and the same *inGroup
// (never null here). Only for a book whose Load() was true.
int ScanBook(const AddressSettings& settings, const BookFile& book, const char* address,
             char* name, int* inGroup);
int LookUpBook(const AddressSettings& settings, BookFile& book, const char* address,
               char* name, int* inGroup);

// Both say whether `book` holds `address` as the check before an append
// to the plug-in book asks it: a line holds it when the first occurrence
// of `address` in the line (A-Z without regard to case; one at the line's
// very start does not count) has a blank or "<" before it and ">", a
// blank, CR, LF or the end of the book after it. `ScanForAddress` tests
// line by line; `HoldsAddress` tests only the lines the index names (the
// scan for an address that holds a byte that bounds it, begins with "<"
// or has no "@", or when memory for the index cannot be had). Both give
// the same answer; an empty address is held nowhere. Only for a book
// whose Load() was true.
bool ScanForAddress(const BookFile& book, const char* address);
bool HoldsAddress(BookFile& book, const char* address);

// What the scan comes to at each entry, kept in four fixed numbers an
// entry (16 bytes): where the entry's line is, the group line that stands
// last before it, and the entry's place among all entries ordered by a
// hash of its address and by a hash of its local part. The scan stops at
// the first entry whose address matches exactly, so what stands there is
// its answer; the EXP variant test needs only the entries whose local
// part equals the address's. For the check before an append, the index
// also holds, one number each, the words of the lines that the entries'
// addresses do not cover: each stretch with an "@" that follows a blank
// or "<" (not itself a "<") up to ">", a blank or a line end, other than
// where an entry line's address begins (an address in a name, a second
// one on a line, one on a group line or a comment); a book of plain
// entries has none, and other lines cost nothing. Lines added after the
// index was made are looked through one by one, up to a few hundred
// entries or words, and then ordered with the others.
class BookIndex {
 public:
  // The index of `book`'s lines; null when memory for it cannot be had.
  static std::unique_ptr<BookIndex> Make(const BookFile& book);
  ~BookIndex();
  BookIndex(const BookIndex&) = delete;
  BookIndex& operator=(const BookIndex&) = delete;

  // Takes in the line at `at`, just added to the end of `book`. False when
  // memory for it cannot be had: the index is then of no use.
  bool Add(const BookFile& book, LineAt at);
  // The scan's answer for an address that holds no byte that ends an
  // entry's address (">", a blank, CR, LF), as ScanBook gives it.
  int LookUp(const AddressSettings& settings, const BookFile& book, const char* address,
             char* name, int* inGroup) const;
  // True when test(line, context) is true for a line of `book` whose
  // entry address or one of whose other words (above) is `address` (A-Z
  // without regard to case); each such line is tested, in no set order,
  // until one passes. `address` holds an "@" and no ">", blank, CR or LF,
  // and does not begin with "<".
  bool AnyLineWith(const BookFile& book, const char* address,
                   bool (*test)(const char* line, void* context), void* context) const;
  // The bytes the index holds.
  std::size_t HeldBytes() const;

 private:
  BookIndex() = default;
  bool Take(const BookFile& book, LineAt at);
  bool TakeWords(const BookFile& book, LineAt at, LineKind kind);
  bool Order(const BookFile& book);
  std::uint32_t FirstExact(const BookFile& book, const char* address) const;
  std::uint32_t LastVariant(const BookFile& book, const char* address) const;

  std::uint32_t* entryAt_ = nullptr;  // per entry: its line
  std::uint32_t* groupAt_ = nullptr;  // per entry: the group line last before it
  std::size_t entries_ = 0, room_ = 0;
  std::uint32_t* exact_ = nullptr;  // entries by the hash of their address
  std::uint32_t* local_ = nullptr;  // entries by the hash of their local part
  std::size_t exactCount_ = 0, localCount_ = 0;
  std::size_t ordered_ = 0;  // entries [0, ordered_) are in exact_ and local_
  std::uint32_t* words_ = nullptr;  // the other words: where each begins
  std::size_t wordCount_ = 0, wordRoom_ = 0;
  std::size_t wordsOrdered_ = 0;  // words [0, wordsOrdered_) are ordered by hash
  LineAt lastNamed_ = kNoLine;       // the last group start or entry line
  LineAt lastNamedGroup_ = kNoLine;  // the group line last before that one
  LineAt lastGroup_ = kNoLine;       // the last group line
};

}  // namespace vmrn
