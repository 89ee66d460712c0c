// Loading vmrn.dll into the test host: refused with the error box when one
// host function is missing, loaded and answering when all 34 are there,
// also in a host whose file is not called Almail.exe.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/host/wintest.h"

using namespace wintest;

namespace {

std::string Host(const std::string& dir, const std::string& args,
                 const char* file = "Almail.exe") {
  std::string exe = kBin + dir + file;
  Run r = RunProgram("\"" + exe + "\" --plugin \"" + kBin + "vmrn.dll\" " + args);
  return r.output;
}

void ExpectLoadedAndAnswering(const std::string& out) {
  EXPECT_EQ(out.find("box caption"), std::string::npos) << out;
  EXPECT_NE(out.find("load: ok\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("name: Velmoran Rariduzer Plugin\r\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("startup: 1\r\n"), std::string::npos) << out;
  // Start-up asks for the mailbox folder once for each derived path, and
  // calls nothing else of the host.
  EXPECT_NE(out.find("calls: APAGetMailbox 2\r\n"), std::string::npos) << out;
  for (const char* other : {"APAImportFile", "APASendGetHeader",
                            "APASendSetHeader", "APARegistCallback"})
    EXPECT_NE(out.find(std::string("calls: ") + other + " 0\r\n"),
              std::string::npos)
        << out;
  EXPECT_NE(out.find("unload: ok\r\n"), std::string::npos) << out;
}

TEST(Load, RefusedWithTheErrorBoxWhenOneHostFunctionIsMissing) {
  const std::string caption = "box caption: " + Sjis("プラグインエラー") + "\r\n";
  // The message's own line break is shown escaped by the host as \r\n.
  const std::string text =
      "box text: " +
      Sjis("プラグイン「Velmoran Rariduzer Plugin」でエラーが発生しました。") +
      "\\r\\n" + Sjis("AL-Mail32とプラグインのバージョンを確認してください") +
      "\r\n";
  for (const char* missing :
       {"APARegistCallback", "APAFolderReply", "APAJisToSjis"}) {
    SCOPED_TRACE(missing);
    std::string out =
        Host(std::string("without-") + missing + "\\", "--close-boxes load");
    EXPECT_NE(out.find(caption), std::string::npos) << out;
    EXPECT_NE(out.find(text), std::string::npos) << out;
    // One OK button and the stop icon.
    EXPECT_NE(out.find("box buttons: 1 (OK), icons: 1\r\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("load: refused"), std::string::npos) << out;
    // Exactly one box.
    EXPECT_EQ(out.find("box caption:"), out.rfind("box caption:"));
  }
}

// The functions bound are the running host's own: its counts show the
// calls. The second host is the same program as MailHost.exe, alone in its
// folder: a load of "Almail.exe" by name would fail there, or load another
// copy whose functions count elsewhere.
TEST(Load, LoadsWithAllHostFunctionsAndAnswers) {
  for (const auto& [dir, file] :
       {std::pair<const char*, const char*>{"", "Almail.exe"},
        {"renamed\\", "MailHost.exe"}}) {
    SCOPED_TRACE(file);
    // The host adds the folder's closing backslash itself; one before the
    // closing quote would escape it on the command line.
    std::string folder = NewFolder();
    folder.pop_back();
    std::string out = Host(dir, "--close-boxes --mailbox \"" + folder +
                                    "\" load name startup calls unload",
                           file);
    ExpectLoadedAndAnswering(out);
  }
}

}  // namespace
