#include "plugin/receive.h"

#include "address/rewrite.h"
#include "filters/attachments.h"
#include "filters/message_id.h"
#include "filters/priority.h"
#include "mail/filter_pass.h"
#include "mail/leftovers.h"
#include "mail/line_io.h"
#include "platform/clock.h"
#include "platform/held_files.h"
#include "plugin/host_api.h"
#include "plugin/mail_log.h"
#include "plugin/settings.h"
#include "plugin/settings_views.h"
#include "text/ascii.h"

namespace vmrn {

namespace {

// The filters in the order they run; each sees the file the one before
// left. A filter is named by the tag it leaves in the marker line.
struct Stage {
  int Settings::*setting;  // null: always runs
  const char* tag;
  void (*filter)(MailFile& mail, const Settings& snapshot, MailRecord& record);
};

// The address rewriting with its views of the mail's settings.
void RewriteWithSettings(MailFile& mail, const Settings& snapshot, MailRecord& record) {
  const AddressSettings address = AddressSettingsOf(snapshot);
  DirectorySettings directory;
  MakeDirectorySettings(snapshot, &directory);
  RewriteAddresses(mail, address, directory, &record);
}

const Stage kStages[] = {
    {nullptr, "Message-Id",
     [](MailFile& m, const Settings&, MailRecord&) { RepairMessageId(m); }},
    {&Settings::del, "RTF",
     [](MailFile& m, const Settings&, MailRecord&) { StripGatewayAttachments(m); }},
    {&Settings::mark, "Face",
     [](MailFile& m, const Settings&, MailRecord&) { MarkPriority(m); }},
    {&Settings::adrcnv, "Address", RewriteWithSettings},
};

// Runs the import or the filters on the mail and notes in `record` what
// became of it. Returns kImported or 0.
int HandleMail(MailFile& mail, const Settings& snapshot, MailRecord& record) {
  if (!mail.Open()) {
    record.outcome = mail.readOnly() ? MailOutcome::kReadOnly : MailOutcome::kNotRead;
    return 0;
  }
  if (ImportNewsgroupMail(mail, snapshot)) {
    record.outcome = MailOutcome::kImported;
    record.importedTo = snapshot.mailBox;
    return kImported;
  }
  if (mail.failed()) {
    // Its header could not be read through: whether it is a posting is not
    // known, so no filter takes it either.
    record.outcome = MailOutcome::kNotRead;
    return 0;
  }
  // A read-only mail is the user's word: no filter runs (nor asks the
  // directory or adds to a book) for a result that is not to be written.
  if (mail.readOnly()) {
    record.outcome = MailOutcome::kReadOnly;
    return 0;
  }
  for (const Stage& stage : kStages) {
    if (mail.failed()) break;
    if (stage.setting != nullptr && snapshot.*(stage.setting) == 0)
      continue;
    const int before = mail.changeCount();
    stage.filter(mail, snapshot, record);
    if (mail.failed()) {
      record.outcome = MailOutcome::kFilterFailed;
      record.failedFilter = stage.tag;
    } else if (mail.changeCount() != before && record.tagCount < kMostTags) {
      record.tags[record.tagCount++] = stage.tag;
    }
  }
  const CommitResult committed = mail.Commit();
  if (record.outcome != MailOutcome::kFilterFailed) {
    record.outcome = record.tagCount == 0 || committed == CommitResult::kUntouched
                         ? MailOutcome::kUnchanged
                     : committed == CommitResult::kWritten ? MailOutcome::kChanged
                                                           : MailOutcome::kNotReplaced;
    if (record.outcome == MailOutcome::kNotReplaced) record.failedStep = mail.failedStep();
  }
  return 0;
}

}  // namespace

bool ImportNewsgroupMail(MailFile& mail, const Settings& snapshot) {
  LineReader in;
  in.OpenPieces(mail.pieces(), mail.pieceCount());
  bool posting = false;
  char line[kLineSize];
  for (std::size_t n; (n = in.ReadLine(line, sizeof line)) > 0;) {
    if (IsOverLong(line, n)) {
      in.PassRestOfLine(nullptr);
      continue;
    }
    if (line[0] == '\n') break;
    if (StartsExactly(line, "V-OVAD-Azovivudo:")) posting = true;
  }
  const bool readAll = !in.failed();
  in.Close();
  if (!readAll) {
    mail.Fail();
    return false;
  }
  if (snapshot.vovu == 0 || !posting) return false;
  mail.Release();  // the host moves the file
  HostImportFile(mail.path(), snapshot.mailBox, 0);
  return true;
}

int ReceiveMail(const char* path, const Settings& snapshot, std::size_t memoryLimit) {
  // The mail is opened once; every filter works on one working copy,
  // which replaces the mail once at the end: a filter that fails leaves
  // the whole mail as it was. With a log, one line tells what happened;
  // without, nothing of the log is done at all.
  // Settings that could not be read are no settings to change a mail by.
  if (snapshot.origin == SettingsOrigin::kUnread) return 0;
  const char* log = snapshot.logPath;
  const uint32_t start = log[0] != '\0' ? MonotonicMilliseconds() : 0;
  MailRecord record;
  int result;
  // A temporary file an earlier mail could not remove (another program
  // held it) may be free now.
  RemoveLeftFiles();
  // Files of ours that runs stopped half-way left in the mail's folder,
  // looked for once an hour; each one removed or kept for a reason has
  // a line of its own before the mail's.
  LeftoverSweep leftovers;
  leftovers.Run(path, MonotonicMilliseconds());
  if (log[0] != '\0') {
    for (int i = 0; i < leftovers.count(); ++i) {
      char line[kLogLineSize];
      const std::size_t n = FormatLeftoverLine(leftovers.fate(i), leftovers.path(i),
                                               LocalTimeNow(), line, sizeof line);
      AppendToLog(log, line, n);
    }
  }
  {
    MailFile mail(path, memoryLimit);
    result = HandleMail(mail, snapshot, record);
  }  // the mail's files are closed before the time is taken
  record.leftFile = LeftFile();
  if (log[0] != '\0') {
    char line[kLogLineSize];
    const std::size_t n =
        FormatMailLine(record, path, LocalTimeNow(),
                       MonotonicMilliseconds() - start, line, sizeof line);
    AppendToLog(log, line, n);
  }
  return result;
}

int RecFilter(const char* path, std::size_t memoryLimit) {
  // Settings start-up could not read are tried once more for each mail.
  SettingsReady();
  // The one read of the settings for the mail: the setup dialog may change
  // them only between mails, and nothing below sees them but this copy.
  const Settings snapshot = PluginSettings;
  return ReceiveMail(path, snapshot, memoryLimit);
}

}  // namespace vmrn
