// The road of one received mail through the real DLL in the test host, with
// a real directory (started by tests/directory/with_directory.sh): bytes in,
// bytes out, against the fixtures in tests/fixtures/road.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/host/wintest.h"

using namespace wintest;

namespace {

// The settings of the road: every filter on, the directory with NEROLAN.
std::string Settings(const std::string& extra = "") {
  return "[VMRN]\r\nLDAP=1\r\nNEROLAN=1\r\nLDAP-CN=cn\r\nLDAP-HOST=127.0.0.1:" +
         Env("VMRN_LDAP_PORT") + "\r\nLDAP-BASE=" + Env("VMRN_LDAP_BASE") + "\r\n" +
         extra;
}

// Runs the host on one mail in a new mailbox folder; returns the mail after.
std::string Receive(const std::string& ini, const std::string& mail) {
  std::string folder = NewFolder();
  WriteBytes(folder + "Mailbox.ini", ini);
  WriteBytes(folder + "0001.txt", mail);
  std::string box = folder.substr(0, folder.size() - 1);
  Run r = RunProgram("\"" + kBin + "Almail.exe\" --mailbox \"" + box +
                     "\" load startup recfilter \"" + folder + "0001.txt\"");
  EXPECT_NE(r.output.find("recfilter: 0\r\n"), std::string::npos) << r.output;
  return ReadBytes(folder + "0001.txt");
}

const std::string kFixtures = VMRN_FIXTURES;

TEST(Road, GatewayMailFromTheDirectory) {
  ASSERT_FALSE(Env("VMRN_LDAP_PORT").empty()) << "run through with_directory.sh";
  std::string in = ReadBytes(kFixtures + "gateway.in");
  ASSERT_FALSE(in.empty());
  EXPECT_EQ(Receive(Settings(), in), ReadBytes(kFixtures + "gateway.out"));
}

// The same mails against the directory whose schema spells
// nerolanDepartmentName and telephoneNumber, with LDAP-CN=CN where it
// returns cn: the bytes the lower-case directory gives.
TEST(Road, MixedCaseDirectoryNamesAsTheLowerCaseOne) {
  ASSERT_FALSE(Env("VMRN_LDAP_OTHERCASE_PORT").empty()) << "run through with_directory.sh";
  const std::string ini = "[VMRN]\r\nLDAP=1\r\nNEROLAN=1\r\nLDAP-CN=CN\r\nLDAP-HOST=127.0.0.1:" +
                          Env("VMRN_LDAP_OTHERCASE_PORT") + "\r\nLDAP-BASE=" +
                          Env("VMRN_LDAP_OTHERCASE_BASE") + "\r\n";
  EXPECT_EQ(Receive(ini, ReadBytes(kFixtures + "gateway.in")),
            ReadBytes(kFixtures + "gateway.out"));
  std::string mail =
      "X-ALMail-Status: AAAA\r\nMessage-ID: <a@b>\r\nFrom: \"Taro\" <t@x.jp>\r\n"
      "To: taro.yamada@velmoran.example.jp\r\n\r\nbody\r\n";
  EXPECT_EQ(Receive(ini, mail),
            "X-ALMail-Status: AAAA\r\nMessage-ID: <a@b>\r\nFrom: \"Taro\" <t@x.jp>\r\n"
            "To: \"" + Sjis("山田 太郎 【営業部】") + "\" <taro.yamada@velmoran.example.jp>\r\n"
            "X-Velmoran-Rariduzer-Plugin: Address\r\n\r\nbody\r\n");
}

TEST(Road, WithoutNerolanNoDirectoryLines) {
  std::string in = ReadBytes(kFixtures + "gateway.in");
  std::string expected = ReadBytes(kFixtures + "gateway.out");
  std::string lines = "X-Nerolan-Organization: " + Sjis("営業部") +
                      "\r\nX-Nerolan-Title: " + Sjis("課長") +
                      "\r\nX-Nerolan-telephonenumber: 03-1234-5678\r\n";
  size_t at = expected.find(lines);
  ASSERT_NE(at, std::string::npos);
  expected.erase(at, lines.size());
  std::string ini = Settings();
  ini.replace(ini.find("NEROLAN=1"), 9, "NEROLAN=0");
  EXPECT_EQ(Receive(ini, in), expected);
}

TEST(Road, NamesFromTheMailLeaveItUntouched) {
  std::string mail =
      "X-ALMail-Status: AAAA\r\nMessage-ID: <a@b>\r\n"
      "From: \"Taro\" <taro.yamada@velmoran.example.jp>\r\n"
      "To: hanako.sato@velmoran.example.jp (Hanako)\r\n\r\nbody\r\n";
  EXPECT_EQ(Receive(Settings(), mail), mail);
}

TEST(Road, RecipientsFromTheDirectoryAndTheLocalPart) {
  std::string mail =
      "X-ALMail-Status: AAAA\r\nMessage-ID: <a@b>\r\nFrom: \"Taro\" <t@x.jp>\r\n"
      "To: taro.yamada@velmoran.example.jp, hanako.sato@velmoran.example.jp,\r\n"
      " nobody@velmoran.example.jp\r\n\r\nbody\r\n";
  EXPECT_EQ(Receive(Settings(), mail),
            "X-ALMail-Status: AAAA\r\nMessage-ID: <a@b>\r\nFrom: \"Taro\" <t@x.jp>\r\n"
            "To: \"" + Sjis("山田 太郎 【営業部】") + "\" <taro.yamada@velmoran.example.jp>,\r\n"
            "\t \"" + Sjis("佐藤 花子") + "\" <hanako.sato@velmoran.example.jp>,\r\n"
            "\t \"NOBODY\" <nobody@velmoran.example.jp>\r\n"
            "X-Velmoran-Rariduzer-Plugin: Address\r\n\r\nbody\r\n");
}

}  // namespace
