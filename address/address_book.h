// The two address books of the address rewriting: the AL-Mail32 book (the
// host's file "address", read only) gives display names for addresses, and
// the plug-in's own book (the BOOKFILE setting) collects the senders that
// neither book holds yet. Both are read and appended with our line I/O, so
// an entry written with "\n" lands as CR LF on disk.
#pragma once

namespace vmrn {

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
