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

// One address of a batch and what the directory gave for it: the texts
// LookupPerson gives for the address as the sender and as a recipient, all
// from the same entry. When found, all three texts are there, each in a
// block of its own taken with malloc; otherwise all three are null.
struct PersonAnswer {
  bool found = false;
  char* senderName = nullptr;     // LookupPerson's result with isFrom 1
  char* senderExtra = nullptr;    // its X-Nerolan lines (extra), maybe ""
  char* recipientName = nullptr;  // LookupPerson's result with isFrom 0
};

// Most addresses in one search (and most bytes in its filter, the NUL
// included); longer lists are split into several searches, sent together.
constexpr std::size_t kPeoplePerSearch = 50;
constexpr std::size_t kPeopleFilterSize = 4096;
// Most searches waiting for their results on the connection at one time.
constexpr std::size_t kSearchesInFlight = 32;

// Looks up all `count` addresses on the connection in as few round trips as
// the directory allows and fills answers[count], each answer what
// LookupPerson gives for that address. Equal addresses (ASCII letter case
// ignored, as the directory's mail matching does) are asked once; their
// answers are copies. The addresses go as an OR of mail equality filters,
// at most kPeoplePerSearch to a search, the searches sent together; an
// entry answers the addresses its mail values equal (letter case ignored),
// the first entry returned for an address wins. A search the server
// refuses or cuts short (size or administrative limit) is asked again in
// halves, down to single addresses; the addresses of a search whose entries
// cannot be matched back to them (no mail values) are asked one by one.
// Every wait is bounded by DirectoryMillisecondsLeft(): when the time runs
// out, what was found stays and the rest is not found. Without the
// library's asynchronous search, each address is asked alone as
// LookupPerson does. An address whose filter would not fit kFilterSize is
// not found without a search.
//
// The caller owns `answers` (any prior content is overwritten, not freed)
// and frees their texts with FreeAnswers. Besides the answers, a call takes
// a few words per address (to find equal addresses and to track each
// search), one filter of kPeopleFilterSize bytes at a time, and the
// library's results of at most kSearchesInFlight searches. When that
// memory cannot be had, each address is asked alone.
void LookupPeople(void* connection, const char* const* addresses,
                  std::size_t count, PersonAnswer* answers);

// Frees the texts of answers[count] and leaves every answer not found.
void FreeAnswers(PersonAnswer* answers, std::size_t count);

// The UTF-8 text in the ANSI code page, in a block the caller frees with
// free(); null when it cannot be converted.
char* Utf8ToLocal(const char* text);

// "(mail=ADDRESS)" with the filter's special characters in the address
// escaped (RFC 4515). Returns 0 when it would not fit out[size].
int BuildMailFilter(const char* address, char* out, std::size_t size);

}  // namespace vmrn
