// Fuzz target: RewriteAddresses over a whole mail file, with a host address
// book in the fuzz folder and the directory off. The first byte of the input
// sets TREE (bit 0), EXP (bit 1) and BOOK (bit 2, with a plug-in book in the
// folder, emptied before each run); the rest is the mail. The mail is either
// byte for byte as it was or written anew with every line in CR LF and the
// body unchanged; header lines other than the address fields and the marker
// line come out as they were; a mail without From, To or Cc fields is never
// touched; the plug-in book gets whole CR LF entries; no temporary file
// stays behind; and a second run over what the first one wrote changes
// nothing.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "address/rewrite.h"
#include "fuzz/address_books.h"
#include "fuzz/mail_check.h"
#include "plugin/settings.h"
#include "tests/support/settings_forms.h"

using namespace fuzz_mail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = Folder() + "mail";

  vmrn::PluginSettings = vmrn::Settings{};
  vmrn::PluginSettings.tree = flags & 1;
  vmrn::PluginSettings.exp = (flags >> 1) & 1;
  vmrn::PluginSettings.book = (flags >> 2) & 1;
  vmrn::PluginSettings.ldap = 0;
  UseBooks("book");
  unlink((Folder() + "book").c_str());
  WriteBytes(path, in);

  vmrn::RewriteAddresses(path.c_str());

  const std::string out = ReadBytes(path);
  CheckOnlyFiles({"mail", "address", "book"});
  CheckPluginBook("book");
  if (vmrn::PluginSettings.book == 0)
    Check(access((Folder() + "book").c_str(), F_OK) != 0,
          "the plug-in book was written with BOOK off");
  Check(ReadBytes(Folder() + "address") == kHostBook, "the host book changed");
  if (!HeaderHas(in, {"From:", "To:", "Cc:"}))
    Check(out == in, "a mail without address fields changed");
  CheckRewrittenOrKept(in, out);
  CheckOtherHeaderLinesKept(in, out, {"From:", "To:", "Cc:"});
  if (out != in) {
    vmrn::RewriteAddresses(path.c_str());
    Check(ReadBytes(path) == out, "a second run changed the rewritten mail");
  }
  return 0;
}
