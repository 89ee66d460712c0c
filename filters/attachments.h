// Gateway attachment removal: the rich-text, HTML and header-text parts
// that the Velmoran mail gateway adds to multipart mail ("RFB1.rtf" ..
// "RFB3.rtf", "U0000001.HTM" .. "U0000003.HTM", "HEADER01.TXT") leave the
// mail. A mail left with one part becomes a plain single-part mail: its
// header without the multipart field, then the part whole, its own header
// lines first.
#pragma once

#include "mail/mail_file.h"

namespace vmrn {

// Runs the filter over the mail's working copy: one pass that removes the
// gateway's parts (tag " RTF"), and, when exactly one part remains, the
// single-part status and a second pass that makes the mail a plain one.
void StripGatewayAttachments(MailFile& mail);

}  // namespace vmrn
