// Start-up's settings read through the real private-profile functions from
// real Mailbox.ini files.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/system.h"
#include "plugin/settings.h"
#include "tests/host/wintest.h"

using namespace vmrn;
using namespace wintest;

namespace {

std::string folder;
const char* Mailbox() { return folder.c_str(); }

// Loads the settings from a new mailbox folder holding `ini` (none if null).
const Settings& LoadFrom(const char* ini) {
  folder = NewFolder();
  if (ini) WriteBytes(folder + "Mailbox.ini", ini);
  PluginSettings = Settings{};
  LoadSettings(SystemProfileReader(), Mailbox, nullptr);
  return PluginSettings;
}

void ExpectDefaults(const Settings& s) {
  EXPECT_EQ(s.tree, 0);
  EXPECT_EQ(s.exp, 0);
  EXPECT_EQ(s.vovu, 0);
  EXPECT_EQ(s.nerolan, 0);
  EXPECT_EQ(s.ldap, 0);
  EXPECT_EQ(s.book, 0);
  EXPECT_EQ(s.del, 1);
  EXPECT_EQ(s.mark, 1);
  EXPECT_EQ(s.adrcnv, 1);
  EXPECT_STREQ(s.convert, "");
  EXPECT_STREQ(s.mailBox, "Account1\\Inbox.box");
  EXPECT_STREQ(s.ldapHost, "");
  EXPECT_STREQ(s.ldapBase, "");
  EXPECT_STREQ(s.ldapCn, "");
  EXPECT_STREQ(s.bookFile, "");
}

TEST(Settings, DefaultsWithoutFileOrSection) {
  {
    SCOPED_TRACE("no file");
    ExpectDefaults(LoadFrom(nullptr));
  }
  {
    SCOPED_TRACE("other section only");
    ExpectDefaults(LoadFrom("[Other]\r\nDELETE=0\r\nTREE=1\r\n"));
  }
  {
    SCOPED_TRACE("empty section");
    ExpectDefaults(LoadFrom("[VMRN]\r\n"));
  }
}

TEST(Settings, DerivedPaths) {
  const Settings& s = LoadFrom(nullptr);
  EXPECT_EQ(std::string(s.addressBookPath), folder + "address");
  EXPECT_EQ(std::string(s.settingsFilePath), folder + "Mailbox.ini");
}

TEST(Settings, EveryKeyRead) {
  std::string ini =
      "[VMRN]\r\nTREE=1\r\nEXP=1\r\nVOVU=1\r\nNEROLAN=1\r\n"
      "CONVERT=old.example.co.jp=example.jp\r\nMailBox=News\\Inbox.box\r\n"
      "LDAP=1\r\nLDAP-HOST=127.0.0.1:3890\r\nLDAP-BASE=o=Velmoran,c=JP\r\n"
      "LDAP-CN=" + Sjis("表示名") + "\r\n"
      "DELETE=0\r\nMARK=0\r\nADRCNV=0\r\nBOOK=1\r\nBOOKFILE=C:\\book.txt\r\n";
  const Settings& s = LoadFrom(ini.c_str());
  EXPECT_EQ(s.tree, 1);
  EXPECT_EQ(s.exp, 1);
  EXPECT_EQ(s.vovu, 1);
  EXPECT_EQ(s.nerolan, 1);
  EXPECT_EQ(s.ldap, 1);
  EXPECT_EQ(s.del, 0);
  EXPECT_EQ(s.mark, 0);
  EXPECT_EQ(s.adrcnv, 0);
  EXPECT_EQ(s.book, 1);
  EXPECT_STREQ(s.convert, "old.example.co.jp=example.jp");
  EXPECT_STREQ(s.mailBox, "News\\Inbox.box");
  EXPECT_STREQ(s.ldapHost, "127.0.0.1:3890");
  EXPECT_STREQ(s.ldapBase, "o=Velmoran,c=JP");
  EXPECT_EQ(std::string(s.ldapCn), Sjis("表示名"));
  EXPECT_STREQ(s.bookFile, "C:\\book.txt");
}

TEST(Settings, FlagsCountAsNonZero) {
  const Settings& s = LoadFrom("[VMRN]\r\nVOVU=7\r\nDELETE=2\r\nMARK=0\r\n");
  EXPECT_NE(s.vovu, 0);
  EXPECT_NE(s.del, 0);
  EXPECT_EQ(s.mark, 0);
  EXPECT_NE(s.adrcnv, 0);  // missing: stays on
}

TEST(Settings, LongTextsAreCutToTheirBuffers) {
  std::string convert(3000, 'c');
  std::string book(400, 'b');
  std::string ini = "[VMRN]\r\nCONVERT=" + convert + "\r\nBOOKFILE=" + book +
                    "\r\nMARK=0\r\n";
  const Settings& s = LoadFrom(ini.c_str());
  EXPECT_EQ(std::string(s.convert), convert.substr(0, 2047));
  EXPECT_EQ(std::string(s.bookFile), book.substr(0, 259));
  EXPECT_EQ(s.mark, 0);  // what follows a long value is still read
}

// A second start-up over a value that was cut: each text ends at the length
// the system's call returns, in whole characters, with no old byte behind.
TEST(Settings, ASecondReadEndsEachTextInWholeCharacters) {
  std::string hyou;
  for (int i = 0; i < 150; ++i) hyou += Sjis("表");
  auto ini = [](const std::string& v) {
    return "[VMRN]\r\nLDAP-HOST=" + v + "\r\nLDAP-BASE=" + v + "\r\nLDAP-CN=" + v +
           "\r\nBOOKFILE=" + v + "\r\nLDAP-BINDDN=" + v + "\r\nLOG=" + v + "\r\n";
  };
  LoadFrom(ini("C:\\" + std::string(297, 'p')).c_str());
  WriteBytes(folder + "Mailbox.ini", ini(hyou));
  LoadSettings(SystemProfileReader(), Mailbox, nullptr);
  const Settings& s = PluginSettings;
  for (const char* text :
       {s.ldapHost, s.ldapBase, s.ldapCn, s.bookFile, s.ldapBindDn, s.logFile})
    EXPECT_EQ(std::string(text), hyou.substr(0, 258));
}

TEST(Settings, TimeoutOutsideOneTo999IsTheDefault) {
  const std::pair<const char*, int> rows[] = {
      {"99999999999", 3}, {"-1", 3}, {"0", 3}, {"1000", 3},
      {"1", 1},           {"999", 999}, {"abc", 3},
  };
  for (const auto& [text, want] : rows) {
    SCOPED_TRACE(text);
    std::string ini = std::string("[VMRN]\r\nLDAP-TIMEOUT=") + text + "\r\n";
    EXPECT_EQ(LoadFrom(ini.c_str()).ldapTimeout, want);
  }
}

// Flags are read as decimal numbers: text that is no number is 0, off.
TEST(Settings, FlagsAreDecimalNumbers) {
  const Settings& s = LoadFrom("[VMRN]\r\nMARK=yes\r\nDELETE=on\r\nVOVU=1x\r\nTREE= 2\r\n");
  EXPECT_EQ(s.mark, 0);
  EXPECT_EQ(s.del, 0);
  EXPECT_NE(s.vovu, 0);
  EXPECT_NE(s.tree, 0);
}

TEST(Settings, MailboxFolderTooLongReadsNothing) {
  // A folder whose "Mailbox.ini" path would not fit 260 bytes: the path
  // stays empty and the defaults hold, rather than reading another file.
  LoadFrom("[VMRN]\r\nDELETE=0\r\n");
  folder = folder + std::string(260, 'x') + "\\";
  LoadSettings(SystemProfileReader(), Mailbox, nullptr);
  EXPECT_STREQ(PluginSettings.settingsFilePath, "");
  EXPECT_STREQ(PluginSettings.addressBookPath, "");
  ExpectDefaults(PluginSettings);
}

}  // namespace
