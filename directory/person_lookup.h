// Who is behind a mail address, asked of the directory: the display name
// and, for the sender, the department, title and telephone number as
// "X-Nerolan-" header lines; for a recipient the department in full-width
// brackets after the name.
#pragma once

#include <cstddef>

namespace vmrn {

constexpr std::size_t kExtraSize = 4096;
constexpr std::size_t kFilterSize = 4096;

// Looks up the entry whose "mail" is `address` on the connection. Returns
// the display name in a block the caller frees with free(), or null. For
// the sender (isFrom) the X-Nerolan lines, each ending in a line feed, are
// left in extra[kExtraSize]; for a recipient the name is followed by one
// space and the bracketed department, and extra is emptied. Extra text that
// would not fit stops at the last whole piece. Control bytes in directory
// values become spaces, so no value can break a header.
char* LookupPerson(void* connection, int isFrom, const char* address,
                   char* extra);

// The UTF-8 text in the ANSI code page, in a block the caller frees with
// free(); null when it cannot be converted.
char* Utf8ToLocal(const char* text);

// "(mail=ADDRESS)" with the filter's special characters in the address
// escaped (RFC 4515). Returns 0 when it would not fit out[size].
int BuildMailFilter(const char* address, char* out, std::size_t size);

}  // namespace vmrn
