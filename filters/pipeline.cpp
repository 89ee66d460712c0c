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

int ImportNewsgroupMail(const char* path) {
  LineReader in;
  if (!in.Open(path)) return 0;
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
  HostImportFile(path, PluginSettings.mailBox, 0);
  return 1;
}

int RecFilter(const char* path) {
  if (ImportNewsgroupMail(path) == 1) return kImported;
  // Every filter works on one working copy, which replaces the mail once at
  // the end: a filter that fails leaves the whole mail as it was.
  MailFile mail(path);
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
