// The two address books of the address rewriting: the AL-Mail32 book (the
// host's file "address", read only) gives display names for addresses, and
// the plug-in's own book (the BOOKFILE setting) collects the senders that
// neither book holds yet. Both are read with our line I/O and held in
// memory (address/book_file.h), kept across mails while their files stay
// as they were (address/kept_books.h); an entry is appended as one line
// with CR LF, in the turn that every appender of the plug-in takes.
#pragma once

#include <cstddef>

#include "address/address_settings.h"
#include "address/kept_books.h"

namespace vmrn {

// The two books as one mail uses them. Each is looked at once per mail,
// the first time a lookup needs it (HeldBook::Take): the kept copy while
// its file is unchanged, else the file read again. Lookups give exactly
// what reading the files for each gives; a kept book that another program
// holds for a moment gives what it held when it was kept.
class MailBooks {
 public:
  // The settings are the caller's and outlive this object.
  explicit MailBooks(const AddressSettings& settings) : settings_(settings) {}
  MailBooks(const MailBooks&) = delete;
  MailBooks& operator=(const MailBooks&) = delete;

  // Looks `address` up in the AL-Mail32 address book (settings.hostBookPath)
  // with the TREE and EXP settings (groupNames, namesFromAddress); when no
  // entry holds it as it is written and the CONVERT table (settings.aliases)
  // gives its domain an alias, the aliased form is looked up the same way,
  // from the group state the call began with (the alias's first matching
  // entry, no chaining). Returns 1 when an entry matches, its display name
  // then in name[4096] with trailing whitespace cut: the first entry whose
  // address equals the one looked for (A-Z without regard to case) up to
  // ">", a blank, CR, LF or the end of the book; else, with EXP on, the
  // last entry that passes the domain-word variant test. With TREE, an
  // entry inside a group whose name begins with an ASCII byte is named by
  // the group start line (one this scan has read; else by its own name),
  // any other entry by its own name. Returns 0 when nothing matches or the
  // book cannot be opened; name[] then holds whatever the scan wrote last.
  // Returns -1 when memory to hold the book cannot be had: the book may
  // hold a name, so the caller must not take another. *inGroup is the
  // caller's in-group flag: group start lines set it, group end lines
  // clear it, and it is left as the book leaves it for the next scan
  // (null: a flag of this call only). Lines longer than 4095 bytes are
  // handled piece by piece, each piece as a line. `address` is only read.
  int FindInHostBook(const char* address, char* name, int* inGroup);

  // Appends the sender `name` <`address`> to the plug-in address book when
  // BOOK is on and BOOKFILE names a file (keepOwnBook, ownBookPath). The
  // address is stored in its domain-aliased form (settings.aliases).
  // Nothing is written when the plug-in book already holds "<stored
  // address>" (any case), nor, with checkHostBook non-zero, when the
  // AL-Mail32 book holds the address as written or in its aliased form
  // after a blank or "<" and before ">", a blank, CR, LF or the end of the
  // book, or cannot be opened; nor when either book it looks in cannot be
  // held for want of memory (it may hold the address). The plug-in book is
  // looked at and written in the appenders' turn (platform/files.h), on
  // the file as it is then; one that cannot have the turn within about a
  // second writes nothing (a later mail adds the sender). The entry is
  // "name: <address>", or with EXP "name: \"Local.Part\" <address>", one
  // line with CR LF (after a CR LF of its own when the book does not end
  // in a line end), written whole whatever its length (or not at all when
  // memory for it cannot be had). Both texts are the caller's and are only
  // read.
  void AddToAddressBook(int checkHostBook, const char* name, const char* address);

 private:
  struct Turn;
  BookFile* HostBook(bool* noMemory_r);
  static const char* ChooseEntry(void* context, std::size_t* n_r);

  const AddressSettings& settings_;
  HeldBook host_, plugin_;
};

// Writes into out[4096] the part of `address` before its first "@" (all of
// it without one) with a-z made capitals. With `expand` non-zero the name is
// then gone through from its second byte: ".", "-" and "_" become "." and
// the byte right after such a separator stays as it is; every other byte
// gets A-Z made small. So taro_yamada becomes Taro.Yamada. Only ASCII
// letters change case. A local part longer than 4095 bytes is cut there.
void NameFromLocalPart(const char* address, int expand, char* out);

}  // namespace vmrn
