// A short soak of the DLL in one host process (the long one, with figures,
// is bench/soak): mails that every filter changes, with the directory off
// and on, must leave the process's handles as they were after the first
// mail; without the directory its heaps too. Counts only, no time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/host/wintest.h"

using namespace wintest;

namespace {

struct Counts {
  unsigned long mails = 0, heap = 0, handles = 0;
};

// The "soak:" lines of the host's output.
std::vector<Counts> SoakLines(const std::string& output) {
  std::vector<Counts> out;
  for (size_t at = output.find("soak: "); at != std::string::npos;
       at = output.find("soak: ", at + 1)) {
    Counts c;
    if (std::sscanf(output.c_str() + at,
                    "soak: %lu mails, heap %lu bytes in %*lu blocks, private %*lu bytes, "
                    "handles %lu",
                    &c.mails, &c.heap, &c.handles) == 3)
      out.push_back(c);
  }
  return out;
}

std::string Mail() {
  std::string m =
      "X-ALMail-Status: AAA\r\nMessage-ID: <20261221.soak>\r\n"
      "From: taro.yamada@velmoran.example.jp\r\n"
      "To: hanako.sato@velmoran.example.jp, nobody@velmoran.example.jp\r\n"
      "Subject: soak\r\nImportance: High\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"=_s\"\r\n\r\n"
      "--=_s\r\nContent-Type: text/plain\r\n\r\ntext\r\n\r\n"
      "--=_s\r\nContent-Type: application/rtf;\r\n\tname=\"RFB1.rtf\"\r\n\r\n"
      "e1xydGYxfQ==\r\n\r\n--=_s--\r\n";
  return m;
}

TEST(Soak, ManyMailsKeepNoHandlesAndWithoutTheDirectoryNoBytes) {
  ASSERT_FALSE(Env("VMRN_LDAP_PORT").empty()) << "run through with_directory.sh";
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "directory on" : "directory off");
    std::string folder = NewFolder();
    std::string settings = "[VMRN]\r\nDELETE=1\r\nMARK=1\r\nADRCNV=1\r\nBOOK=0\r\n";
    settings += directory ? "LDAP=1\r\nLDAP-CN=cn\r\nLDAP-HOST=127.0.0.1:" +
                                Env("VMRN_LDAP_PORT") + "\r\nLDAP-BASE=" +
                                Env("VMRN_LDAP_BASE") + "\r\n"
                          : "LDAP=0\r\n";
    WriteBytes(folder + "Mailbox.ini", settings);
    WriteBytes(folder + "soak.txt", Mail());
    WriteBytes(folder + "check.txt", Mail());
    std::string box = folder.substr(0, folder.size() - 1);
    wintest::Run r = RunProgram("\"" + kBin + "Almail.exe\" --mailbox \"" + box +
                       "\" load startup recfilter \"" + folder + "check.txt\" soak \"" +
                       folder + "soak.txt\" 40 13");
    ASSERT_EQ(r.exitCode, 0u) << r.output;
    // Every filter changed the mail, and the directory named the sender.
    std::string checked = ReadBytes(folder + "check.txt");
    EXPECT_NE(checked.find("Message-Id"), std::string::npos) << checked;
    EXPECT_NE(checked.find("Address"), std::string::npos) << checked;
    if (directory) {
      EXPECT_NE(checked.find("From: \"" + Sjis("山田 太郎")), std::string::npos) << checked;
    }
    std::vector<Counts> lines = SoakLines(r.output);
    ASSERT_EQ(lines.size(), 4u) << r.output;  // after mails 1, 14, 27 and 40
    for (const Counts& c : lines) {
      SCOPED_TRACE(c.mails);
      EXPECT_EQ(c.handles, lines[0].handles);
      if (!directory) {
        EXPECT_EQ(c.heap, lines[0].heap);
      }
    }
  }
}

}  // namespace
