// Message-ID repair: every Message-ID field of a received mail becomes one
// bracketed identifier with an "@". Blanks and line breaks between the
// angle brackets go; an identifier without "@" becomes a quoted local part
// at the domain "MHS": <abc> gives <"abc"@MHS>, <a"b> gives <"a\"b"@MHS>.
// The identifier is the one right after the field name and its blanks, up
// to its ">"; what follows it in the field (a second identifier, a comment,
// continuation lines) stays byte for byte.
#pragma once

#include <cstddef>

#include "mail/mail_file.h"

namespace vmrn {

// Runs the filter over the mail's working copy; it takes a new content only
// when a Message-ID changed, with the tag " Message-Id" in a new marker line.
void RepairMessageId(MailFile& mail);

// Repairs one gathered field (its first line and continuation lines, each
// with its line feed) of `length` bytes. Returns true and the repaired
// field in out[size] (NUL-terminated, `*outLength` bytes) when it changed;
// false when the field stays as it is (also when the repair would not fit).
bool RepairMessageIdField(const char* field, std::size_t length, char* out,
                          std::size_t size, std::size_t* outLength);

}  // namespace vmrn
