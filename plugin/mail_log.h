// The log of received mail: with LOG set, one line per mail appended to
// that file, for an administrator who wants to see what happened to a
// mail and why the directory gave no name. A line holds the local time,
// the mail file's name, what became of the mail, what the directory did
// (with the mail addresses it was asked for) and the time the whole mail
// took:
//
//   2025-01-15 09:30:12 0001.txt: changed (Message-Id, Address); directory
//   ldap.example.co.jp: connect and bind 12 ms, 1 search, 2 asked, 1 named
//   (named: taro@example.co.jp; unnamed: jiro@example.co.jp); total 45 ms
//
// (one line in the file). The bytes are the ANSI code page's, as the mail
// path, LDAP-HOST and the library's messages are; lines end in CR LF. At
// kLogLimit the file is renamed with ".old" added to its name (replacing
// an older one) and a new one starts. A log that cannot be written changes
// nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "directory/directory_report.h"
#include "platform/clock.h"

namespace vmrn {

// What became of a received mail.
enum class MailOutcome {
  kUnchanged,     // no filter changed it
  kChanged,       // it holds the filters' result
  kImported,      // handed to the host's import as a newsgroup posting
  kFilterFailed,  // a filter could not finish: left as it was
  kNotReplaced,   // the result could not replace it: left as it was
  kNotRead,       // it could not be opened: left as it was
};

constexpr int kMostTags = 4;  // one per filter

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

// What the received-mail handling gathers about one mail for its line.
// The texts are not owned: static names of the filters, the mailbox
// setting, and the note of a file left.
struct MailRecord {
  MailOutcome outcome = MailOutcome::kUnchanged;
  const char* tags[kMostTags] = {};  // the filters that changed it, in order
  int tagCount = 0;
  const char* failedFilter = nullptr;  // with kFilterFailed
  const char* importedTo = nullptr;    // with kImported: the mailbox
  DirectoryReport directory;           // filled by the mail's directory round
                                       // (its counts of forms asked and
                                       // named are not the line's)
  AskedAddresses asked;                // filled by the address rewriting
  KeptFields kept;                     // filled by the address rewriting
  // A temporary file that could not be removed yet (another program held
  // it), tried again with the next mail: the first such (LeftFile).
  const char* leftFile = nullptr;
};

// The size at which the log is renamed to make room: no log grows past it.
constexpr unsigned long long kLogLimit = 1ull << 20;

// Room for one line with its CR LF and terminator; every part of the line
// fits with room to spare (a path and a server of kPathSize, the
// library's message of DirectoryReport::error, the asked addresses).
constexpr std::size_t kLogLineSize = 4096;

// Writes the line for the mail at `mailPath` (only its file name is used)
// into out[size], ending in CR LF, and returns its length (terminator not
// counted). Control bytes of the texts (a line end in a library message)
// become blanks, so that a mail is always one line; a text too long for
// the line is cut between characters, and the line still ends in CR LF.
// `size` must be at least 3.
std::size_t FormatMailLine(const MailRecord& record, const char* mailPath,
                           const LocalTime& when, uint32_t totalMs, char* out,
                           std::size_t size);

// Appends the n bytes of a line to the log at `logPath` in one write,
// through the file services. When the line would take the log past
// kLogLimit, the log is first renamed to `logPath` + ".old" (replacing an
// older one); the size is read and the rename done in the appenders'
// turn, so that several clients sharing the log rename it once. Should
// the rename fail, the line still goes to the full log: the log loses
// nothing and tries again with the next mail. Returns 1 when the line was
// written, 0 otherwise.
int AppendToLog(const char* logPath, const char* line, std::size_t n);

}  // namespace vmrn
