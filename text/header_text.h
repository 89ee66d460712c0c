// Small routines over NUL-terminated 8-bit header text (Shift-JIS), shared by
// the received-mail filters, the address rewriting and the send-window
// options. They keep no state and allocate nothing.
//
// A blank is a space or a tab. Trailing whitespace is spaces, tabs, carriage
// returns and line feeds. Case folding touches the ASCII capitals A-Z only,
// byte by byte, with no regard to double-byte characters.
//
// Positions are pointers into the caller's text, at most its terminator.
// The char* forms take writable text and return positions in it; the
// const char* forms do the same for read-only text.
#pragma once

#include "platform/code_page.h"  // IsSjisLead

namespace vmrn {

// Returns the first byte of `text` that is not a blank, or its terminator.
// `text` must not be null.
char* SkipBlanks(char* text);

// Returns the first blank in `text`, or its terminator. Line ends are not
// blanks. `text` must not be null.
char* SkipToBlank(char* text);

// Cuts the run of trailing whitespace that reaches the end of `text`, in
// place; whitespace inside the text stays. `text` must not be null.
void TrimTrailingWhitespace(char* text);

// Returns where the address in `text` starts: after leading blanks, and if
// the rest holds both a '<' and a '>' (anywhere, in any order), right after
// the first '<'. The address may be followed by '>' and more text, so callers
// compare it by prefix. `text` must not be null.
char* AddressAfterAngle(char* text);

// Returns the first position in `text` where `pattern` begins, compared with
// A-Z folded to a-z, or null. An empty pattern is found at the start. Both
// must not be null; nothing is allocated.
char* FindNoCase(char* text, const char* pattern);

// Returns the first field of `text` (which begins a line) that `name` names,
// or null. `name` ends in a colon, and names a field when it ends at the
// first colon of the field's first line: it lies in the field-name part of
// a line that begins a field (a line that does not begin with a blank), so
// "Priority:" names "X-Priority: 1" but nothing in "Subject: Re: Priority:".
// Folded as by FindNoCase. Null when either argument is null.
char* FindFieldNamed(char* text, const char* name);

// Removes, in place, every field of `header` that `name` names (as for
// FindFieldNamed), each with its continuation lines and its line end (as for
// EndOfField). Nothing for a null header or name.
void RemoveFieldsNamed(char* header, const char* name);

// Returns the first field of `text` (which begins a line) whose name is
// `name`: a line that begins a field (not with a blank) and begins with
// `name`, a name that ends in its colon, folded as by FindNoCase. So
// "Priority:" is the name of "PRIORITY: 1" but not of "X-Priority: 1" (which
// FindFieldNamed takes). A name holding a CR or LF names no field. Null
// when either argument is null.
char* FindFieldOfName(char* text, const char* name);

// Removes, in place, every field of `header` whose name is `name` (as for
// FindFieldOfName), each with its continuation lines and its line end (as
// for EndOfField). Nothing for a null header or name.
void RemoveFieldsOfName(char* header, const char* name);

// Returns the first byte after the field whose first line starts at `field`:
// after the line end of its last line (continuation lines begin with a
// blank), or the terminator when that line has no line end. A line end here
// is CR LF, or one CR or LF: an empty line right after the field (the
// second LF of LF LF, the CR of LF CR LF) is a line of its own and not part
// of the field.
char* EndOfField(char* field);

// Returns where the trailing empty lines of `header` begin: the run of line
// ends (each CR LF, LF or CR) after the last field's own line end; the
// terminator when the text does not end in two line ends. A text of line
// ends only is all empty lines (its start). `header` must not be null.
char* TrailingEmptyLines(char* header);

// Read-only forms: the routines above do not write through these arguments.
inline const char* SkipBlanks(const char* text) {
  return SkipBlanks(const_cast<char*>(text));
}
inline const char* SkipToBlank(const char* text) {
  return SkipToBlank(const_cast<char*>(text));
}
inline const char* AddressAfterAngle(const char* text) {
  return AddressAfterAngle(const_cast<char*>(text));
}
inline const char* FindNoCase(const char* text, const char* pattern) {
  return FindNoCase(const_cast<char*>(text), pattern);
}
inline const char* FindFieldNamed(const char* text, const char* name) {
  return FindFieldNamed(const_cast<char*>(text), name);
}
inline const char* FindFieldOfName(const char* text, const char* name) {
  return FindFieldOfName(const_cast<char*>(text), name);
}
inline const char* EndOfField(const char* field) {
  return EndOfField(const_cast<char*>(field));
}
inline const char* TrailingEmptyLines(const char* header) {
  return TrailingEmptyLines(const_cast<char*>(header));
}

}  // namespace vmrn
