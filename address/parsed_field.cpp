#include "address/parsed_field.h"

#include <cstring>

#include "address/address_list.h"
#include "mail/line_io.h"
#include "text/characters.h"
#include "text/header_text.h"

namespace vmrn {

namespace {

bool IsAsciiLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// How a trimmed address line of n bytes ends, read by Shift-JIS characters:
// `last` is its last character when that is a single byte (0 when it is a
// double-byte one, whose second byte may look like a letter), and `at` tells
// whether an "@" stands in it as a character of its own (the full-width
// space, 81 40, holds none).
struct LineEnding {
  unsigned char last = 0;
  bool at = false;
};

LineEnding EndingOf(const char* line, std::size_t n) {
  LineEnding e;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (IsSjisLead(c) && i + 1 < n && IsSjisTrail(static_cast<unsigned char>(line[i + 1]))) {
      e.last = 0;
      ++i;
      continue;
    }
    e.last = c;
    e.at = e.at || c == '@';
  }
  return e;
}

// The physical lines of a held field, one after the other.
class FieldLines {
 public:
  FieldLines(const char* field, std::size_t n) : at_(field), end_(field + n) {}
  // Copies the next line (its line feed included) to line + offset and
  // ends it there; false after the last line, or when it would not fit
  // line[kLineSize] behind `offset` with two bytes to spare (then *tooLong).
  bool Load(char* line, std::size_t offset, bool* tooLong) {
    *tooLong = false;
    if (at_ >= end_) return false;
    const void* lf = std::memchr(at_, '\n', static_cast<std::size_t>(end_ - at_));
    const char* stop = lf != nullptr ? static_cast<const char*>(lf) + 1 : end_;
    const std::size_t n = static_cast<std::size_t>(stop - at_);
    if (offset > 0 && offset + n + 2 > kLineSize) {
      *tooLong = true;
      return false;
    }
    std::memcpy(line + offset, at_, n);
    line[offset + n] = '\0';
    at_ = stop;
    return true;
  }

 private:
  const char* at_;
  const char* end_;
};

}  // namespace

AddressElement ParsedField::operator[](std::size_t i) const {
  const Entry& e = entries_[i];
  return {texts_.data() + e.address, texts_.data() + e.name, e.named, e.comma,
          e.nameBytes};
}

bool ParsedField::Add(const char* address, const char* name, bool named, bool comma,
                      NameBytes nameBytes) {
  const std::size_t a = std::strlen(address) + 1, n = std::strlen(name) + 1;
  const Entry entry{texts_.size(), texts_.size() + a, named, comma, nameBytes};
  if (!entries_.Reserve(1) || !texts_.Reserve(a + n)) return false;
  static_cast<void>(texts_.Append(address, a));
  static_cast<void>(texts_.Append(name, n));
  static_cast<void>(entries_.Add(entry));
  return true;
}

// The field's elements into the list, as the contract of Read says; a
// field's first line is always there.
ParsedField::WalkEnd ParsedField::Walk(const char* field, std::size_t n) {
  FieldLines lines(field, n);
  char line[kLineSize];
  char address[kFieldSize], name[kFieldSize], rest[kFieldSize];
  bool tooLong = false;
  lines.Load(line, 0, &tooLong);
  for (;;) {
    TrimTrailingWhitespace(line);
    const std::size_t length = std::strlen(line);
    if (length == 0) {
      // Only blanks: nothing to join, the line goes.
      if (!lines.Load(line, 0, &tooLong)) return WalkEnd::kDone;
      continue;
    }
    const LineEnding end = EndingOf(line, length);
    const bool complete = end.last == ')' || end.last == '>' || end.last == ',' ||
                          (IsAsciiLetter(end.last) && end.at);
    if (!complete) {
      if (lines.Load(line, length, &tooLong)) continue;  // right behind the text
      return tooLong ? WalkEnd::kTooLong : WalkEnd::kUnended;
    }
    if (length + 2 > kLineSize) return WalkEnd::kTooLong;
    line[length] = '\n';
    line[length + 1] = '\0';
    const ElementFound found = ParseAddressField(line, address, name, rest);
    if (!Add(address, name, found.named, found.more || end.last == ',', found.nameBytes))
      return WalkEnd::kNoMemory;
    if (found.more) {
      std::memcpy(line, rest, std::strlen(rest) + 1);
      continue;
    }
    if (!lines.Load(line, 0, &tooLong)) return WalkEnd::kDone;
  }
}

// Holds the elements read against the standard reader's list, in order;
// the first that disagrees says why the field is kept, then how the
// reading ended, then an address the parsing left out.
std::optional<KeptReason> ParsedField::Check(const char* field, std::size_t n,
                                             WalkEnd end) {
  ListedAddresses listed(field, n);
  char listedAddress[kFieldSize];
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    char* address = texts_.data() + e.address;
    char* name = texts_.data() + e.name;
    const ListStep step = listed.Next(listedAddress, sizeof listedAddress);
    if (step == ListStep::kBroken) return KeptReason::kNoList;
    if (step == ListStep::kEnd) return KeptReason::kReadOtherwise;
    if (!IsWholeAddress(listedAddress) || !IsWholeAddress(address))
      return KeptReason::kNotWhole;
    if (std::strcmp(listedAddress, address) != 0) return KeptReason::kReadOtherwise;
    // A name the field would not write as a reader reads it, nor read back
    // whole: no byte of it may go. (A name that loses nothing is left as it
    // was.)
    if (listed.nameReadOtherwise() || e.nameBytes != NameBytes::kWhole ||
        (e.named && LeaveOutUnread(name) > 0))
      return KeptReason::kNameOtherwise;
  }
  switch (end) {
    case WalkEnd::kDone:
      break;
    case WalkEnd::kUnended:
      return KeptReason::kUnended;
    case WalkEnd::kTooLong:
      return KeptReason::kTooLong;
    case WalkEnd::kNoMemory:
      return KeptReason::kNoMemory;
  }
  switch (listed.Next(listedAddress, sizeof listedAddress)) {
    case ListStep::kEnd:
      return std::nullopt;
    case ListStep::kBroken:
      return KeptReason::kNoList;
    case ListStep::kAddress:
      break;
  }
  return KeptReason::kReadOtherwise;  // one its parsing leaves out
}

std::optional<KeptReason> ParsedField::Read(const char* field, std::size_t n) {
  entries_.Clear();
  texts_.Clear();
  return Check(field, n, Walk(field, n));
}

}  // namespace vmrn
