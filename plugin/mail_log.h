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

#include "address/address_report.h"
#include "mail/leftovers.h"
#include "mail/mail_file.h"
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
  kReadOnly,      // it has the read-only attribute: left as it was, untried
};

constexpr int kMostTags = 4;  // one per filter

// What the received-mail handling gathers about one mail for its line.
// The texts are not owned: static names of the filters, the mailbox
// setting, and the note of a file left.
// The address rewriting's part (directory, asked, kept) comes first.
struct MailRecord : AddressReport {
  MailOutcome outcome = MailOutcome::kUnchanged;
  const char* tags[kMostTags] = {};  // the filters that changed it, in order
  int tagCount = 0;
  const char* failedFilter = nullptr;  // with kFilterFailed
  WriteStep failedStep = WriteStep::kNone;  // with kNotReplaced, when known
  const char* importedTo = nullptr;    // with kImported: the mailbox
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

// Writes the line for a read of the settings file at `settingsPath` (only
// its file name is used) that failed while the settings read before stay
// in use, in the form of a mail's line:
//
//   2025-01-15 09:30:12 Mailbox.ini: settings could not be read, those read
//   before stay in use; total 1003 ms
//
// into out[size], as FormatMailLine does, and returns its length.
std::size_t FormatSettingsLine(const char* settingsPath, const LocalTime& when,
                               uint32_t totalMs, char* out, std::size_t size);
// Writes the line for one of our leftovers that the look through a mail's
// folder removed or keeps (mail/leftovers.h) into out[size], as
// FormatMailLine does: the local time, the leftover's whole path, and what
// became of it:
//
//   2025-01-15 09:30:12 C:\Mail\Inbox\GRD3F2A-0001.txt.tmp: removed, a new
//   file that a stopped run left beside its mail
//
// Returns its length (terminator not counted). `size` must be at least 3.
std::size_t FormatLeftoverLine(LeftoverFate fate, const char* path,
                               const LocalTime& when, char* out, std::size_t size);

// Appends the n bytes of a line to the log at `logPath` in one write,
// through the file services: the line is in the log whole or not at all
// (a write cut short by a full disk is taken back). When the line would
// take the log past kLogLimit, the log is first renamed to `logPath` +
// ".old" (replacing an older one), at any length of the path; the size is
// read and the rename done in the appenders' turn, so that several
// clients sharing the log rename it once. Should the rename fail, the
// line still goes to the full log: the log loses nothing and tries again
// with the next mail. True when the line was written.
bool AppendToLog(const char* logPath, const char* line, std::size_t n);

}  // namespace vmrn
