// The pieces of a person lookup that the lookup of one address
// (LookupPerson) and of many (LookupPeople) share: the attribute walk over
// one entry, which yields the sender's and the recipient's texts in one go,
// and the search for one address.
#pragma once

#include <cstddef>

#include "directory/connection.h"
#include "directory/person_lookup.h"  // LookupEnd
#include "platform/owned.h"

namespace vmrn {

// Walks the attributes of `entry` in the directory's order: the LDAP-CN
// attribute gives the display name (the walk ends there unless NEROLAN is
// on; both as the connection took them from the settings), the department,
// title and telephone attributes give the extra texts. Attribute names match
// in any ASCII case, their options after ";" too.
// Returns the display name, owned by the caller, or null.
// The sender's X-Nerolan lines are appended to senderExtra and the
// recipient's bracketed department to recipientExtra, each a kExtraSize
// buffer that the caller has emptied, or null when that form is not wanted.
OwnedBytes WalkPersonEntry(const DirectoryConnection* connection, void* entry,
                           char* senderExtra, char* recipientExtra);

// The recipient's form of a name: the name, one space and the bracketed
// department. Takes over `name` (freed, or returned when no block can be
// had for the whole text); the caller owns what it returns.
OwnedBytes RecipientForm(OwnedBytes name, const char* department);

// Searches for `address` alone (the filter BuildMailFilter makes) and walks
// the first entry found, as WalkPersonEntry does. Returns the display name
// (the caller's) or null: no entry, no name, a failed search, a filter that
// does not fit kFilterSize, or no directory time left where the library
// can bound the wait; which of them goes to *end when `end` is not null.
// Counts the search on the connection.
OwnedBytes FindPerson(DirectoryConnection* connection, const char* address,
                      char* senderExtra, char* recipientExtra,
                      LookupEnd* end = nullptr);

}  // namespace vmrn
