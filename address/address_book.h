// The two address books of the address rewriting: the AL-Mail32 book (the
// host's file "address", read only) gives display names for addresses, and
// the plug-in's own book (the BOOKFILE setting) collects the senders that
// neither book holds yet. Both are read and appended with our line I/O, so
// an entry written with "\n" lands as CR LF on disk.
#pragma once

#include <cstddef>

#include "address/address_settings.h"
#include "platform/growing_buffer.h"

namespace vmrn {

// What a line of the AL-Mail32 book is, by its words (runs of bytes between
// blanks and line ends): a group start when its first word is "Group", a
// group end when its first two words are "End" and "group" (or "Group"),
// else an entry when it holds a ":", else nothing. Byte for byte.
enum class LineKind { kGroupStart, kGroupEnd, kEntry, kOther };

// A stretch of a book line that a scan may write as the name.
struct NameSpan {
  const char* text = nullptr;
  std::size_t length = 0;
};

struct BookLine {
  std::size_t at = 0;       // where its text begins in BookLines::text
  LineKind kind = LineKind::kOther;
  NameSpan name;            // a group's name, or an entry's
  bool asciiName = false;   // an entry's name begins with an ASCII byte
  std::size_t address = 0;  // an entry's address, in BookLines::text
};

// No last line without a line end (BookLines::openEnd).
constexpr std::size_t kNoOpenEnd = static_cast<std::size_t>(-1);

struct BookLines {
  char* text = nullptr;  // the lines, each NUL-terminated
  BookLine* lines = nullptr;
  std::size_t count = 0;
  // Where the terminator of a last line that has no line end stands in
  // `text` (the end of the book ends an address there as a line end
  // does); kNoOpenEnd when the book ends with a line end.
  std::size_t openEnd = kNoOpenEnd;
};

class BookIndex;
struct KeptBook;

// A book file read once into memory. Its lines are those our line reader
// gives for the file; what the plug-in appends is appended here too, as
// it went to the file, so the lines stay those of the file.
class BookFile {
 public:
  BookFile();
  ~BookFile();
  BookFile(const BookFile&) = delete;
  BookFile& operator=(const BookFile&) = delete;

  // The lines of the book at `path`, read the first time only; null when
  // it cannot be read, or memory for it cannot be had (then noMemory()).
  const BookLines* Lines(const char* path);
  // True when the last Lines() was null for want of memory: the book is
  // there, but what it holds is not known.
  bool noMemory() const { return noMemory_; }
  // The n bytes just appended to the file, as they went there. A book
  // whose lines were never asked for is left to be read with them in it.
  void Append(const char* bytes, std::size_t n);
  // True when the bytes end in a line feed, or there are none: an entry
  // appended after them starts a line of its own.
  bool EndsInLineEnd() const;
  // The bytes in memory: the file's as read, and what was appended since.
  std::size_t Length() const { return bytes_.size(); }
  // The index of the lines for lookups, made the first time it is asked
  // for after the lines were (re)made; null when memory for it cannot be
  // had. Only for a book whose Lines() were had.
  const BookIndex* Index();

 private:
  bool Read(const char* path);
  bool Split();

  bool read_ = false, present_ = false, stale_ = true, noMemory_ = false;
  GrowingBuffer<char> bytes_{4096};  // the file's bytes, and appended ones
  BookLines lines_;
  BookIndex* index_ = nullptr;
};

// The two books as one mail uses them. Each is looked at once per mail,
// the first time a lookup needs it: a book kept in memory from an earlier
// mail (see KeptBooks in the .cpp) is used as it is while its file's stamp
// (platform/files.h: which file, size, last-write and change time) stays
// the one it was read with, else it is read again; a book that cannot be
// kept is read for the mail alone. One file is kept once, whatever role or
// spelling of its path names it. Lookups give exactly what reading the
// files for each gives; a kept book that another program holds for a
// moment gives what it held when it was kept.
class MailBooks {
 public:
  // The settings are the caller's and outlive this object.
  explicit MailBooks(const AddressSettings& settings) : settings_(settings) {}
  ~MailBooks();
  MailBooks(const MailBooks&) = delete;
  MailBooks& operator=(const MailBooks&) = delete;

  // As FindInHostBook below, with this object's settings.
  int FindInHostBook(const char* address, char* name, int* inGroup);
  // As AddToAddressBook below, with this object's settings.
  void AddToAddressBook(int checkHostBook, const char* name, const char* address);

  enum Role { kHost, kPlugin, kRoles };

 private:
  BookFile* Book(Role role, const char* path);
  void LetGo(Role role);

  const AddressSettings& settings_;

  bool looked_[kRoles] = {false, false};
  BookFile* book_[kRoles] = {nullptr, nullptr};  // the book in use
  BookFile* own_[kRoles] = {nullptr, nullptr};   // read for this mail alone
  KeptBook* kept_[kRoles] = {nullptr, nullptr};  // kept, taken by this mail
};

// The lookup of FindInHostBook over the lines of a book in memory, with the
// TREE and EXP settings (groupNames, namesFromAddress): `ScanBook` line by line, `LookUpBook` through the
// book's index (falling back to the scan for an address the index cannot
// answer, or when there is no index). Both give the same return, the same
// name[] bytes and the same *inGroup.
int ScanBook(const AddressSettings& settings, const BookLines& book, const char* address,
             char* name, int* inGroup);
int LookUpBook(const AddressSettings& settings, BookFile& book, const char* address,
               char* name, int* inGroup);

// The books kept across mails, for tests: how many there are, and the
// bytes of book files they hold in all (at most kKeptBooksBound; a book
// larger than that is read per mail). ForgetKeptBooks frees them.
constexpr std::size_t kKeptBooksBound = 16u << 20;
std::size_t KeptBookCount();
std::size_t KeptBookBytes();
void ForgetKeptBooks();

// Looks `address` up in the AL-Mail32 address book (settings.hostBookPath),
// line by line, with the TREE and EXP settings; when no entry holds it as
// it is written and the CONVERT table (settings.aliases) gives its domain
// an alias, the aliased form is looked up the same way, from the group
// state the call began with. Returns 1
// when an entry matches, its display name then in name[4096] with trailing
// whitespace cut: the first entry whose address equals `address` (A-Z
// without regard to case) up to ">", a blank, CR, LF or the end of the
// book; else, with EXP on, the last entry that passes the domain-word
// variant test. With TREE, an entry inside a group whose name begins with
// an ASCII byte is named by the group start line (one this scan has read;
// else by its own name), any other entry by its own name. Returns 0 when
// nothing matches or the book cannot be opened; name[] then holds whatever
// the scan wrote last. Returns -1 when memory to hold the book cannot be
// had: the book may hold a name, so the caller must not take another. *inGroup is the caller's in-group flag: group start
// lines set it, group end lines clear it, and it is left as the book leaves
// it for the next scan (null: a flag of this call only). Lines longer than
// 4095 bytes are handled piece by piece, each piece as a line.
int FindInHostBook(const AddressSettings& settings, const char* address,
                   char* name, int* inGroup);

// Appends the sender `name` <`address`> to the plug-in address book when
// BOOK is on and BOOKFILE names a file (keepOwnBook, ownBookPath). The
// address is stored in its domain-aliased form (settings.aliases); nothing is written when the plug-in book already
// holds "<stored address>" (any case), nor, with checkHostBook non-zero,
// when the AL-Mail32 book holds the stored address between a blank or "<"
// and a blank, ">" or line feed, or cannot be opened; nor when either book
// it looks in cannot be held for want of memory (it may hold the address). The entry is
// "name: <address>", or with EXP "name: \"Local.Part\" <address>", and is
// written whole whatever its length (or not at all when memory for it
// cannot be had). Both texts are the caller's and are only read.
void AddToAddressBook(const AddressSettings& settings, int checkHostBook,
                      const char* name, const char* address);

// Writes into out[4096] the part of `address` before its first "@" (all of
// it without one) with a-z made capitals. With `expand` non-zero the name is
// then gone through from its second byte: ".", "-" and "_" become "." and
// the byte right after such a separator stays as it is; every other byte
// gets A-Z made small. So taro_yamada becomes Taro.Yamada. Only ASCII
// letters change case. A local part longer than 4095 bytes is cut there.
void NameFromLocalPart(const char* address, int expand, char* out);

}  // namespace vmrn
