// The received-mail pipeline behind APCRecFilter.
#pragma once

#include "mail/mail_file.h"

namespace vmrn {

// Result of RecFilter when the mail went to the host's import.
constexpr int kImported = 4;

// Runs the newsgroup import and, if it did not take the mail, every filter
// that is switched on, in their fixed order. Returns kImported or 0.
// The working copy is held in memory up to `memoryLimit` bytes.
int RecFilter(const char* path, std::size_t memoryLimit = kWorkingCopyLimit);

// Hands a gateway newsgroup posting to the host's import (with VOVU on).
// Returns 1 when it did, 0 otherwise.
int ImportNewsgroupMail(const char* path);
int ImportNewsgroupMail(MailFile& mail);

}  // namespace vmrn
