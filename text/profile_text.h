// One key of an ini file ("[section]" lines, "name=value" lines) changed in
// its text, byte for byte everywhere else: the other lines, their line
// ends, comments, blank lines and other sections stay as they are. The
// system's profile writer reads the whole file into Unicode and writes every
// line back, which changes bytes nobody asked to change (a Shift-JIS
// character with two forms, ED 40 and FA 5C, comes back in the one form;
// blanks, empty lines and line ends are redone); this edit does not.
//
// Lines are found as the system's profile functions find them, so that the
// line changed is the one they read: a line ends at LF, CR LF or a lone CR;
// blanks (space, tab, vertical tab, form feed and the byte 1A) around a
// line, a name and a value do not count; a section line is a line that
// begins with "[", its name what stands before the last "]" of the line
// (found in whole Shift-JIS characters); a key line is any other line that
// is not empty, its name what stands before its first "=" (the whole line
// without one). Names are compared with the ASCII letters in either case.
// Only the first section of the name counts, and in it the first key of
// the name, as the profile functions read them; keys before the first
// section belong to none.
//
// Pure text work, tested natively.
#pragma once

#include <cstddef>

namespace vmrn {

// One key to write: its name and its value, or a null value to remove the
// key's line. A value ends at its first CR or LF: a line end in it would
// make lines of its own in the file, other keys among them.
struct ProfileKey {
  const char* name;
  const char* value;
};

// True when the text starts with a byte-order mark (UTF-16 either way,
// UTF-8): the system's profile functions read such a file as Unicode, so
// its bytes are not to be edited as ANSI text.
bool IsUnicodeProfileText(const char* text, std::size_t n);

// The most bytes EditProfileText writes for this key of `section` in a
// text of n bytes.
std::size_t ProfileEditRoom(std::size_t n, const char* section, const ProfileKey& key);

// Writes into out[size] the text in[n] with `key` written into `section`:
// - the first key line of the name in the first section of the name gets
//   the value in place of its old one (the bytes before and after the old
//   value, blanks included, stay);
// - with a null value every key line of the name in that section goes,
//   line end and all: a second line of the name would be read once the
//   first is gone;
// - a key not there goes in a line of its own after the last line of the
//   section that is not empty, a section not there at the end of the text,
//   the key's line after its "[section]" line; a line end goes first when
//   the line before has none;
// - a null value for a key that is not there changes nothing.
// Added lines end as the text's first line does (LF, CR LF or CR; CR LF in
// a text without one). `in` may be null when n is 0 (no file); it need not
// be terminated, and may hold any bytes. `section` and the key's name are
// ASCII without blanks around them. Returns true with the new length in
// *length_r; false, with out unspecified, when `size` is less than
// ProfileEditRoom.
bool EditProfileText(const char* in, std::size_t n, const char* section,
                     const ProfileKey& key, char* out, std::size_t size,
                     std::size_t* length_r);

}  // namespace vmrn
