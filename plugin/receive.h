// The received-mail pipeline behind APCRecFilter.
#pragma once

#include "mail/mail_file.h"
#include "plugin/settings.h"

namespace vmrn {

// Result of RecFilter when the mail went to the host's import.
constexpr int kImported = 4;

// Runs the newsgroup import and, if it did not take the mail, every filter
// that is switched on, in their fixed order, with the settings of
// `snapshot` (one copy for the mail; nothing below reads any other).
// Returns kImported or 0. The working copy is held in memory up to
// `memoryLimit` bytes. With settings that could not be read (origin
// kUnread) the mail is left as it was and 0 returned.
int ReceiveMail(const char* path, const Settings& snapshot,
                std::size_t memoryLimit = kWorkingCopyLimit);

// ReceiveMail with a snapshot of PluginSettings taken now, after one more
// read of settings that are still unread (SettingsReady): what the export
// APCRecFilter does for each mail.
int RecFilter(const char* path, std::size_t memoryLimit = kWorkingCopyLimit);

// Hands a gateway newsgroup posting to the host's import (with VOVU on).
// True when it did; a header that could not be read through (no memory
// for the reading) fails the mail.
bool ImportNewsgroupMail(MailFile& mail, const Settings& snapshot);

}  // namespace vmrn
