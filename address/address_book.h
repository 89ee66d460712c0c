// The two address books of the address rewriting: the AL-Mail32 book (the
// host's file "address", read only) gives display names for addresses, and
// the plug-in's own book (the BOOKFILE setting) collects the senders that
// neither book holds yet. Both are read and appended with our line I/O, so
// an entry written with "\n" lands as CR LF on disk.
#pragma once

#include <cstddef>

namespace vmrn {

// What a line of the AL-Mail32 book is: the first test that holds decides,
// each byte for byte anywhere in the line.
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

struct BookLines {
  char* text = nullptr;  // the lines, each NUL-terminated
  BookLine* lines = nullptr;
  std::size_t count = 0;
};

// A book file read once into memory. Its lines are those our line reader
// gives for the file; what the plug-in appends is appended here too, as
// it went to the file, so the lines stay those of the file.
class BookFile {
 public:
  BookFile() = default;
  ~BookFile();
  BookFile(const BookFile&) = delete;
  BookFile& operator=(const BookFile&) = delete;

  // The lines of the book at `path`, read the first time only; null when
  // it cannot be read (or memory for it cannot be had).
  const BookLines* Lines(const char* path);
  // Text of n bytes just appended to the file (LF for its line ends).
  void Append(const char* text, std::size_t n);

 private:
  bool Read(const char* path);
  bool Add(const char* bytes, std::size_t n);
  bool Split();

  bool read_ = false, present_ = false, stale_ = true;
  char* bytes_ = nullptr;
  std::size_t length_ = 0, capacity_ = 0;
  BookLines lines_;
};

// The two books as one mail uses them: each read at most once, the first
// time a lookup needs it, and looked up in memory after that; one object
// per mail. Lookups give exactly what reading the files for each gives.
class MailBooks {
 public:
  MailBooks() = default;
  ~MailBooks();
  MailBooks(const MailBooks&) = delete;
  MailBooks& operator=(const MailBooks&) = delete;

  // As FindInHostBook below.
  int FindInHostBook(const char* address, char* name, int* inGroup);
  // As AddToAddressBook below.
  void AddToAddressBook(int checkHostBook, const char* name, const char* address);

 private:
  BookFile host_, plugin_;
};

// Looks `address` up in the AL-Mail32 address book (PluginSettings
// .addressBookPath), line by line, with the TREE and EXP settings. Returns 1
// when an entry matches, its display name then in name[4096] with trailing
// whitespace cut: the first entry whose address equals `address` (A-Z
// without regard to case) up to ">", a blank, CR or LF; else, with EXP on,
// the last entry that passes the domain-word variant test. Returns 0 when
// nothing matches or the book cannot be opened; name[] then holds whatever
// the scan wrote last. *inGroup is the caller's in-group flag: group start
// lines set it, group end lines clear it, and it is left as the book leaves
// it for the next scan (null: a flag of this call only). Lines longer than
// 4095 bytes are handled piece by piece, each piece as a line.
int FindInHostBook(const char* address, char* name, int* inGroup);

// Appends the sender `name` <`address`> to the plug-in address book when
// BOOK is on and BOOKFILE names a file. The address is stored in its
// domain-aliased form; nothing is written when the plug-in book already
// holds "<stored address>" (any case), nor, with checkHostBook non-zero,
// when the AL-Mail32 book holds the stored address between a blank or "<"
// and a blank, ">" or line feed, or cannot be opened. The entry is
// "name: <address>", or with EXP "name: \"Local.Part\" <address>", and is
// written whole whatever its length (or not at all when memory for it
// cannot be had). Both texts are the caller's and are only read.
void AddToAddressBook(int checkHostBook, const char* name, const char* address);

// Writes into out[4096] the part of `address` before its first "@" (all of
// it without one) with a-z made capitals. With `expand` non-zero the name is
// then gone through from its second byte: ".", "-" and "_" become "." and
// the byte right after such a separator stays as it is; every other byte
// gets A-Z made small. So taro_yamada becomes Taro.Yamada. Only ASCII
// letters change case. A local part longer than 4095 bytes is cut there.
void NameFromLocalPart(const char* address, int expand, char* out);

}  // namespace vmrn
