// Priority marks: the mail's priority, sensitivity and importance fields
// become a picture (an X-Face field, unless the mail has one) and a mark in
// the host's status line.
#pragma once

#include "mail/mail_file.h"

namespace vmrn {

// Runs the filter over the mail at `path`. With at least one mark and no
// X-Face field the picture and the tag " Face" go in at the end of the
// header; with at least one mark the status line gets the marks' code.
void MarkPriority(MailFile& mail);
void MarkPriority(const char* path);

}  // namespace vmrn
