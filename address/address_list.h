// The addresses a From, To or Cc field lists, read the way a mail reader
// that follows the standard reads them: elements split at commas outside
// quoted strings, comments and angle brackets; an element's address is
// what its angle brackets hold, or else the element without its comments.
// The rewriting writes a field anew only when its own parsing finds the
// same addresses in the same order; this is the second reading it is held
// against.
#pragma once

#include <cstddef>

namespace vmrn {

enum class ListStep {
  kAddress,  // the next address is in the caller's buffer
  kEnd,      // no address after the last
  kBroken,   // no list to follow from here: a group, an unended quoted
             // string, comment or angle bracket, a second address in
             // angle brackets, text after one, or a NUL byte
};

class ListedAddresses {
 public:
  // Reads the field's n bytes: its first line with the field name (the
  // list starts after its first colon) and its continuation lines, with
  // their line feeds. Not copied: the field must outlive the reading.
  ListedAddresses(const char* field, std::size_t n);

  // The next address (blanks and line breaks around it cut) into
  // out[size]; an address that does not fit is kBroken. Elements with no
  // address at all (only blanks or comments between commas) are passed
  // over.
  ListStep Next(char* out, std::size_t size);

  // After kAddress: true when a reader may read the element's display
  // name otherwise than the rewriting takes it. That is when it holds a
  // comment anywhere but in the one place where a comment is its name (one
  // comment after a bare address, last in the element: "a@x (Name)"), or,
  // outside quoted strings and comments, text that looks like an encoded
  // word (EncodedWordLook) and is not one of a phrase (IsEncodedWord) or
  // holds a comma, quote, angle bracket, parenthesis, ";", ":" or "@": a
  // reader that decodes it takes it for one word, and the rewriting's
  // reading would split it.
  bool nameReadOtherwise() const { return nameReadOtherwise_; }

 private:
  // True when encoded-word-looking text begins at `p`, the "=" of "=?",
  // that is no encoded word of a phrase or holds a special. Each stretch
  // of the field is searched for the look's end once: a "=?" inside the
  // last look found is part of it, and once no end was found after some
  // place there is none after any later one.
  bool SplitWordAt(const char* p);

  // Reads the element that begins at `p` into *e, up to the comma that
  // ends it or the end of the field; returns where it stopped, or null
  // when there is no list to follow from there (kBroken).
  struct Element;
  const char* ReadElement(const char* p, Element* e);

  const char* at_;
  const char* end_;
  bool nameReadOtherwise_ = false;
  const char* lookEnd_ = nullptr;  // the end of the last look found
  bool noLookEnd_ = false;         // a search for a look's end failed
};

// True when `address` can go between angle brackets as it is and be read
// back as the same address: not empty, and printable ASCII other than
// blanks, quotes, backslashes, parentheses, angle brackets, commas and
// semicolons.
bool IsWholeAddress(const char* address);

}  // namespace vmrn
