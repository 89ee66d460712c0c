// Start-up's reading of the settings over a fake profile: the order of the
// reads inside the file's hold, the derived paths, mailbox folders too long
// for them, and a file that another program holds: waited for at start-up,
// no filter while unread, read by a later mail, kept once read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plugin/receive.h"
#include "plugin/settings.h"
#include "tests/unit/counting_files.h"
#include "tests/unit/mail_files.h"

using namespace vmrn;

namespace {

std::map<std::string, std::string> values;  // key -> value in section VMRN
std::vector<std::string> reads;             // "key@file", in order
// What opening the file answers, first to last; the last one stays.
std::vector<ProfileOpen> opens;
int holds;  // open and not yet closed
std::string mailboxText;
int mailboxCalls;
bool nullMailbox;
// Chooses how GetString ends a value that is cut: off, it copies bytes up to the limit even if the
// last is half a character; on, it stops before that character.
bool wholeCharactersOnly;

int GetInt(const char* section, const char* key, int def, const char* file) {
  EXPECT_STREQ(section, "VMRN");
  reads.push_back(std::string(key) + "@" + file);
  auto it = values.find(key);
  return it == values.end() ? def : std::atoi(it->second.c_str());
}

unsigned GetString(const char* section, const char* key, const char* def,
                   char* out, unsigned size, const char* file) {
  EXPECT_STREQ(section, "VMRN");
  reads.push_back(std::string(key) + "@" + file);
  auto it = values.find(key);
  std::string v = it == values.end() ? def : it->second;
  // Room is kept for the terminator: 300 bytes read into 260 are cut to 259.
  v = v.substr(0, size - 1);
  if (wholeCharactersOnly) {
    // As the system's call does under Wine: a cut inside a double-byte
    // character copies the whole characters before it, leaves the byte
    // after them unwritten, terminates at size - 1 and counts to there.
    std::size_t n = 0;
    while (n < v.size()) {
      // The values read in this mode hold just ASCII and one double-byte character, so taking
      // every byte from 0x81 up as a lead byte is enough.
      bool lead = static_cast<unsigned char>(v[n]) >= 0x81;
      // With 259 bytes of two-byte characters, n stops at 258: the lead byte there has no partner.
      // Byte 258 of out keeps its old content, while 259 is returned.
      if (lead && n + 1 >= v.size()) break;
      n += lead ? 2 : 1;
    }
    std::memcpy(out, v.data(), n);
    out[v.size()] = '\0';
    return static_cast<unsigned>(v.size());
  }
  std::memcpy(out, v.c_str(), v.size() + 1);
  return static_cast<unsigned>(v.size());
}

ProfileOpen Open(const char* file, void** hold_r) {
  reads.push_back(std::string("<open>@") + file);
  const ProfileOpen answer = opens.empty() ? ProfileOpen::kOpen : opens.front();
  if (opens.size() > 1) opens.erase(opens.begin());
  *hold_r = answer == ProfileOpen::kOpen ? &holds : nullptr;
  if (answer == ProfileOpen::kOpen) ++holds;
  return answer;
}

void Close(void* hold) {
  EXPECT_EQ(hold, &holds);
  reads.push_back("<close>");
  --holds;
}

const ProfileReader kFake{GetInt, GetString, Open, Close};

const char* Mailbox() {
  ++mailboxCalls;
  return nullMailbox ? nullptr : mailboxText.c_str();
}

void Hook(Settings& read) {
  reads.push_back("<directory>");
  read.ldap = 0;  // as start-up does without the directory library
}

void Load(void (*hook)(Settings&) = nullptr,
          HeldSettingsFile held = HeldSettingsFile::kWait,
          SettingsRead expected = SettingsRead::kRead) {
  EXPECT_EQ(LoadSettings({&kFake, Mailbox, hook}, held), expected);
}

class SettingsLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    values.clear();
    reads.clear();
    mailboxText = "C:\\Mail\\";
    mailboxCalls = 0;
    nullMailbox = false;
    wholeCharactersOnly = false;
    opens.clear();
    holds = 0;
    PluginSettings = Settings{};
  }
  void TearDown() override {
    EXPECT_EQ(holds, 0);  // every hold let go
    PluginSettings = Settings{};
  }
};

TEST(SettingsRecord, BeforeStartUpOnlyTheFilterSwitchesAreOn) {
  Settings s;
  EXPECT_EQ(s.del, 1);
  EXPECT_EQ(s.mark, 1);
  EXPECT_EQ(s.adrcnv, 1);
  // The OR is 0 just when all six switches are 0.
  EXPECT_EQ(s.tree | s.exp | s.vovu | s.nerolan | s.ldap | s.book, 0);
  EXPECT_STREQ(s.mailBox, "");
  EXPECT_STREQ(s.settingsFilePath, "");
}

TEST_F(SettingsLoad, ReadsEveryKeyInOrderWithTheDirectoryHookBetween) {
  values = {{"LDAP", "1"}};
  Load(Hook);
  const std::string f = "@C:\\Mail\\Mailbox.ini";
  std::vector<std::string> expected = {
      "<open>" + f,
      "TREE" + f,      "EXP" + f,       "VOVU" + f,     "NEROLAN" + f,
      "CONVERT" + f,   "MailBox" + f,   "LDAP" + f,     "LDAP-HOST" + f,
      "LDAP-BASE" + f, "LDAP-CN" + f,   "LDAP-TIMEOUT" + f, "<directory>",  "DELETE" + f,
      "MARK" + f,      "ADRCNV" + f,    "BOOK" + f,     "BOOKFILE" + f,
      "LDAP-STARTTLS" + f, "LDAP-BINDDN" + f, "LDAP-PASSWORD" + f, "LOG" + f,
      "<close>"};
  EXPECT_EQ(reads, expected);
  EXPECT_EQ(PluginSettings.ldap, 0);  // the hook works on the record read
  EXPECT_EQ(PluginSettings.origin, SettingsOrigin::kRead);
  EXPECT_EQ(mailboxCalls, 2);
  EXPECT_STREQ(PluginSettings.addressBookPath, "C:\\Mail\\address");
  EXPECT_STREQ(PluginSettings.settingsFilePath, "C:\\Mail\\Mailbox.ini");
}

TEST_F(SettingsLoad, MissingKeysGiveTheDefaults) {
  Load();
  const Settings& s = PluginSettings;
  EXPECT_EQ(s.tree + s.exp + s.vovu + s.nerolan + s.ldap + s.book, 0);
  EXPECT_EQ(s.del, 1);
  EXPECT_EQ(s.mark, 1);
  EXPECT_EQ(s.adrcnv, 1);
  EXPECT_STREQ(s.mailBox, "Account1\\Inbox.box");
  EXPECT_STREQ(s.convert, "");
  EXPECT_STREQ(s.ldapHost, "");
  EXPECT_STREQ(s.bookFile, "");
}

TEST_F(SettingsLoad, ValuesLandInTheirFields) {
  values = {{"TREE", "1"},          {"EXP", "2"},
            {"VOVU", "1"},          {"NEROLAN", "1"},
            {"CONVERT", "a.jp=b.jp"}, {"MailBox", "News\\Inbox.box"},
            {"LDAP", "1"},          {"LDAP-HOST", "ldap.example"},
            {"LDAP-BASE", "o=x"},   {"LDAP-CN", "cn"},
            {"DELETE", "0"},        {"MARK", "0"},
            {"ADRCNV", "0"},        {"BOOK", "1"},
            {"BOOKFILE", "C:\\book.txt"}, {"LDAP-STARTTLS", "1"},
            {"LDAP-BINDDN", "cn=reader,o=x"}, {"LDAP-PASSWORD", "AQAAANCM"},
            {"LOG", "vmrn.log"}};
  Load();
  const Settings& s = PluginSettings;
  EXPECT_EQ(s.tree, 1);
  EXPECT_EQ(s.exp, 2);
  EXPECT_EQ(s.vovu, 1);
  EXPECT_EQ(s.nerolan, 1);
  EXPECT_EQ(s.ldap, 1);
  EXPECT_EQ(s.del, 0);
  EXPECT_EQ(s.mark, 0);
  EXPECT_EQ(s.adrcnv, 0);
  EXPECT_EQ(s.book, 1);
  EXPECT_STREQ(s.convert, "a.jp=b.jp");
  EXPECT_STREQ(s.mailBox, "News\\Inbox.box");
  EXPECT_STREQ(s.ldapHost, "ldap.example");
  EXPECT_STREQ(s.ldapBase, "o=x");
  EXPECT_STREQ(s.ldapCn, "cn");
  EXPECT_STREQ(s.bookFile, "C:\\book.txt");
  EXPECT_EQ(s.ldapStartTls, 1);
  EXPECT_STREQ(s.ldapBindDn, "cn=reader,o=x");
  EXPECT_STREQ(s.ldapPassword, "AQAAANCM");
  EXPECT_STREQ(s.logFile, "vmrn.log");
}

// The folder and its suffix must fit 260 bytes with the terminator; a path
// that does not is left empty, and without a settings file nothing is read.
TEST_F(SettingsLoad, MailboxFoldersAtTheBufferLimit) {
  struct Row {
    size_t folderLength;
    bool addressFits, settingsFits;
  } rows[] = {
      {248, true, true},    // 248 + 11 = 259
      {249, true, false},   // 249 + 11 = 260: no room for the terminator
      {252, true, false},   // 252 + 7 = 259
      {253, false, false},  // 253 + 7 = 260
      {4000, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.folderLength);
    SetUp();
    values = {{"DELETE", "0"}};
    mailboxText = std::string(r.folderLength - 1, 'm') + "\\";
    Load(nullptr, HeldSettingsFile::kWait,
         r.settingsFits ? SettingsRead::kRead : SettingsRead::kNoFile);
    EXPECT_EQ(std::string(PluginSettings.addressBookPath),
              r.addressFits ? mailboxText + "address" : "");
    EXPECT_EQ(std::string(PluginSettings.settingsFilePath),
              r.settingsFits ? mailboxText + "Mailbox.ini" : "");
    EXPECT_EQ(reads.empty(), !r.settingsFits);
    EXPECT_EQ(PluginSettings.del, r.settingsFits ? 0 : 1);
    EXPECT_STREQ(PluginSettings.mailBox, "Account1\\Inbox.box");
  }
}

// LOG names the log: a relative path from the mailbox folder, an absolute
// one as it is; a path too long together gives no log.
TEST_F(SettingsLoad, LogPathFromTheMailboxFolder) {
  struct Row {
    std::string folder, log, path;
  } rows[] = {
      {"C:\\Mail\\", "", ""},
      {"C:\\Mail\\", "vmrn.log", "C:\\Mail\\vmrn.log"},
      {"C:\\Mail\\", "logs\\vmrn.log", "C:\\Mail\\logs\\vmrn.log"},
      {"C:\\Mail\\", "..\\vmrn.log", "C:\\Mail\\..\\vmrn.log"},
      {"C:\\Mail\\", "D:\\logs\\vmrn.log", "D:\\logs\\vmrn.log"},
      {"C:\\Mail\\", "d:vmrn.log", "d:vmrn.log"},
      {"C:\\Mail\\", "\\\\server\\logs\\vmrn.log", "\\\\server\\logs\\vmrn.log"},
      {"C:\\Mail\\", "\\logs\\vmrn.log", "\\logs\\vmrn.log"},
      {"/home/u/mail/", "/var/log/vmrn.log", "/var/log/vmrn.log"},
      // 240 + 19 = 259 fits; one more does not.
      {std::string(239, 'm') + "\\", std::string(19, 'l'),
       std::string(239, 'm') + "\\" + std::string(19, 'l')},
      {std::string(239, 'm') + "\\", std::string(20, 'l'), ""},
      {std::string(239, 'm') + "\\", "C:\\" + std::string(255, 'l'),
       "C:\\" + std::string(255, 'l')},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.folder + " + " + r.log);
    SetUp();
    std::snprintf(PluginSettings.logPath, kPathSize, "stale");
    mailboxText = r.folder;
    if (!r.log.empty()) values = {{"LOG", r.log}};
    Load();
    EXPECT_EQ(std::string(PluginSettings.logPath), r.path);
  }
  SetUp();
  nullMailbox = true;
  Load(nullptr, HeldSettingsFile::kWait, SettingsRead::kNoFile);
  EXPECT_STREQ(PluginSettings.logPath, "");
}

// A text ends where the profile call says, never on an old byte behind it
// or on half a character: a second start-up over a longer old value.
TEST_F(SettingsLoad, TextsEndAtTheLengthReadInWholeCharacters) {
  const std::string hyou = "\x95\x5c";  // 表
  std::string twice;
  for (int i = 0; i < 150; ++i) twice += hyou;
  struct Row {
    const char* what;
    bool wholeCharactersOnly;
    std::string value, want;
  } rows[] = {
      {"the call stops before the cut character", true, twice, twice.substr(0, 258)},
      {"the call copies the lead byte of it", false, twice, twice.substr(0, 258)},
      {"a lead byte at the end of a short text", false, "ab\x95", "ab"},
      {"a whole character at the end stays", false, "ab" + hyou, "ab" + hyou},
      {"a lead byte before a byte that cannot trail it is lone, not at the end",
       false, "a\x95\nb", "a\x95\nb"},
      {"half-width katakana are single bytes", false, "\xb1\xb2", "\xb1\xb2"},
      {"exactly full", false, std::string(259, 'q'), std::string(259, 'q')},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    wholeCharactersOnly = r.wholeCharactersOnly;
    for (const char* key : {"BOOKFILE", "LDAP-HOST", "LDAP-BASE", "LDAP-CN", "LOG"}) {
      values[key] = "C:\\" + std::string(297, 'p');
    }
    Load();
    for (const char* key : {"BOOKFILE", "LDAP-HOST", "LDAP-BASE", "LDAP-CN", "LOG"}) {
      values[key] = r.value;
    }
    Load();
    const Settings& s = PluginSettings;
    for (const char* text : {s.bookFile, s.ldapHost, s.ldapBase, s.ldapCn, s.logFile})
      EXPECT_EQ(std::string(text), r.want);
  }
}

TEST_F(SettingsLoad, TimeoutOutsideOneTo999IsTheDefault) {
  const std::pair<const char*, int> rows[] = {
      {"1", 1},  {"999", 999}, {"12", 12}, {"0", 3},
      {"-1", 3}, {"1000", 3},  {"99999999999", 3},
  };
  for (const auto& [text, want] : rows) {
    SCOPED_TRACE(text);
    SetUp();
    values = {{"LDAP-TIMEOUT", text}};
    Load();
    EXPECT_EQ(PluginSettings.ldapTimeout, want);
  }
}

TEST_F(SettingsLoad, NullMailboxReadsNothing) {
  nullMailbox = true;
  values = {{"MARK", "0"}};
  Load(nullptr, HeldSettingsFile::kWait, SettingsRead::kNoFile);
  EXPECT_TRUE(reads.empty());
  EXPECT_STREQ(PluginSettings.addressBookPath, "");
  EXPECT_EQ(PluginSettings.mark, 1);
}

// ---- A settings file that cannot be opened ---------------------------------

int hookCalls;
void CountingHook(Settings&) { ++hookCalls; }

// Start-up tries the file again while it is held, with the held files'
// back-off and bound; only a file or folder that is not there gives the
// defaults. A file that cannot be opened leaves the record as it was: not
// one key is read, and the directory client is not started.
TEST_F(SettingsLoad, StartUpWaitsForAHeldFileWithinTheBound) {
  const std::vector<unsigned> kAllPauses = {10, 20, 40, 80, 160, 320, 370};
  struct Row {
    const char* what;
    std::vector<ProfileOpen> opens;
    HeldSettingsFile held;
    SettingsRead result;
    std::vector<unsigned> pauses;
    int del;  // DELETE=0 in the file
    SettingsOrigin origin;
  } rows[] = {
      {"free", {ProfileOpen::kOpen}, HeldSettingsFile::kWait, SettingsRead::kRead, {},
       0, SettingsOrigin::kRead},
      {"held for three tries",
       {ProfileOpen::kHeld, ProfileOpen::kHeld, ProfileOpen::kHeld, ProfileOpen::kOpen},
       HeldSettingsFile::kWait, SettingsRead::kRead, {10, 20, 40}, 0, SettingsOrigin::kRead},
      {"held past the bound", {ProfileOpen::kHeld}, HeldSettingsFile::kWait,
       SettingsRead::kNotRead, kAllPauses, 1, SettingsOrigin::kUnread},
      {"held, one try", {ProfileOpen::kHeld, ProfileOpen::kOpen}, HeldSettingsFile::kTryOnce,
       SettingsRead::kNotRead, {}, 1, SettingsOrigin::kUnread},
      {"any other failure is not retried", {ProfileOpen::kFailed, ProfileOpen::kOpen},
       HeldSettingsFile::kWait, SettingsRead::kNotRead, {}, 1, SettingsOrigin::kUnread},
      {"no file", {ProfileOpen::kMissing}, HeldSettingsFile::kWait, SettingsRead::kNoFile,
       {}, 1, SettingsOrigin::kRead},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    testing_files::CountingFiles files;
    files.realPauses = false;
    values = {{"DELETE", "0"}};
    opens = r.opens;
    hookCalls = 0;
    Load(CountingHook, r.held, r.result);
    EXPECT_EQ(files.pauses, r.pauses);
    EXPECT_EQ(PluginSettings.del, r.del);
    EXPECT_EQ(PluginSettings.origin, r.origin);
    const bool read = r.result != SettingsRead::kNotRead;
    EXPECT_EQ(hookCalls, read ? 1 : 0);
    // The derived paths are the host's, known either way.
    EXPECT_STREQ(PluginSettings.settingsFilePath, "C:\\Mail\\Mailbox.ini");
    EXPECT_STREQ(PluginSettings.addressBookPath, "C:\\Mail\\address");
    EXPECT_STREQ(PluginSettings.mailBox, read ? "Account1\\Inbox.box" : "");
    const size_t keyReads = static_cast<size_t>(
        std::count_if(reads.begin(), reads.end(), [](const std::string& x) {
          return x[0] != '<';
        }));
    EXPECT_EQ(keyReads, r.result == SettingsRead::kRead ? 20u : 0u);
    EXPECT_EQ(holds, 0);
  }
}

// A mail with a Message-ID to repair: the one filter that always runs
// changes it, whatever the settings say.
const char kRepairable[] =
    "Message-ID: <20261220.0001>\r\nFrom: taro@velmoran.example.jp\r\n\r\nbody\r\n";

// While the settings are unread, a mail is left as it was and each mail
// tries the file once more, without waiting; the first mail that finds it
// free reads it, does what start-up does after reading, and is handled by
// it; later mails read nothing.
TEST_F(SettingsLoad, UnreadSettingsLeaveEveryMailUntilAMailReadsThem) {
  testing_files::CountingFiles files;
  files.realPauses = false;
  mailboxText = testing_files::NewFolder();
  values = {{"DELETE", "0"}, {"MARK", "0"}, {"ADRCNV", "0"}, {"LOG", "vmrn.log"}};
  opens = {ProfileOpen::kHeld};
  hookCalls = 0;
  Load(CountingHook, HeldSettingsFile::kWait, SettingsRead::kNotRead);
  EXPECT_FALSE(files.pauses.empty());
  const std::string mail = mailboxText + "0001.txt";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    files.pauses.clear();
    reads.clear();
    testing_files::WriteBytes(mail, kRepairable);
    EXPECT_EQ(RecFilter(mail.c_str()), 0);
    EXPECT_EQ(testing_files::ReadBytes(mail), kRepairable);
    EXPECT_EQ(reads, std::vector<std::string>{"<open>@" + mailboxText + "Mailbox.ini"});
    EXPECT_TRUE(files.pauses.empty());
    EXPECT_EQ(files.tempFiles, 0);
  }
  // No log: its path is in the file that could not be read.
  EXPECT_EQ(testing_files::List(mailboxText), std::vector<std::string>{"0001.txt"});
  EXPECT_EQ(hookCalls, 0);

  opens = {ProfileOpen::kOpen};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    reads.clear();
    testing_files::WriteBytes(mail, kRepairable);
    EXPECT_EQ(RecFilter(mail.c_str()), 0);
    EXPECT_NE(testing_files::ReadBytes(mail), kRepairable);
    EXPECT_EQ(reads.size(), i == 0 ? 22u : 0u);  // open, 20 keys, close
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(PluginSettings.origin, SettingsOrigin::kRead);
    EXPECT_EQ(PluginSettings.del, 0);
  }
  const std::string log = testing_files::ReadBytes(mailboxText + "vmrn.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find(" 0001.txt: changed (Message-Id); total "), std::string::npos) << log;
}

// A read that fails after one that succeeded (a second start-up, the setup
// dialog's read after OK) keeps what was read, says so in the log when
// there is one, and no mail tries the file again.
TEST_F(SettingsLoad, SettingsReadOnceAreKeptWhenALaterReadFails) {
  for (bool withLog : {true, false}) {
    SCOPED_TRACE(withLog ? "with a log" : "without a log");
    SetUp();
    testing_files::CountingFiles files;
    files.realPauses = false;
    mailboxText = testing_files::NewFolder();
    values = {{"DELETE", "0"}, {"CONVERT", "a.jp=b.jp"}};
    if (withLog) values["LOG"] = "vmrn.log";
    Load();
    const Settings before = PluginSettings;
    values = {{"MARK", "0"}};
    opens = {ProfileOpen::kHeld};
    Load(nullptr, HeldSettingsFile::kWait, SettingsRead::kNotRead);
    EXPECT_EQ(std::memcmp(&PluginSettings, &before, sizeof before), 0);
    const std::string log = mailboxText + "vmrn.log";
    if (withLog) {
      const std::string line = testing_files::ReadBytes(log);
      const std::string says =
          " Mailbox.ini: settings could not be read, those read before stay in use; total ";
      EXPECT_EQ(line.find(says), 19u) << line;
      EXPECT_EQ(line.compare(line.size() - 5, 5, " ms\r\n"), 0) << line;
      EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    } else {
      EXPECT_TRUE(testing_files::List(mailboxText).empty());
    }
    reads.clear();
    const std::string mail = mailboxText + "0001.txt";
    testing_files::WriteBytes(mail, kRepairable);
    EXPECT_EQ(RecFilter(mail.c_str()), 0);
    EXPECT_NE(testing_files::ReadBytes(mail), kRepairable);
    EXPECT_TRUE(reads.empty());
  }
}

TEST(JoinText, BoundedAtEverySize) {
  char out[8];
  for (size_t size = 1; size <= sizeof out; ++size) {
    std::memset(out, '#', sizeof out);
    const bool ok = JoinText(out, size, "abc", "def");  // needs 7 bytes
    SCOPED_TRACE(size);
    EXPECT_EQ(ok, size >= 7);
    EXPECT_STREQ(out, size >= 7 ? "abcdef" : "");
    for (size_t i = size; i < sizeof out; ++i) EXPECT_EQ(out[i], '#');
  }
}

}  // namespace
