// Priority marks: the mail's priority, sensitivity and importance fields
// become a picture (an X-Face field, unless the mail has one) and a mark in
// the host's status line.
#pragma once

#include "mail/mail_file.h"

namespace vmrn {

// Runs the filter over the mail's working copy. With at least one mark and
// no X-Face field the picture and the tag " Face" go in at the end of the
// header; with at least one mark the status line gets the marks' code
// (MailFile::EditStatus; one it refuses fails the mail).
void MarkPriority(MailFile& mail);

}  // namespace vmrn
