// Sender and recipient rewriting: every address of the From, To and Cc
// fields on a line of its own, as label, quoted display name and bracketed
// address. The name comes from the mail, the AL-Mail32 address book, the
// directory, or the address's local part, the first that has one.
#pragma once

#include "address/address_report.h"
#include "address/address_settings.h"
#include "directory/directory_settings.h"
#include "mail/mail_file.h"

namespace vmrn {

// Runs the filter over the mail (the last of the pipeline), with the
// mail's address settings and, when they ask the directory, its directory
// settings (both the caller's, read only). The mail is replaced only when a
// name came from an address book, the directory, or (on a From or To line)
// the local part; it then carries the tag " Address". With a report (for
// the log), the directory round reports into its directory report, and the
// addresses the directory was asked to name and the fields kept as they
// were are noted in it.
void RewriteAddresses(MailFile& mail, const AddressSettings& settings,
                      const DirectorySettings& directory,
                      AddressReport* report = nullptr);

}  // namespace vmrn
