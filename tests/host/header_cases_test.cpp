// The whole-mail header cases through the real DLL in the test host.
#include <gtest/gtest.h>

#include <string>

#include "tests/cases/all_cases.h"
#include "tests/host/wintest.h"

using namespace wintest;

namespace {

// Runs the host once over the mail; returns the mail after.
std::string Receive(const std::string& folder, const std::string& mailPath) {
  const std::string box = folder.substr(0, folder.size() - 1);
  Run r = RunProgram("\"" + kBin + "Almail.exe\" --mailbox \"" + box +
                     "\" load startup recfilter \"" + mailPath + "\"");
  EXPECT_NE(r.output.find("recfilter: 0\r\n"), std::string::npos) << r.output;
  return ReadBytes(mailPath);
}

TEST(HeaderCases, ThroughTheDll) {
  for (const header_cases::Case& c : header_cases::AllCases()) {
    SCOPED_TRACE(c.what);
    const std::string folder = NewFolder();
    WriteBytes(folder + "Mailbox.ini", std::string("[VMRN]\r\n") + c.settings);
    if (!c.book.empty()) WriteBytes(folder + "address", c.book);
    const std::string path = folder + "0001.txt";
    WriteBytes(path, c.mail);
    EXPECT_EQ(Receive(folder, path), c.expected);
    if (c.twice) {
      SCOPED_TRACE("second run");
      EXPECT_EQ(Receive(folder, path), c.expected);
    }
  }
}

}  // namespace
