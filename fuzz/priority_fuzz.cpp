// Fuzz target: MarkPriority over a whole mail file. Besides the picture,
// which a rewrite adds to the header, the filter may write a status code
// over the first bytes of the file in place; apart from that the mail is
// either byte for byte as it was or written anew with every line in CR LF
// and its body unchanged; header lines other than the picture, the status
// and the marker line come out as they were. A mail without a priority,
// sensitivity or importance field is never touched, one with an X-Face
// field never rewritten; a mail marked once (its header ending in an empty
// line) is left by a second run; no temporary file stays behind.
#include <cstdint>
#include <cstring>
#include <string>

#include "filters/priority.h"
#include "fuzz/mail_check.h"
#include "mail/marks.h"
#include "tests/support/run_alone.h"

using namespace fuzz_mail;

namespace {

// The status code characters after "X-ALMail-Status: " are one of the
// marks' codes.
bool IsMarkCode(const std::string& out) {
  for (unsigned m = 1; m < 8; ++m)
    if (out.compare(0, vmrn::kStatusCodeLength, vmrn::StatusCodes[m].text,
                    vmrn::kStatusCodeLength) == 0)
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string path = Folder() + "mail";
  WriteBytes(path, in);

  vmrn::RunAlone(vmrn::MarkPriority, path.c_str());

  const std::string out = ReadBytes(path);
  CheckOnlyFiles({"mail"});
  if (!HeaderHas(in, {"Sensitivity:", "Priority:", "Importance:"}))
    Check(out == in, "a mail without priority fields changed");
  if (out == in) return 0;
  CheckOtherHeaderLinesKept(in, out, {"X-Face:", "X-ALMail-Status:"});
  if (OnlyStatusDiffers(in, out)) {
    Check(IsMarkCode(out), "the status line got a code that is no mark");
    return 0;
  }
  Check(!HeaderHas(in, {"X-Face:"}), "a mail with a picture was rewritten");
  CheckCrLfLines(in, out);
  CheckBodyKept(in, out);

  // With the picture in a header that ends, a second run only writes the
  // same status again.
  if (BodyStart(in) != std::string::npos) {
    vmrn::RunAlone(vmrn::MarkPriority, path.c_str());
    Check(ReadBytes(path) == out, "a marked mail was marked again");
    CheckOnlyFiles({"mail"});
  }
  return 0;
}
