// Fuzz target: StripGatewayAttachments over a whole mail file. The filter
// only leaves lines out: what it writes is the mail's own lines, whole and
// in their order, apart from its marker line and the single-part status
// written over the first line. A mail that is not multipart, or names no
// gateway part anywhere, is never touched; a rewritten mail has every line
// in CR LF; no temporary file stays behind.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "filters/attachments.h"
#include "fuzz/mail_check.h"
#include "mail/marker.h"
#include "mail/marks.h"
#include "text/header_text.h"
#include "tests/support/run_alone.h"

using namespace fuzz_mail;

namespace {

const char* const kGatewayNames[] = {
    "name=\"RFB1.rtf\"",     "name=\"RFB2.rtf\"",     "name=\"RFB3.rtf\"",
    "name=\"U0000001.HTM\"", "name=\"U0000002.HTM\"", "name=\"U0000003.HTM\"",
    "name=\"HEADER01.TXT\"",
};

bool NamesGatewayPartAnywhere(const std::string& mail) {
  // FindNoCase stops at a NUL: look at each NUL-free stretch.
  for (std::size_t at = 0; at <= mail.size();) {
    std::size_t end = mail.find('\0', at);
    if (end == std::string::npos) end = mail.size();
    std::string piece = mail.substr(at, end - at);
    for (const char* name : kGatewayNames)
      if (vmrn::FindNoCase(piece.c_str(), name) != nullptr) return true;
    at = end + 1;
  }
  return false;
}

// An existing marker line as the filter extends it.
std::string Extended(std::string_view line) {
  std::string text(line);
  text.resize(std::strlen(text.c_str()));
  vmrn::TrimTrailingWhitespace(text.data());
  text.resize(std::strlen(text.c_str()));
  return text + " / RTF\n";
}

// Whether output line `o` (the `index`-th) can be the input line `i`.
bool Same(std::string_view i, std::string_view o, std::size_t index) {
  if (i == o) return true;
  std::string ic(i);
  if (vmrn::IsMarkerLine(ic.c_str()) && o == Extended(i)) return true;
  // The single-part status, written over the first line of the file.
  constexpr std::string_view kStatus = "X-ALMail-Status: ";
  constexpr std::string_view kSingle = vmrn::kSinglePartStatus;
  if (index == 0 && o.substr(0, kSingle.size()) == kSingle &&
      i.substr(0, kStatus.size()) == kStatus && i.size() == o.size() &&
      i.substr(kSingle.size()) == o.substr(kSingle.size()))
    return true;
  return false;
}

void CheckLinesFromInput(const std::string& in, const std::string& out) {
  const std::string readIn = AsRead(in), readOut = AsRead(out);
  const std::vector<Line> inLines = Lines(readIn), outLines = Lines(readOut);
  const std::string newMarker = std::string(vmrn::kMarkerName) + " RTF\n";
  bool newMarkerSeen = false;
  std::size_t j = 0;
  for (std::size_t k = 0; k < outLines.size(); ++k) {
    std::string_view o = outLines[k].text;
    if (!newMarkerSeen && o == newMarker) {
      newMarkerSeen = true;
      continue;
    }
    while (j < inLines.size() && !Same(inLines[j].text, o, k)) ++j;
    if (j == inLines.size()) {
      std::fprintf(stderr, "output line %zu is no line of the mail\n", k);
      Fail("a line came from nowhere");
    }
    ++j;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string path = Folder() + "mail";
  WriteBytes(path, in);

  vmrn::RunAlone(vmrn::StripGatewayAttachments, path.c_str());

  const std::string out = ReadBytes(path);
  CheckOnlyFiles({"mail"});
  if (!HeaderHas(in, {"Content-Type: multipart/mixed;"}) ||
      !NamesGatewayPartAnywhere(in))
    Check(out == in, "a mail without gateway parts changed");
  if (out == in) return 0;
  CheckCrLfLines(in, out);
  CheckLinesFromInput(in, out);
  return 0;
}
