// Fuzz target: the whole received-mail pipeline (RecFilter) with every
// filter on and the host's import replaced by a fake that records its calls.
// The first byte of the input sets VOVU (bit 0), TREE (bit 1), EXP (bit 2)
// and BOOK (bit 3); the rest is the mail. The result is 4 exactly when VOVU
// is on and the header holds a newsgroup line, and then the import was
// called once with the mail and the mail is byte for byte the input;
// otherwise it is 0, the import was not called, and the mail is as it was,
// or has only a new status code, or was written anew with every line in
// CR LF (and, when no part could be removed, with its body and the header
// lines no filter handles kept). No temporary file stays behind. The same
// mail run again with a working copy that outgrows memory (a small limit
// from the flags' high bits) comes out byte for byte the same; and a second
// run over what the first one wrote changes nothing, when its header ends
// (a header without its empty line has its marker line gain " / Face" at
// every run that sees a mark, as the marks always did) and it is no
// gateway multipart mail (one left with one part has that part's header
// lines in its own header, where only the next run's Message-ID repair
// sees them).
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/address_books.h"
#include "fuzz/mail_check.h"
#include "plugin/host_api.h"
#include "plugin/receive.h"
#include "plugin/settings.h"
#include "text/ascii.h"

using namespace fuzz_mail;

namespace {

struct Import {
  std::string path, mailbox;
  int flag;
};
std::vector<Import> imports;

int VMRN_STDCALL FakeImport(const char* path, const char* mailbox, int flag) {
  imports.push_back({path, mailbox, flag});
  return 1;
}

bool HasNewsgroupLine(const std::string& mail) {
  for (const std::string& line : HeaderLines(mail))
    if (vmrn::StartsExactly(line.c_str(), "V-OVAD-Azovivudo:")) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = Folder() + "mail";

  vmrn::PluginSettings = vmrn::Settings{};  // DELETE, MARK, ADRCNV on
  vmrn::PluginSettings.vovu = flags & 1;
  vmrn::PluginSettings.tree = (flags >> 1) & 1;
  vmrn::PluginSettings.exp = (flags >> 2) & 1;
  vmrn::PluginSettings.book = (flags >> 3) & 1;
  vmrn::PluginSettings.ldap = 0;
  std::snprintf(vmrn::PluginSettings.mailBox, vmrn::kPathSize, "News\\Inbox.box");
  UseBooks("book");
  unlink((Folder() + "book").c_str());
  vmrn::HostApi.fn[vmrn::kImportFile] = reinterpret_cast<vmrn::AnyFunction>(&FakeImport);
  // First with the small limit, then as the plug-in runs.
  const std::size_t limits[] = {0, 2, 3, 17, 64, 100, 255, 1000, 4095, 4096,
                                5000, 8191, 8192, 9000, 65536, 70000};
  imports.clear();
  WriteBytes(path, in);
  vmrn::RecFilter(path.c_str(), limits[flags >> 4]);
  const std::string outLimited = ReadBytes(path);
  unlink((Folder() + "book").c_str());
  imports.clear();
  WriteBytes(path, in);

  const int result = vmrn::RecFilter(path.c_str());

  const std::string out = ReadBytes(path);
  Check(out == outLimited, "a working copy that outgrew memory gave other bytes");
  CheckOnlyFiles({"mail", "address", "book"});
  CheckPluginBook("book");
  Check(result == 0 || result == vmrn::kImported, "RecFilter gave neither 0 nor 4");
  const bool posting = vmrn::PluginSettings.vovu != 0 && HasNewsgroupLine(in);
  Check((result == vmrn::kImported) == posting,
        "the import took a mail it should not, or missed a posting");
  if (result == vmrn::kImported) {
    Check(imports.size() == 1 && imports[0].path == path &&
              imports[0].mailbox == "News\\Inbox.box" && imports[0].flag == 0,
          "an imported mail was not handed over once");
    Check(out == in, "an imported mail was changed");
    return 0;
  }
  Check(imports.empty(), "a mail went to the import with a result of 0");
  if (out != in && BodyStart(out) != std::string::npos &&
      !HeaderHas(in, {"Content-Type: multipart/mixed;"})) {
    vmrn::RecFilter(path.c_str());
    Check(ReadBytes(path) == out, "a second run changed the filtered mail");
    WriteBytes(path, out);
  }
  if (!HeaderHas(in, {"Message-ID:", "Content-Type: multipart/mixed;",
                      "Sensitivity:", "Priority:", "Importance:", "From:",
                      "To:", "Cc:"}))
    Check(out == in, "a mail no filter looks at changed");
  if (out == in || OnlyStatusDiffers(in, out)) return 0;
  CheckCrLfLines(in, out);
  if (HeaderHas(in, {"Content-Type: multipart/mixed;"})) return 0;
  CheckBodyKept(in, out);
  CheckOtherHeaderLinesKept(in, out, {"Message-ID:", "X-Face:", "X-ALMail-Status:",
                                      "From:", "To:", "Cc:"});
  return 0;
}
