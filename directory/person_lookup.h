// Who is behind a mail address, asked of the directory: the display name
// and, for the sender, the department, title and telephone number as
// "X-Nerolan-" header lines; for a recipient the department in full-width
// brackets after the name.
#pragma once

#include <cstddef>

#include "directory/connection.h"

namespace vmrn {

constexpr std::size_t kExtraSize = 4096;
constexpr std::size_t kFilterSize = 4096;

// How a lookup of one address ended.
enum class LookupEnd {
  kNamed,        // an entry with a name: the name is returned
  kNotFound,     // the directory answered: no entry, or one without a name
  kServerError,  // the search failed or was not answered in time
  kNotAsked,     // not searched: the address cannot be put in a filter, or
                 // the mail's time is used up
};

// Looks up the entry whose "mail" is `address` on the connection. Returns
// the display name in a block the caller frees with free(), or null; how
// the lookup ended goes to *end when `end` is not null. For
// the sender (isFrom) the X-Nerolan lines, each ending in a line feed, are
// left in extra[kExtraSize]; for a recipient the name is followed by one
// space and the bracketed department, and extra is emptied. Extra text that
// would not fit stops at the last whole piece. Control bytes in directory
// values become spaces, so no value can break a header.
char* LookupPerson(DirectoryConnection* connection, int isFrom,
                   const char* address, char* extra, LookupEnd* end = nullptr);

// One address of a batch and what the directory gave for it: the texts
// LookupPerson gives for the address as the sender and as a recipient, all
// from the same entry. When found, all three texts are there, each in a
// block of its own taken with malloc and owned by the answer's holder, who
// frees them with FreeAnswers; otherwise all three are null.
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
// LookupPerson gives for that address, as the sender and as a recipient.
// `addresses` holds `count` NUL-terminated addresses (none null).
//   - Equal addresses (ASCII letter case ignored, as the directory's mail
//     matching does) are asked once; the later ones get copies.
//   - The addresses go as ORs of mail equality filters, each term escaped
//     as BuildMailFilter does, at most kPeoplePerSearch addresses and
//     kPeopleFilterSize bytes to a search; the searches are sent together,
//     at most kSearchesInFlight waiting at a time, then collected.
//   - An entry answers the addresses that one of its mail values equals
//     (byte for byte, ASCII letter case ignored); the first entry returned for an address
//     wins, also when it has no name. A search of one address takes its
//     first entry, as LookupPerson does.
//   - A search the server does not answer with success (a size or
//     administrative limit, for one) is asked again in halves, down to
//     single addresses; a single address that still fails is not found.
//   - An entry that answers none of its search's addresses (it came without
//     mail values) sends the addresses of that search not answered before
//     it to searches of their own.
//   - Every wait is bounded by the connection's time: once the time is
//     used up, what was found stays, the searches still waiting are
//     abandoned and the rest is not found.
//   - An address whose filter would not fit kFilterSize is not found, and
//     not asked, as with LookupPerson.
//   - Without the library's asynchronous search (ldap_searchA, ldap_result,
//     ldap_result2error) or its raw values (ldap_get_values_lenA,
//     ldap_value_free_len), each distinct address is asked alone by
//     LookupPerson's search.
//
// The caller owns `answers` (what they held is overwritten, not freed) and
// frees their texts with FreeAnswers. Besides the answers, a call takes
// four words and a byte per address (17 bytes on 32-bit Windows: some
// 170 KB for 10,000 addresses), 12 KB of stack (one filter, the two extra
// texts of a walk) and whatever the library keeps of the results of at
// most kSearchesInFlight searches. Without memory for its tables, each
// address is asked alone.
void LookupPeople(DirectoryConnection* connection, const char* const* addresses,
                  std::size_t count, PersonAnswer* answers);

// Frees the texts of answers[count] and leaves every answer not found.
void FreeAnswers(PersonAnswer* answers, std::size_t count);

// The UTF-8 text in the ANSI code page, in a block the caller frees with
// free(); null when it cannot be converted.
char* Utf8ToLocal(const char* text);

// "(mail=ADDRESS)" with the filter's special characters in the address
// escaped (RFC 4515). False (out emptied) when it would not fit out[size].
bool BuildMailFilter(const char* address, char* out, std::size_t size);

}  // namespace vmrn
