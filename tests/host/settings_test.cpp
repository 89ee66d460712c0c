// Start-up's settings read through the real private-profile functions from
// real Mailbox.ini files; a Mailbox.ini that another program holds, read
// by the settings' own calls and through the real DLL in the test host.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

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
  EXPECT_EQ(LoadSettings({&SystemProfileReader(), Mailbox, nullptr},
                         HeldSettingsFile::kWait),
            ini ? SettingsRead::kRead : SettingsRead::kNoFile);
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
  LoadSettings({&SystemProfileReader(), Mailbox, nullptr}, HeldSettingsFile::kWait);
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
  LoadSettings({&SystemProfileReader(), Mailbox, nullptr}, HeldSettingsFile::kWait);
  EXPECT_STREQ(PluginSettings.settingsFilePath, "");
  EXPECT_STREQ(PluginSettings.addressBookPath, "");
  ExpectDefaults(PluginSettings);
}

// ---- A Mailbox.ini that another program holds --------------------------------

const char kHeldIni[] = "[VMRN]\r\nLOG=vmrn.log\r\nMARK=0\r\nDELETE=0\r\n";

// The system's profile calls give the defaults for a file another program
// holds without read sharing; the read made inside the settings' own hold
// says it could not read it instead. A holder that shares reading (a virus
// scanner, an editor showing the file) does not stand in the way.
TEST(Settings, AHeldFileIsNotReadAsTheDefaults) {
  struct Row {
    const char* share;
    SettingsRead result;
  } rows[] = {
      {"-", SettingsRead::kNotRead},
      {"w", SettingsRead::kNotRead},
      {"wd", SettingsRead::kNotRead},
      {"r", SettingsRead::kRead},
      {"rw", SettingsRead::kRead},
      {"rwd", SettingsRead::kRead},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.share);
    folder = NewFolder();
    WriteBytes(folder + "Mailbox.ini", kHeldIni);
    PluginSettings = Settings{};
    Holder holder(folder + "Mailbox.ini", 1000, r.share);
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(LoadSettings({&SystemProfileReader(), Mailbox, nullptr},
                           HeldSettingsFile::kTryOnce),
              r.result);
    const bool read = r.result == SettingsRead::kRead;
    EXPECT_EQ(PluginSettings.del, read ? 0 : 1);
    EXPECT_EQ(PluginSettings.mark, read ? 0 : 1);
    EXPECT_EQ(std::string(PluginSettings.logPath), read ? folder + "vmrn.log" : "");
    EXPECT_EQ(PluginSettings.origin, read ? SettingsOrigin::kRead : SettingsOrigin::kUnread);
  }
  PluginSettings = Settings{};
}

// Only a file or folder that is not there is "no file"; a folder in the
// file's place cannot be opened as one and is not read.
TEST(Settings, OnlyAMissingFileOrFolderGivesTheDefaults) {
  struct Row {
    const char* what;
    std::string folder;
    bool folderAsFile;
    SettingsRead result;
  } rows[] = {
      {"no file", NewFolder(), false, SettingsRead::kNoFile},
      {"no folder", NewFolder() + "gone\\", false, SettingsRead::kNoFile},
      {"a folder named Mailbox.ini", NewFolder(), true, SettingsRead::kNotRead},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    folder = r.folder;
    if (r.folderAsFile) CreateDirectoryA((folder + "Mailbox.ini").c_str(), nullptr);
    PluginSettings = Settings{};
    EXPECT_EQ(LoadSettings({&SystemProfileReader(), Mailbox, nullptr},
                           HeldSettingsFile::kTryOnce),
              r.result);
    if (r.result == SettingsRead::kNoFile) {
      EXPECT_EQ(PluginSettings.origin, SettingsOrigin::kRead);
      ExpectDefaults(PluginSettings);
    } else {
      // Left as before start-up, and marked unread.
      EXPECT_EQ(PluginSettings.origin, SettingsOrigin::kUnread);
      EXPECT_STREQ(PluginSettings.mailBox, "");
    }
  }
  PluginSettings = Settings{};
}

// A gateway mail with RTF and HTML parts, a Message-ID without a domain and
// a high importance: by default every filter changes it.
const std::string kFixtures = VMRN_FIXTURES;
std::string GatewayMail() { return ReadBytes(kFixtures + "gateway.in"); }

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Runs the test host over the mailbox folder `box` (ending in "\") with
// the commands after "load"; returns its output.
std::string RunHost(const std::string& box, const std::string& commands) {
  Run r = RunProgram("\"" + kBin + "Almail.exe\" --mailbox " +
                     Quoted(box.substr(0, box.size() - 1)) + " load " + commands);
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  return r.output;
}

// The gateway mail as the DLL leaves it with kHeldIni free to read.
std::string HandledByTheFile() {
  const std::string box = NewFolder();
  WriteBytes(box + "Mailbox.ini", kHeldIni);
  WriteBytes(box + "0001.txt", GatewayMail());
  RunHost(box, "startup recfilter " + Quoted(box + "0001.txt"));
  return ReadBytes(box + "0001.txt");
}

// Mailbox.ini held without sharing for 1.5 s by a second host, from right
// before APCStartUp: start-up waits its second and gives up; a mail during
// the hold is left as it was, without a log (its path is in the file); the
// first mail after the hold reads the file and is handled by it: its RTF
// part kept (DELETE=0), no face (MARK=0), its line in the log.
TEST(SettingsThroughTheHost, HeldAcrossStartUpThenReadByTheNextMail) {
  const std::string handled = HandledByTheFile();
  ASSERT_NE(handled.find("name=\"RFB1.rtf\""), std::string::npos) << handled;
  ASSERT_EQ(handled.find("X-Face:"), std::string::npos) << handled;
  ASSERT_NE(handled.find("X-Velmoran-Rariduzer-Plugin: Message-Id / Address\r\n"),
            std::string::npos) << handled;

  const std::string box = NewFolder(), signals = NewFolder();
  WriteBytes(box + "Mailbox.ini", kHeldIni);
  WriteBytes(box + "0001.txt", GatewayMail());
  WriteBytes(box + "0002.txt", GatewayMail());
  const std::string holding = signals + "holding", freed = signals + "freed";
  std::thread holder([&] {
    Holder hold(box + "Mailbox.ini", 1500, "-", holding);
    hold.Wait();
    WriteBytes(freed, "");
  });
  const std::string output = RunHost(
      box, "waitfor " + Quoted(holding) + " startup recfilter " + Quoted(box + "0001.txt") +
               " waitfor " + Quoted(freed) + " recfilter " + Quoted(box + "0002.txt"));
  holder.join();
  EXPECT_NE(output.find("startup: 1\r\nrecfilter: 0\r\nwaitfor: ok\r\nrecfilter: 0\r\n"),
            std::string::npos) << output;
  EXPECT_EQ(ReadBytes(box + "0001.txt"), GatewayMail());
  EXPECT_EQ(ReadBytes(box + "0002.txt"), handled);
  const std::string log = ReadBytes(box + "vmrn.log");
  EXPECT_EQ(log.find("0001.txt"), std::string::npos) << log;
  EXPECT_NE(log.find(" 0002.txt: changed (Message-Id, Address); total "), std::string::npos)
      << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;  // one line
}

// Mailbox.ini held without sharing for the whole session: no mail changes,
// and there is no log to write.
TEST(SettingsThroughTheHost, HeldForTheWholeSessionNoMailChanges) {
  const std::string box = NewFolder(), holding = NewFolder() + "holding";
  WriteBytes(box + "Mailbox.ini", kHeldIni);
  WriteBytes(box + "0001.txt", GatewayMail());
  WriteBytes(box + "0002.txt", GatewayMail());
  std::string output;
  {
    Holder hold(box + "Mailbox.ini", 6000, "-", holding);
    ASSERT_TRUE(hold.held());
    output = RunHost(box, "waitfor " + Quoted(holding) + " startup recfilter " +
                              Quoted(box + "0001.txt") + " recfilter " +
                              Quoted(box + "0002.txt"));
  }
  EXPECT_NE(output.find("startup: 1\r\nrecfilter: 0\r\nrecfilter: 0\r\n"), std::string::npos)
      << output;
  EXPECT_EQ(ReadBytes(box + "0001.txt"), GatewayMail());
  EXPECT_EQ(ReadBytes(box + "0002.txt"), GatewayMail());
  EXPECT_FALSE(Exists(box + "vmrn.log"));
}

// A second start-up that finds the file held keeps the settings read by
// the first, and the log says so; the mail after it is handled by them.
TEST(SettingsThroughTheHost, ASecondStartUpThatCannotReadKeepsTheFirst) {
  const std::string box = NewFolder(), signals = NewFolder();
  WriteBytes(box + "Mailbox.ini", kHeldIni);
  WriteBytes(box + "0001.txt", GatewayMail());
  const std::string started = signals + "started", holding = signals + "holding";
  std::thread holder([&] {
    while (!Exists(started)) Sleep(1);
    // Edited meanwhile, then held: neither change may take.
    WriteBytes(box + "Mailbox.ini", "[VMRN]\r\nDELETE=1\r\nMARK=1\r\n");
    Holder hold(box + "Mailbox.ini", 3000, "-", holding);
    hold.Wait();
  });
  const std::string output =
      RunHost(box, "startup copy " + Quoted(box + "Mailbox.ini") + " " + Quoted(started) +
                       " waitfor " + Quoted(holding) + " startup recfilter " +
                       Quoted(box + "0001.txt"));
  holder.join();
  EXPECT_NE(output.find("startup: 1\r\ncopy: ok\r\nwaitfor: ok\r\nstartup: 1\r\nrecfilter: 0\r\n"),
            std::string::npos) << output;
  EXPECT_EQ(ReadBytes(box + "0001.txt"), HandledByTheFile());
  const std::string log = ReadBytes(box + "vmrn.log");
  const size_t second = log.find("\r\n") + 2;
  EXPECT_EQ(log.find(" Mailbox.ini: settings could not be read, those read before stay in "
                     "use; total "),
            19u) << log;
  EXPECT_NE(log.find(" 0001.txt: changed (Message-Id, Address); total ", second),
            std::string::npos) << log;
}

}  // namespace
