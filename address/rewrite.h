// Sender and recipient rewriting: every address of the From, To and Cc
// fields on a line of its own, as label, quoted display name and bracketed
// address. The name comes from the mail, the AL-Mail32 address book, the
// directory, or the address's local part, the first that has one.
#pragma once

#include "address/address_report.h"
#include "mail/mail_file.h"

namespace vmrn {

// Runs the filter over the mail at `path` (the last of the pipeline). The
// mail is replaced only when a name came from an address book, the
// directory, or (on a From or To line) the local part; it then carries the
// tag " Address". With a report (for the log), the directory round
// reports into its directory report, and the addresses the directory was
// asked to name and the fields kept as they were are noted in it.
void RewriteAddresses(MailFile& mail, AddressReport* report = nullptr);
void RewriteAddresses(const char* path);

}  // namespace vmrn
