// One filter, or one filter pass, on a mail on its own, its result put over
// the mail at once: for the tests, fuzz targets and benchmarks. The plug-in
// runs every filter on one working copy and commits once
// (plugin/receive.cpp); these are that road with one filter on it, through
// the same MailFile calls.
#pragma once

#include <cstddef>

#include "mail/filter_pass.h"
#include "mail/line_io.h"
#include "mail/mail_file.h"

namespace vmrn {

// Opens the mail at `path`, runs `filter` on its working copy and commits
// it. Nothing when the mail cannot be opened.
inline void RunAlone(void (*filter)(MailFile&), const char* path) {
  MailFile mail(path);
  if (!mail.Open()) return;
  filter(mail);
  mail.Commit();
}

// One pass of `handler` over the mail at `path` (FilterPass::Run), the
// changed copy committed at once. kNotRun when the mail cannot be opened;
// kFailed also when a changed copy could not be put over the mail. No
// temporary file is left on any path.
inline PassResult RunPassAlone(const char* path, const char* prefix,
                               LineHandler& handler,
                               std::size_t blockSize = kDefaultBlockSize) {
  MailFile mail(path);
  if (!mail.Open()) return PassResult::kNotRun;
  PassResult result = FilterPass::Run(mail, prefix, handler, blockSize);
  if (result == PassResult::kReplaced && mail.Commit() == CommitResult::kFailed)
    return PassResult::kFailed;
  return result;
}

}  // namespace vmrn
