#include "plugin/mail_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/owned.h"
#include "text/header_text.h"

namespace vmrn {

namespace {

// A line built in a caller's buffer, checked at every append: room for the
// CR LF and the terminator is always kept, and a text that does not fit is
// cut before the first character that does not.
class LineText {
 public:
  LineText(char* out, std::size_t size) : out_(out), end_(size - 3) {}

  // Appends the text; control bytes become blanks.
  void Put(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (IsSjisLead(c) && p[1] != '\0') {
        if (length_ + 2 > end_) return Cut();
        out_[length_++] = p[0];
        out_[length_++] = p[1];
        ++p;
        continue;
      }
      if (length_ + 1 > end_) return Cut();
      out_[length_++] = c < 0x20 || c == 0x7F ? ' ' : *p;
    }
  }

  void Number(unsigned long value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lu", value);
    Put(digits);
  }

  // A count with its noun, "1 search", "2 searches".
  void Count(unsigned long value, const char* one, const char* many) {
    Number(value);
    Put(" ");
    Put(value == 1 ? one : many);
  }

  std::size_t Finish() {
    out_[length_++] = '\r';
    out_[length_++] = '\n';
    out_[length_] = '\0';
    return length_;
  }

 private:
  void Cut() { end_ = length_; }  // nothing more goes in

  char* out_;
  std::size_t end_;
  std::size_t length_ = 0;
};

// The file name at the end of a path: after its last "\", "/" or ":"
// (a trail byte of a double-byte character may be a backslash).
const char* FileNameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsSjisLead(static_cast<unsigned char>(*p))) {
      if (p[1] == '\0') break;
      ++p;
      continue;
    }
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  return name;
}

// " (named: A, B; unnamed: C)" for the addresses the directory was asked
// for, and ", N more" for those beyond the record's room.
void PutAsked(LineText& line, const AskedAddresses& asked) {
  if (asked.empty()) return;
  line.Put(" (");
  const char* separator = "";
  const bool kGroups[] = {true, false};
  for (bool named : kGroups) {
    const char* heading = named ? "named: " : "unnamed: ";
    asked.ForEach([&](const char* address, bool wasNamed) {
      if (wasNamed != named) return;
      line.Put(separator);
      if (heading != nullptr) line.Put(heading);
      heading = nullptr;
      line.Put(address);
      separator = ", ";
    });
    if (heading == nullptr) separator = "; ";
  }
  if (asked.more() > 0) {
    line.Put(separator);
    line.Number(static_cast<unsigned long>(asked.more()));
    line.Put(" more");
  }
  line.Put(")");
}

void PutTags(LineText& line, const MailRecord& record) {
  for (int i = 0; i < record.tagCount; ++i) {
    if (i > 0) line.Put(", ");
    line.Put(record.tags[i]);
  }
}

// The step at which the result could not replace the mail, as the line
// names it after "replacing it failed"; nothing when it is not known.
const char* StepText(WriteStep step) {
  switch (step) {
    case WriteStep::kMakeFile: return " when making the new file";
    case WriteStep::kWriteFile: return " when writing the new file";
    case WriteStep::kMoveOver: return " when moving the new file over it";
    case WriteStep::kStatusLine: return " when writing its status line";
    case WriteStep::kNone: break;
  }
  return "";
}

void PutOutcome(LineText& line, const MailRecord& record) {
  switch (record.outcome) {
    case MailOutcome::kUnchanged:
      line.Put("unchanged");
      break;
    case MailOutcome::kChanged:
      line.Put("changed (");
      PutTags(line, record);
      line.Put(")");
      break;
    case MailOutcome::kImported:
      line.Put("imported into ");
      line.Put(record.importedTo != nullptr ? record.importedTo : "");
      break;
    case MailOutcome::kFilterFailed:
      line.Put("left unchanged: ");
      line.Put(record.failedFilter != nullptr ? record.failedFilter : "a filter");
      line.Put(" failed");
      break;
    case MailOutcome::kNotReplaced:
      line.Put("left unchanged: replacing it failed");
      line.Put(StepText(record.failedStep));
      line.Put(" (changes of ");
      PutTags(line, record);
      line.Put(")");
      break;
    case MailOutcome::kNotRead:
      line.Put("left unchanged: it could not be read");
      break;
    case MailOutcome::kReadOnly:
      line.Put("left unchanged: the mail is read-only");
      break;
  }
}

const char* ReasonText(KeptReason reason) {
  switch (reason) {
    case KeptReason::kNoList:
      return "not a list it can read: a group, a semicolon, or an unended quote, "
             "comment or bracket";
    case KeptReason::kNotWhole:
      return "an address it cannot write as it is";
    case KeptReason::kReadOtherwise:
      return "addresses it would read otherwise";
    case KeptReason::kUnended:
      return "an address line without its end";
    case KeptReason::kTooLong:
      return "a rewritten line too long";
    case KeptReason::kNoMemory:
      return "no memory to rewrite it";
    case KeptReason::kNameOtherwise:
      return "a name it would read otherwise";
  }
  return "";
}

// "; kept as the mail had them: To (why), Cc (why)" for the address fields
// the rewriting left as they were.
void PutKept(LineText& line, const KeptFields& kept) {
  if (kept.count() == 0) return;
  line.Put("; kept as the mail had them: ");
  for (int i = 0; i < kept.count(); ++i) {
    if (i > 0) line.Put(", ");
    line.Put(kept.field(i));
    line.Put(" (");
    line.Put(ReasonText(kept.reason(i)));
    line.Put(")");
  }
  if (kept.more() > 0) {
    line.Put(", ");
    line.Number(static_cast<unsigned long>(kept.more()));
    line.Put(" more");
  }
}

// "; directory SERVER: ..." when the mail asked the directory, was kept
// from it, or has an error to tell (a setting that keeps it from asking).
// The addresses asked and named are counted from the addresses listed
// (not from the round's forms, which count an address once for each
// shortened domain, and leave out one asked alone), so the two agree.
void PutDirectory(LineText& line, const DirectoryReport& d,
                  const AskedAddresses& asked) {
  if (d.used == 0 && d.skipped == 0 && d.error[0] == '\0' && asked.empty())
    return;
  line.Put("; directory ");
  line.Put(d.server);
  line.Put(": ");
  if (d.skipped != 0) {
    line.Put("skipped, it failed a short while ago");
  } else {
    line.Put("connect and bind ");
    line.Number(d.connectMs);
    line.Put(" ms, ");
    line.Count(static_cast<unsigned long>(d.searches), "search", "searches");
    line.Put(", ");
    line.Number(static_cast<unsigned long>(asked.count()));
    line.Put(" asked, ");
    line.Number(static_cast<unsigned long>(asked.named()));
    line.Put(" named");
  }
  PutAsked(line, asked);
  if (d.error[0] != '\0') {
    line.Put(", error: ");
    line.Put(d.error);
  }
}

// The local time that begins every line, and a blank.
void PutTime(LineText& line, const LocalTime& when) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ",
                when.year, when.month, when.day, when.hour, when.minute,
                when.second);
  line.Put(stamp);
}

// "YYYY-MM-DD hh:mm:ss NAME: ", the start of a mail's or the settings' line.
void PutStart(LineText& line, const LocalTime& when, const char* path) {
  PutTime(line, when);
  line.Put(FileNameOf(path));
  line.Put(": ");
}

// "; total N ms" and the line's end.
std::size_t PutEnd(LineText& line, uint32_t totalMs) {
  line.Put("; total ");
  line.Number(totalMs);
  line.Put(" ms");
  return line.Finish();
}

}  // namespace

std::size_t FormatMailLine(const MailRecord& record, const char* mailPath,
                           const LocalTime& when, uint32_t totalMs, char* out,
                           std::size_t size) {
  LineText line(out, size);
  PutStart(line, when, mailPath);
  PutOutcome(line, record);
  if (record.leftFile != nullptr) {
    line.Put("; ");
    line.Put(record.leftFile);
    line.Put(" could not be removed yet (tried again with the next mail)");
  }
  PutKept(line, record.kept);
  PutDirectory(line, record.directory, record.asked);
  return PutEnd(line, totalMs);
}

std::size_t FormatSettingsLine(const char* settingsPath, const LocalTime& when,
                               uint32_t totalMs, char* out, std::size_t size) {
  LineText line(out, size);
  PutStart(line, when, settingsPath);
  line.Put("settings could not be read, those read before stay in use");
  return PutEnd(line, totalMs);
}

std::size_t FormatLeftoverLine(LeftoverFate fate, const char* path,
                               const LocalTime& when, char* out, std::size_t size) {
  LineText line(out, size);
  PutTime(line, when);
  line.Put(path);
  switch (fate) {
    case LeftoverFate::kRemoved:
      line.Put(": removed, a new file that a stopped run left beside its mail");
      break;
    case LeftoverFate::kMailGone:
      line.Put(": kept, the mail it was made for is not there: it may be that "
               "mail's only copy");
      break;
    case LeftoverFate::kNamesNoMail:
      line.Put(": kept, a new file of an earlier version, whose name does not say "
               "which mail it was made for");
      break;
  }
  return line.Finish();
}

bool AppendToLog(const char* logPath, const char* line, std::size_t n) {
  // The old log's name, as long as the log's own needs: the file services
  // take paths of any length. Without the memory for it the line still
  // goes, to the log as it is, which a later line renames.
  const std::size_t length = std::strlen(logPath);
  OwnedBytes old(static_cast<char*>(std::malloc(length + sizeof ".old")));
  if (old != nullptr) {
    std::memcpy(old.get(), logPath, length);
    std::memcpy(old.get() + length, ".old", sizeof ".old");
  }
  return AppendToFile(logPath, line, n, kLogLimit, old.get());
}

}  // namespace vmrn
