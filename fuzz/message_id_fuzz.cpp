// Fuzz target: RepairMessageId over a whole mail file. The mail is either
// left byte for byte as it was or written anew with every line in CR LF and
// the body after the header unchanged; header lines other than Message-ID
// fields and the marker line come out as they were; a second run changes
// nothing more; a mail without a Message-ID field in its header is never
// touched; no temporary file stays behind.
#include <cstdint>
#include <string>

#include "filters/message_id.h"
#include "fuzz/mail_check.h"
#include "tests/support/run_alone.h"

using namespace fuzz_mail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string path = Folder() + "mail";
  WriteBytes(path, in);

  vmrn::RunAlone(vmrn::RepairMessageId, path.c_str());

  const std::string out = ReadBytes(path);
  CheckOnlyFiles({"mail"});
  if (!HeaderHas(in, {"Message-ID:"}))
    Check(out == in, "a mail without a Message-ID field changed");
  CheckRewrittenOrKept(in, out);
  CheckOtherHeaderLinesKept(in, out, {"Message-ID:"});

  // What the repair wrote needs no more repair: a second run over its own
  // output leaves it byte for byte.
  vmrn::RunAlone(vmrn::RepairMessageId, path.c_str());
  Check(ReadBytes(path) == out, "a repaired mail was repaired again");
  CheckOnlyFiles({"mail"});
  return 0;
}
