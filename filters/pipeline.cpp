#include "filters/pipeline.h"

#include "address/rewrite.h"
#include "filters/attachments.h"
#include "filters/filter_pass.h"
#include "filters/line_io.h"
#include "filters/message_id.h"
#include "filters/priority.h"
#include "plugin/host_api.h"
#include "plugin/settings.h"
#include "text/prefix.h"

namespace vmrn {

namespace {

// The filters in the order they run; each sees the file the one before left.
struct Stage {
  int Settings::*setting;  // null: always runs
  void (*filter)(MailFile& mail);
};

const Stage kStages[] = {
    {nullptr, RepairMessageId},
    {&Settings::del, StripGatewayAttachments},
    {&Settings::mark, MarkPriority},
    {&Settings::adrcnv, RewriteAddresses},
};

}  // namespace

int ImportNewsgroupMail(MailFile& mail) {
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
  in.Close();
  if (PluginSettings.vovu == 0 || !posting) return 0;
  mail.Release();  // the host moves the file
  HostImportFile(mail.path(), PluginSettings.mailBox, 0);
  return 1;
}

int ImportNewsgroupMail(const char* path) {
  MailFile mail(path);
  return mail.Open() ? ImportNewsgroupMail(mail) : 0;
}

int RecFilter(const char* path, std::size_t memoryLimit) {
  // The mail is opened once; every filter works on one working copy,
  // which replaces the mail once at the end: a filter that fails leaves
  // the whole mail as it was.
  MailFile mail(path, memoryLimit);
  if (!mail.Open()) return 0;
  if (ImportNewsgroupMail(mail) == 1) return kImported;
  for (const Stage& stage : kStages) {
    if (mail.failed()) break;
    if (stage.setting != nullptr && PluginSettings.*(stage.setting) == 0)
      continue;
    stage.filter(mail);
  }
  mail.Commit();
  return 0;
}

}  // namespace vmrn
