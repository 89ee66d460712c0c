// The names of the files the plug-in makes beside a mail: the new file
// that takes the filters' result and is moved over the mail, and a
// filter's scratch file. Each name says which mail it was made for, so
// that a file left by a run that was stopped (a host killed while it
// wrote, a power cut) can be told from the only copy of a mail whose own
// file is gone (a power cut inside the replace, on FAT, can leave that):
//
//   GRD3F2A-0001.txt.tmp
//
// the filter's three-letter prefix ("GRD", or "GFA" for the address
// rewriting), four upper-case hexadecimal digits that make it unique, "-",
// the mail's file name and ".tmp". The prefix comes first, so our files
// stay together and recognisable in a listing of the folder.
//
// A file name may hold at most kMostNameBytes: a mail whose own name is
// longer than kMostMailNameBytes gets the start of its name instead (cut
// between characters), "~" and a check of its whole name, eight
// upper-case hexadecimal digits:
//
//   GRD3F2A-<the first 234 bytes or so of the mail's name>~1A2B3C4D.tmp
//
// The earlier naming, the prefix, four digits and ".tmp" ("GRD3F2A.tmp"),
// said nothing of the mail. Pure text work: both builds compile and test it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vmrn {

// The most bytes a file name (one part of a path) may take. Windows takes
// 255 UTF-16 units; a character of the ANSI code page is one unit and one
// or two bytes, so 255 bytes always fit.
constexpr std::size_t kMostNameBytes = 255;
// The longest mail name that a new file's name holds whole: the rest of
// the name is the prefix, the digits, "-" and ".tmp".
constexpr std::size_t kMostMailNameBytes = kMostNameBytes - 12;
// The most bytes of a longer mail name that its new file's name holds.
constexpr std::size_t kMostCutBytes = kMostNameBytes - 21;

// The length of the folder part of `path`, its last separator ("\", "/" or
// ":") included; 0 for a bare file name. A trail byte of a double-byte
// character is never taken for a separator.
std::size_t FolderLength(const char* path);

// Writes into out[size] the full name of a new file beside the mail at
// `mailPath` (in its folder, as the path gives it), made for that mail with
// the first three bytes of `prefix` and the number `unique` (its low 16
// bits). TempNameSize(mailPath) (platform/files.h) is always room enough.
// Returns the length written (terminator not counted); 0, with out empty
// when size allows, when it does not fit or the path ends in a separator
// (it names no file).
std::size_t FormatNewFileName(const char* mailPath, const char* prefix,
                              unsigned unique, char* out, std::size_t size);

// What a file name in a mail's folder is to the plug-in.
enum class NameForm {
  kNotOurs,      // any other name: never touched
  kEarlier,      // the earlier naming, which names no mail
  kForMail,      // a new file for the mail named in it
  kForLongMail,  // a new file for a mail with a long name: its start and check
};

// The mail a name of ours was made for, pointing into that name.
struct NamedMail {
  const char* name = nullptr;  // the mail's name, or (kForLongMail) its start
  std::size_t length = 0;
  uint32_t check = 0;          // kForLongMail: MailNameCheck of the whole name
};

// Reads a file name (without its folder) as FormatNewFileName makes them:
// exactly, letter case included. With kForMail and kForLongMail, *mail_r
// says which mail it was made for; it is untouched otherwise.
NameForm ReadNewFileName(const char* name, NamedMail* mail_r);

// The check of a mail's file name of n bytes that the long form carries:
// a 32-bit FNV-1a hash over the bytes with ASCII letters upper-cased (the
// file system ignores their case), trail bytes of double-byte characters
// as they are.
uint32_t MailNameCheck(const char* name, std::size_t n);

// True when the file name `name` (without its folder) is that of the mail
// that `mail` (read as kForLongMail) was made for: a name too long to be
// held whole, whose cut start is mail.name (ASCII letter case ignored) and
// whose check is mail.check.
bool IsLongMailOf(const NamedMail& mail, const char* name);

}  // namespace vmrn
