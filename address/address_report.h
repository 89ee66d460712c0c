// What the address rewriting reports about one mail, for the mail log: what
// the directory did, the addresses it was asked for, and the From, To and Cc
// fields written as they were, with why.
#pragma once

#include <cstddef>
#include <cstring>

#include "directory/directory_report.h"

namespace vmrn {

// The mail's addresses that the directory was asked to name, each once,
// with whether it named it; as many as kAskedSize bytes hold, the rest
// only counted. The line's counts of addresses asked and named are these.
class AskedAddresses {
 public:
  static constexpr std::size_t kAskedSize = 1024;

  // Notes `address` (a copy is kept) as named or not, unless it is noted
  // already.
  void Add(const char* address, bool named);

  // Calls `each` for every address noted, in their order, with whether it
  // was named.
  template <typename F>
  void ForEach(F each) const {
    for (std::size_t at = 0; at < length_;) {
      const char* entry = text_ + at;
      each(entry + 1, entry[0] == '+');
      at += std::strlen(entry) + 1;
    }
  }
  bool empty() const { return count_ == 0; }
  int count() const { return count_; }  // every address noted
  int named() const { return named_; }  // of them, named
  int more() const { return more_; }    // noted beyond the room

 private:
  // Entries one after the other: '+' (named) or '-', the address, NUL.
  char text_[kAskedSize] = {};
  std::size_t length_ = 0;
  int count_ = 0;
  int named_ = 0;
  int more_ = 0;
};

// Why the address rewriting wrote a From, To or Cc field as the mail had
// it: it writes a field anew only when every address it would write is one
// the field holds, whole and in its order.
enum class KeptReason {
  kNoList,         // a group, a semicolon, an unended quoted string,
                   // comment or bracket
  kNotWhole,       // an address that cannot go as it is
  kReadOtherwise,  // its addresses read otherwise: one made of a comment or
                   // a name, one more or one less than the field lists
  kUnended,        // an address line that never ends
  kTooLong,        // a rewritten line would not fit
  kNoMemory,       // memory to hold it, its lines or a book could not be had
  kNameOtherwise,  // a display name it would not read or write whole: a
                   // comment that is not the name of a bare address, text
                   // that looks like an encoded word and is not one, bytes
                   // its reading or writing of names leaves out, UTF-8
};

// The fields kept as they were, in their order; as many as kMostKept, the
// rest only counted.
class KeptFields {
 public:
  static constexpr int kMostKept = 8;
  // `field` is a static name ("From", "To", "Cc").
  void Add(const char* field, KeptReason reason) {
    if (count_ == kMostKept) {
      ++more_;
      return;
    }
    fields_[count_] = field;
    reasons_[count_++] = reason;
  }
  int count() const { return count_; }
  int more() const { return more_; }
  const char* field(int i) const { return fields_[i]; }
  KeptReason reason(int i) const { return reasons_[i]; }

 private:
  const char* fields_[kMostKept] = {};
  KeptReason reasons_[kMostKept] = {};
  int count_ = 0;
  int more_ = 0;
};

// Filled by the address rewriting of one mail when it is given one.
struct AddressReport {
  DirectoryReport directory;  // filled by the mail's directory round (its
                              // counts of forms asked and named are not
                              // the log line's)
  AskedAddresses asked;       // the addresses the directory was asked for
  KeptFields kept;            // the fields written as they were
};

}  // namespace vmrn
