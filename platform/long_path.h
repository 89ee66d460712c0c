// Extended-length names for the wide file functions of Windows: a name that
// begins with "\\?\" reaches the file system as it is, without the
// MAX_PATH (260 characters) limit of the ANSI functions, up to 32,767
// characters. Because the system then leaves the name alone, it must be a
// full path with every "." and ".." part resolved and only "\" between the
// parts. Pure text work, so both builds compile and test it.
#pragma once

#include <cstddef>

namespace vmrn {

// Room for the longest name Windows takes, terminator included.
constexpr std::size_t kLongPathSize = 32768;

// Writes the extended-length form of the absolute `path` into out[size]:
//   X:\a\b           becomes  \\?\X:\a\b
//   \\server\share\a becomes  \\?\UNC\server\share\a
// "/" counts as "\", a run of separators as one, a "." part goes and a
// ".." part takes the part before it away (never the drive or the share).
// A separator at the end stays. A name already in that form ("\\?\", or
// the device form "\\.\") is copied as it is: there "." is a name.
// Returns the length written (terminator not counted); 0, with out empty
// when size allows, when the path is not absolute (a relative name, "\a"
// or "X:a": the caller makes it full first, with GetFullPathNameW, which
// also drops the trailing dots and blanks Windows ignores), a UNC path
// lacks its server or share, or the result does not fit.
std::size_t ExtendedPath(const wchar_t* path, wchar_t* out, std::size_t size);

}  // namespace vmrn
