// The received-mail log: the line for each outcome and directory report,
// texts cut and cleaned, the file renamed at its limit, and the lines the
// pipeline writes for real mails in a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "directory/directory_round.h"
#include "platform/files.h"
#include "plugin/host_api.h"
#include "plugin/mail_log.h"
#include "plugin/receive.h"
#include "plugin/settings.h"
#include "plugin/stored_secret.h"
#include "tests/unit/counting_files.h"
#include "tests/unit/fake_directory.h"
#include "tests/unit/mail_files.h"

using namespace vmrn;
using namespace testing_files;

namespace {

const LocalTime kWhen = [] {
  LocalTime t;
  t.year = 2026;
  t.month = 1;
  t.day = 5;
  t.hour = 9;
  t.minute = 7;
  t.second = 3;
  return t;
}();

std::string Format(const MailRecord& r, const char* path = "C:\\Mail\\0001.txt",
                   uint32_t totalMs = 45, std::size_t size = kLogLineSize) {
  std::vector<char> out(size, '\x55');
  std::size_t n = FormatMailLine(r, path, kWhen, totalMs, out.data(), size);
  EXPECT_LT(n, size);
  EXPECT_EQ(out[n], '\0');
  EXPECT_EQ(std::strlen(out.data()), n);
  return std::string(out.data(), n);
}

MailRecord WithTags(MailOutcome outcome, std::vector<const char*> tags) {
  MailRecord r;
  r.outcome = outcome;
  for (const char* t : tags) r.tags[r.tagCount++] = t;
  return r;
}

struct Asked {
  const char* address;
  bool named;
};

// A record of a mail that asked the directory; the round's own counts are
// left at 0: the line counts the addresses.
MailRecord WithDirectory(const char* server, uint32_t ms, int searches,
                         std::vector<Asked> asked = {}, const char* error = "") {
  MailRecord r;
  r.directory.used = 1;
  std::snprintf(r.directory.server, sizeof r.directory.server, "%s", server);
  r.directory.connectMs = ms;
  r.directory.searches = searches;
  std::snprintf(r.directory.error, sizeof r.directory.error, "%s", error);
  for (const Asked& a : asked) r.asked.Add(a.address, a.named);
  return r;
}

// ---- One line ------------------------------------------------------------

TEST(MailLogLine, EachOutcome) {
  const std::string stamp = "2026-01-05 09:07:03 0001.txt: ";
  MailRecord imported;
  imported.outcome = MailOutcome::kImported;
  imported.importedTo = "News\\Inbox.box";
  MailRecord failed;
  failed.outcome = MailOutcome::kFilterFailed;
  failed.failedFilter = "RTF";
  MailRecord notRead;
  notRead.outcome = MailOutcome::kNotRead;
  MailRecord readOnly;
  readOnly.outcome = MailOutcome::kReadOnly;
  MailRecord left = WithTags(MailOutcome::kNotReplaced, {"Face"});
  left.leftFile = "C:\\Mail\\GFA1A2B.tmp";
  struct Row {
    const char* name;
    MailRecord record;
    std::string expected;
  } rows[] = {
      {"unchanged", MailRecord{}, "unchanged; total 45 ms"},
      {"one filter", WithTags(MailOutcome::kChanged, {"Face"}),
       "changed (Face); total 45 ms"},
      {"every filter",
       WithTags(MailOutcome::kChanged, {"Message-Id", "RTF", "Face", "Address"}),
       "changed (Message-Id, RTF, Face, Address); total 45 ms"},
      {"imported", imported, "imported into News\\Inbox.box; total 45 ms"},
      {"a filter failed", failed, "left unchanged: RTF failed; total 45 ms"},
      {"not replaced",
       WithTags(MailOutcome::kNotReplaced, {"Message-Id", "Address"}),
       "left unchanged: replacing it failed (changes of Message-Id, "
       "Address); total 45 ms"},
      {"not read", notRead, "left unchanged: it could not be read; total 45 ms"},
      {"read-only", readOnly, "left unchanged: the mail is read-only; total 45 ms"},
      {"a temporary file left", left,
       "left unchanged: replacing it failed (changes of Face); C:\\Mail\\GFA1A2B.tmp "
       "could not be removed yet (tried again with the next mail); total 45 ms"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Format(r.record), stamp + r.expected + "\r\n");
  }
}

// The counts of addresses asked and named are those of the addresses the
// line lists (the round's own counts, of forms, are not shown): a mail
// whose directory was never asked, or gave no answer, lists none and
// counts none.
TEST(MailLogLine, DirectoryReports) {
  MailRecord skipped;
  skipped.directory.skipped = 1;
  std::snprintf(skipped.directory.server, kPathSize, "ldap.example.jp");
  // With EXP the round asked three forms of one address and found one.
  MailRecord forms = WithDirectory("h", 3, 2, {{"taro@a.nerolan.x.jp", true}});
  forms.directory.asked = 3;
  forms.directory.named = 1;
  MailRecord settingError;  // never asked: a setting keeps it from it
  std::snprintf(settingError.directory.server, kPathSize, "ldaps://h:1");
  std::snprintf(settingError.directory.error, 512, "setting: ldaps with StartTLS");
  settingError.directory.used = 1;
  struct Row {
    const char* name;
    MailRecord record;
    std::string expected;  // between the outcome and the total
  } rows[] = {
      {"not used", MailRecord{}, ""},
      {"one search",
       WithDirectory("ldap.example.jp", 12, 1,
                     {{"taro@x.jp", true},
                      {"nobody@x.jp", false},
                      {"hanako@x.jp", true},
                      {"taro@x.jp", true}}),  // once
       "; directory ldap.example.jp: connect and bind 12 ms, 1 search, "
       "3 asked, 2 named (named: taro@x.jp, hanako@x.jp; unnamed: nobody@x.jp)"},
      {"several searches, nothing named",
       WithDirectory("127.0.0.1:389", 0, 6, {{"a@x.jp", false}, {"b@x.jp", false}}),
       "; directory 127.0.0.1:389: connect and bind 0 ms, 6 searches, "
       "2 asked, 0 named (unnamed: a@x.jp, b@x.jp)"},
      {"addresses, not the round's forms", forms,
       "; directory h: connect and bind 3 ms, 2 searches, 1 asked, 1 named "
       "(named: taro@a.nerolan.x.jp)"},
      {"no connection: nothing asked",
       WithDirectory("127.0.0.1:1", 2003, 0, {}, "connect: Server Down"),
       "; directory 127.0.0.1:1: connect and bind 2003 ms, 0 searches, "
       "0 asked, 0 named, error: connect: Server Down"},
      // A message with line ends of its own still gives one line.
      {"error text with line ends",
       WithDirectory("h", 1, 0, {}, "bind:\r\nInvalid\tcredentials\n"),
       "; directory h: connect and bind 1 ms, 0 searches, 0 asked, 0 named, "
       "error: bind:  Invalid credentials "},
      {"only unnamed, and an error",
       WithDirectory("h", 3, 1, {{"nobody@x.jp", false}}, "search: Timed out"),
       "; directory h: connect and bind 3 ms, 1 search, 1 asked, 0 named "
       "(unnamed: nobody@x.jp), error: search: Timed out"},
      {"skipped", skipped,
       "; directory ldap.example.jp: skipped, it failed a short while ago"},
      {"setting error", settingError,
       "; directory ldaps://h:1: connect and bind 0 ms, 0 searches, 0 asked, "
       "0 named, error: setting: ldaps with StartTLS"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Format(r.record),
              "2026-01-05 09:07:03 0001.txt: unchanged" + r.expected +
                  "; total 45 ms\r\n");
  }
}

TEST(MailLogLine, FileNameOfThePath) {
  struct Row {
    const char* path;
    const char* name;
  } rows[] = {
      {"C:\\Mail\\Account1\\Inbox\\0001.txt", "0001.txt"},
      {"/tmp/box/0002.txt", "0002.txt"},
      {"D:0003.txt", "0003.txt"},
      {"0004.txt", "0004.txt"},
      // The second byte of 表 (95 5C) is no folder separator.
      {"C:\\Mail\\\x95\x5C.txt", "\x95\x5C.txt"},
      {"C:\\Mail\\", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(Format(MailRecord{}, r.path, 7),
              std::string("2026-01-05 09:07:03 ") + r.name +
                  ": unchanged; total 7 ms\r\n");
  }
}

// The longest texts the record can hold fit the line whole; a smaller
// buffer cuts the line between characters and still ends it.
TEST(MailLogLine, LongTextsFitOrAreCutBetweenCharacters) {
  MailRecord r = WithDirectory("", 4294967295u, 2147483647);
  std::memset(r.directory.server, 's', sizeof r.directory.server - 1);
  std::memset(r.directory.error, 'e', sizeof r.directory.error - 1);
  r.outcome = MailOutcome::kNotReplaced;
  for (const char* t : {"Message-Id", "RTF", "Face", "Address"})
    r.tags[r.tagCount++] = t;
  std::string path = "C:\\" + std::string(kPathSize - 4, 'p');
  std::string whole = Format(r, path.c_str(), 4294967295u);
  EXPECT_NE(whole.find(std::string(kPathSize - 4, 'p') + ": left unchanged"),
            std::string::npos);
  EXPECT_NE(whole.find(std::string(kPathSize - 1, 's') + ": "),
            std::string::npos);
  EXPECT_NE(whole.find(std::string(511, 'e') + "; total 4294967295 ms\r\n"),
            std::string::npos);

  // Double-byte names: 表 (95 5C) again and again, cut where one would
  // not fit whole. 20 bytes of stamp, then the name: room for 3 bytes
  // less than the buffer's 3 kept for CR LF NUL.
  std::string sjis;
  for (int i = 0; i < 20; ++i) sjis += "\x95\x5C";
  std::string name = "C:\\" + sjis;
  for (std::size_t size : {24u, 25u, 26u, 27u}) {
    SCOPED_TRACE(size);
    std::string line = Format(MailRecord{}, name.c_str(), 1, size);
    const std::size_t room = size - 3 - 20;
    EXPECT_EQ(line, "2026-01-05 09:07:03 " + sjis.substr(0, room / 2 * 2) + "\r\n");
  }
  EXPECT_EQ(Format(MailRecord{}, "x", 1, 3), "\r\n");
}

// The addresses fill their room and are counted past it, in the line's
// counts too; the line still holds them all with the longest other texts.
TEST(MailLogLine, AskedAddressesPastTheirRoom) {
  MailRecord r = WithDirectory("", 1, 1);
  std::memset(r.directory.server, 's', sizeof r.directory.server - 1);
  std::memset(r.directory.error, 'e', sizeof r.directory.error - 1);
  // 64 + 2 bytes each: 15 fit in 1024 (990 bytes), the 16th does not.
  std::vector<std::string> addresses;
  for (int i = 0; i < 20; ++i) {
    std::string a = std::string(60, 'a' + i) + "@x.j";
    addresses.push_back(a);
    r.asked.Add(a.c_str(), i % 2 == 0);
  }
  EXPECT_EQ(r.asked.more(), 5);
  std::string path = "C:\\" + std::string(kPathSize - 4, 'p');
  std::string line = Format(r, path.c_str());
  std::string named, unnamed;
  for (int i = 0; i < 15; ++i)
    (i % 2 == 0 ? named : unnamed) += (i < 2 ? "" : ", ") + addresses[i];
  EXPECT_NE(line.find(": connect and bind 1 ms, 1 search, 20 asked, 10 named (named: " +
                      named + "; unnamed: " + unnamed +
                      "; 5 more), error: " + std::string(511, 'e') +
                      "; total 45 ms\r\n"),
            std::string::npos)
      << line;
  // A long address alone: taken whole or not at all.
  MailRecord one;
  std::string huge(AskedAddresses::kAskedSize - 2, 'h');
  one.asked.Add(huge.c_str(), false);
  one.asked.Add("x", true);
  EXPECT_EQ(one.asked.more(), 1);
  EXPECT_NE(Format(one).find(" (unnamed: " + huge + "; 1 more); total"),
            std::string::npos);
}

// ---- The file ------------------------------------------------------------

class MailLogFile : public ::testing::Test {
 protected:
  std::string folder = NewFolder();
  std::string log = folder + "vmrn.log";
  std::string old = log + ".old";
};

TEST_F(MailLogFile, LinesAreAppendedToANewOrAnExistingLog) {
  EXPECT_TRUE(AppendToLog(log.c_str(), "one\r\n", 5));
  EXPECT_TRUE(AppendToLog(log.c_str(), "two\r\n", 5));
  EXPECT_EQ(ReadBytes(log), "one\r\ntwo\r\n");
  EXPECT_EQ(List(folder), std::vector<std::string>{"vmrn.log"});
}

TEST_F(MailLogFile, RenamedWhenTheLineWouldPassTheLimit) {
  const std::string full(kLogLimit - 5, 'a');
  WriteBytes(log, full);
  WriteBytes(old, "an older generation\r\n");
  // Exactly at the limit: still the same file.
  EXPECT_TRUE(AppendToLog(log.c_str(), "one\r\n", 5));
  EXPECT_EQ(ReadBytes(log).size(), kLogLimit);
  EXPECT_EQ(ReadBytes(old), "an older generation\r\n");
  // One byte past it: the full log becomes the old one, replacing it.
  EXPECT_TRUE(AppendToLog(log.c_str(), "x\r\n", 3));
  EXPECT_EQ(ReadBytes(log), "x\r\n");
  EXPECT_EQ(ReadBytes(old), full + "one\r\n");
  EXPECT_EQ(List(folder), (std::vector<std::string>{"vmrn.log", "vmrn.log.old"}));
}

// Appenders that meet the limit at once rename the log once: the old log
// is the full one, and the new one holds every line of all of them, each
// once. (With the size read and the rename done outside the appenders'
// turns, two would both see the full log and the second would rename the
// new one, a line long, over it.) Run a few times: each time the appenders
// start together on a log one byte short of the limit.
TEST_F(MailLogFile, AppendersAtTheLimitRenameItOnce) {
  constexpr int kRuns = 30, kAppenders = 4, kLines = 5;
  const std::string full(kLogLimit - 1, 'a');
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    const std::string folder = NewFolder();
    const std::string log = folder + "vmrn.log";
    WriteBytes(log, full);
    std::atomic<int> ready{0};
    auto appender = [&](char who) {
      ready.fetch_add(1);
      while (ready.load() < kAppenders) std::this_thread::yield();
      for (int i = 0; i < kLines; ++i) {
        const std::string line = who + std::to_string(i) + "\r\n";
        EXPECT_TRUE(AppendToLog(log.c_str(), line.data(), line.size()));
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kAppenders; ++t) threads.emplace_back(appender, 'a' + t);
    for (std::thread& t : threads) t.join();
    const std::string old = ReadBytes(log + ".old");
    EXPECT_TRUE(old == full) << "the old log: " << old.size() << " bytes, "
                             << old.substr(0, 40);
    std::vector<std::string> lines, expected;
    const std::string bytes = ReadBytes(log);
    for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos;
         at = end + 2)
      lines.push_back(bytes.substr(at, end - at));
    for (int t = 0; t < kAppenders; ++t)
      for (int i = 0; i < kLines; ++i)
        expected.push_back(static_cast<char>('a' + t) + std::to_string(i));
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(List(folder), (std::vector<std::string>{"vmrn.log", "vmrn.log.old"}));
  }
}

TEST_F(MailLogFile, ALogThatCannotBeWrittenIsReported) {
  EXPECT_FALSE(AppendToLog((folder + "missing/vmrn.log").c_str(), "x\r\n", 3));
  EXPECT_FALSE(AppendToLog(folder.c_str(), "x\r\n", 3));  // a folder
  EXPECT_TRUE(List(folder).empty());
}

// ---- A full disk ---------------------------------------------------------
// On the small file system of tests/host/with_full_disk.sh (unit.full_disk).

// The folder of that file system as this build names it; empty without it.
std::string FullDiskFolder() {
#ifdef _WIN32
  const char* dir = std::getenv("VMRN_FULL_DISK");
#else
  const char* dir = std::getenv("VMRN_FULL_DISK_NATIVE");
#endif
  return dir != nullptr ? std::string(dir) + static_cast<char>(
                                                 std::filesystem::path::preferred_separator)
                        : std::string();
}

// The file system's block (a tmpfs page): a file takes its room a block
// at a time, so a write that needs a block more than is left is cut where
// the file's last block ends.
constexpr std::size_t kBlock = 4096;

// Takes every block left on the file system with one file at `path`,
// written a block at a time until the system takes no more.
void FillUp(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::string block(kBlock, 'f');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  std::fclose(f);
}

// What the log holds after `start`; "<start changed>" when it does not
// begin with it.
std::string AfterStart(const std::string& log, const std::string& start) {
  if (log.compare(0, start.size(), start) != 0) return "<start changed>";
  return log.substr(start.size());
}

// A line goes into the log whole or not at all: on a disk with `room`
// bytes left in the log's last block and no block more, a line that does
// not fit leaves the log as it was (a write cut short is taken back, so
// that no piece of it is glued to the next line), and one that fits goes.
// Once there is room again, the next line starts where the last whole one
// ended.
TEST(FullDiskLog, ALineGoesWholeOrNotAtAll) {
  const std::string folder = FullDiskFolder();
  ASSERT_FALSE(folder.empty()) << "run through tests/host/with_full_disk.sh";
  struct Row {
    const char* name;
    std::size_t room;
    bool goes;
  };
  const std::string line =
      "2027-01-01 21:17:31 a.txt: changed (Message-Id); total 1 ms\r\n";
  const std::string next = "2027-01-01 21:17:32 b.txt: unchanged; total 1 ms\r\n";
  const Row rows[] = {
      {"no room at all", 0, false},
      {"room for a part of the line", 20, false},
      {"room for all of it but its last byte", line.size() - 1, false},
      {"room for the line exactly", line.size(), true},
  };
  const std::string log = folder + "vmrn.log", filler = folder + "filler";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string before = std::string(2 * kBlock - r.room - 2, 'x') + "\r\n";
    WriteBytes(log, before);
    FillUp(filler);
    EXPECT_EQ(AppendToLog(log.c_str(), line.data(), line.size()), r.goes);
    EXPECT_EQ(AfterStart(ReadBytes(log), before), r.goes ? line : "");
    std::remove(filler.c_str());
    EXPECT_TRUE(AppendToLog(log.c_str(), next.data(), next.size()));
    EXPECT_EQ(AfterStart(ReadBytes(log), before), (r.goes ? line : "") + next);
    EXPECT_EQ(List(folder), (std::vector<std::string>{"vmrn.log"}));
    std::remove(log.c_str());
  }
}

// ---- The pipeline's lines ------------------------------------------------

int VMRN_STDCALL FakeImport(const char*, const char*, int) { return 0; }

FileStatus FailingMoveOver(const char*, const char*) { return FileStatus::kFailed; }

// Mails through RecFilter with LOG set, in a folder of their own.
class MailLogPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_directory::fake = fake_directory::Fake{};
    PluginSettings = Settings{};
    std::snprintf(PluginSettings.mailBox, kPathSize, "News\\Inbox.box");
    std::snprintf(PluginSettings.logPath, kPathSize, "%s", log.c_str());
    HostApi.fn[kImportFile] = reinterpret_cast<AnyFunction>(&FakeImport);
  }
  void TearDown() override {
    EXPECT_EQ(fake_directory::Unfreed(), "");
    Files = SystemFiles;
    DirectoryApi = DirectoryFunctions{};
    PluginSettings = Settings{};
  }
  // Filters the mail and returns the log's new line: what follows its
  // time stamp, with the total time as "#".
  std::string Receive(const std::string& mail, std::size_t limit = kWorkingCopyLimit) {
    WriteBytes(path, mail);
    const std::size_t before = LogBytes().size();
    RecFilter(path.c_str(), limit);
    std::string line = LogBytes().substr(before);
    EXPECT_GE(line.size(), 22u) << line;
    if (line.size() < 22) return line;
    EXPECT_EQ(line.find("\r\n"), line.size() - 2) << "one line: " << line;
    EXPECT_EQ(line[4], '-') << line;
    EXPECT_EQ(line[19], ' ');
    line.erase(0, 20);
    std::size_t total = line.rfind("; total ");
    if (total != std::string::npos) {
      std::size_t end = line.find(" ms\r\n", total);
      if (end != std::string::npos) line.replace(total + 8, end - total - 8, "#");
    }
    return line;
  }
  std::string LogBytes() {
    std::string bytes = ReadBytes(log);
    return bytes == "<missing>" ? "" : bytes;
  }
  std::string folder = NewFolder();
  std::string path = folder + "0001.txt";
  std::string log = folder + "vmrn.log";
};

const std::string kPlain =
    "X-ALMail-Status: AAA\r\n"
    "Message-ID: <1@mail.velmoran.example.co.jp>\r\n"
    "From: \"Taro Yamada\" <taro@mail.velmoran.example.co.jp>\r\n"
    "\r\nbody\r\n";

TEST_F(MailLogPipeline, ALineForEachMail) {
  std::string repaired = kPlain;
  repaired.replace(repaired.find("@mail.velmoran.example.co.jp>"), 29, ">");
  std::string every = repaired;
  every.replace(every.find("\"Taro Yamada\" <"), 15, "");
  every.replace(every.find(">\r\n\r\n"), 1, "\r\nImportance: High");
  struct Row {
    const char* name;
    int vovu;
    std::string mail;
    std::string line;
  } rows[] = {
      {"unchanged", 0, kPlain, "0001.txt: unchanged; total # ms\r\n"},
      {"one filter", 0, repaired, "0001.txt: changed (Message-Id); total # ms\r\n"},
      {"three filters", 0, every,
       "0001.txt: changed (Message-Id, Face, Address); total # ms\r\n"},
      {"a posting", 1, "V-OVAD-Azovivudo: velmoran.general\r\n\r\nb\r\n",
       "0001.txt: imported into News\\Inbox.box; total # ms\r\n"},
      {"address fields kept as they were", 0,
       "X-ALMail-Status: AAA\r\nFrom: bob@y.example\r\nTo: a@x.example; b@x.example\r\n"
       "Cc: ,\r\nCc: <\"c d\"@x.example>\r\nTo: \"Taro\r\n\r\nbody\r\n",
       "0001.txt: changed (Address); kept as the mail had them: To (not a list it "
       "can read: a group, a semicolon, or an unended quote, comment or bracket), "
       "Cc (addresses it would read otherwise), Cc (an address it cannot write as it "
       "is), To (an address line without its end); total # ms\r\n"},
      {"a name it would read otherwise", 0,
       "X-ALMail-Status: AAA\r\nFrom: bob@y.example\r\nTo: \"Taro\" (Sales) <t@x.example>\r\n"
       "Cc: \"Ta\x83 ro\" <r@x.example>\r\n\r\nbody\r\n",
       "0001.txt: changed (Address); kept as the mail had them: To (a name it would "
       "read otherwise), Cc (a name it would read otherwise); total # ms\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PluginSettings.vovu = r.vovu;
    EXPECT_EQ(Receive(r.mail), r.line);
  }
  // The lines follow one another.
  const std::string all = LogBytes();
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'),
            static_cast<std::ptrdiff_t>(std::size(rows)))
      << all;
}

TEST_F(MailLogPipeline, FailuresNameWhatFailed) {
  std::string repaired = kPlain;
  repaired.replace(repaired.find("@mail.velmoran.example.co.jp>"), 29, ">");
  {
    SCOPED_TRACE("the result cannot replace the mail");
    Files.moveOver = FailingMoveOver;
    EXPECT_EQ(Receive(repaired),
              "0001.txt: left unchanged: replacing it failed when moving the new "
              "file over it (changes of Message-Id); total # ms\r\n");
    Files = SystemFiles;
    EXPECT_EQ(ReadBytes(path), repaired);
  }
  {
    SCOPED_TRACE("no new file can be made beside the mail");
    Files.makeTemp = [](const char*, const char*, char*, std::size_t) -> std::FILE* {
      return nullptr;
    };
    EXPECT_EQ(Receive(repaired),
              "0001.txt: left unchanged: replacing it failed when making the new "
              "file (changes of Message-Id); total # ms\r\n");
    Files = SystemFiles;
    EXPECT_EQ(ReadBytes(path), repaired);
  }
  {
    SCOPED_TRACE("the new file cannot be flushed to disk");
    Files.commit = [](std::FILE*) { return false; };
    EXPECT_EQ(Receive(repaired),
              "0001.txt: left unchanged: replacing it failed when writing the new "
              "file (changes of Message-Id); total # ms\r\n");
    Files = SystemFiles;
    EXPECT_EQ(ReadBytes(path), repaired);
    EXPECT_EQ(List(folder), (std::vector<std::string>{"0001.txt", "vmrn.log"}));
  }
  {
    SCOPED_TRACE("a filter cannot keep its copy");
    Files.makeScratch = [](const char*, const char*) -> std::FILE* {
      return nullptr;
    };
    EXPECT_EQ(Receive(repaired, 0),
              "0001.txt: left unchanged: Message-Id failed; total # ms\r\n");
    Files = SystemFiles;
    EXPECT_EQ(ReadBytes(path), repaired);
  }
  {
    SCOPED_TRACE("the copy held past the bound: named until it is removed");
    testing_files::CountingFiles files;
    files.realPauses = false;
    files.failMove = {100, 32};
    files.failRemove = {1, 32};
    const std::string line = Receive(repaired);
    ASSERT_EQ(files.tempNames.size(), 1u);
    EXPECT_EQ(line, "0001.txt: left unchanged: replacing it failed when moving the "
                    "new file over it (changes of Message-Id); " + files.tempNames[0] +
                    " could not be removed yet (tried again with the next mail); "
                    "total # ms\r\n");
    EXPECT_EQ(ReadBytes(path), repaired);
    EXPECT_EQ(Receive(kPlain), "0001.txt: unchanged; total # ms\r\n");
    EXPECT_EQ(List(folder), (std::vector<std::string>{"0001.txt", "vmrn.log"}));
  }
  {
    // The status is the mail's only change: it goes over the mail's status
    // line in place, and cannot when the mail cannot be opened for writing.
    SCOPED_TRACE("the status cannot be written");
    const std::string statusOnly =
        "X-ALMail-Status: AAA\r\nX-Face: 0123\r\nImportance: High\r\n"
        "From: \"Taro Yamada\" <taro@mail.velmoran.example.co.jp>\r\n\r\nbody\r\n";
    Files.openOnce = [](const char* p, const char* mode, std::FILE** file_r) {
      if (std::strchr(mode, '+') == nullptr) return SystemFiles.openOnce(p, mode, file_r);
      *file_r = nullptr;
      return FileStatus::kFailed;
    };
    EXPECT_EQ(Receive(statusOnly),
              "0001.txt: left unchanged: replacing it failed when writing its "
              "status line (changes of Face); total # ms\r\n");
    EXPECT_EQ(ReadBytes(path), statusOnly);
    // Nothing to write over: no status line, or the status it would get.
    for (const std::string& mail : {statusOnly.substr(22),
                                    "X-ALMail-Status: BAA" + statusOnly.substr(20)}) {
      EXPECT_EQ(Receive(mail), "0001.txt: unchanged; total # ms\r\n");
      EXPECT_EQ(ReadBytes(path), mail);
    }
    Files = SystemFiles;
    EXPECT_EQ(Receive(statusOnly), "0001.txt: changed (Face); total # ms\r\n");
    EXPECT_EQ(ReadBytes(path), "X-ALMail-Status: BAA" + statusOnly.substr(20));
  }
  {
    SCOPED_TRACE("the mail is not there");
    const std::size_t before = LogBytes().size();
    RecFilter((folder + "none.txt").c_str());
    EXPECT_NE(LogBytes().substr(before).find(
                  " none.txt: left unchanged: it could not be read; total "),
              std::string::npos);
  }
}

// A log that cannot be written leaves the mail's handling as it is.
TEST_F(MailLogPipeline, ALogThatCannotBeWrittenChangesNothing) {
  std::string repaired = kPlain;
  repaired.replace(repaired.find("@mail.velmoran.example.co.jp>"), 29, ">");
  WriteBytes(path, repaired);
  PluginSettings.logPath[0] = '\0';
  RecFilter(path.c_str());
  const std::string expected = ReadBytes(path);
  ASSERT_NE(expected, repaired);
  for (const std::string& bad : {folder + "missing/vmrn.log", folder}) {
    SCOPED_TRACE(bad);
    std::snprintf(PluginSettings.logPath, kPathSize, "%s", bad.c_str());
    WriteBytes(path, repaired);
    EXPECT_EQ(RecFilter(path.c_str()), 0);
    EXPECT_EQ(ReadBytes(path), expected);
  }
  EXPECT_EQ(List(folder), std::vector<std::string>{"0001.txt"});
}

// The addresses the directory was asked for are in the line, named or
// not, and counted; those it could not be asked for (a bind refused, a
// setting error) are neither listed nor counted. The stored password is
// never in a line, whatever the directory did.
TEST_F(MailLogPipeline, AskedAddressesButNeverThePassword) {
  // A password the bind can use: over TLS, protected as it is stored.
  char kSecret[kSecretTextSize];
  ASSERT_TRUE(ProtectSecret("pw-in-clear", kSecret, sizeof kSecret));
  std::snprintf(PluginSettings.ldapCn, kPathSize, "cn");
  fake_directory::fake = fake_directory::Fake{};
  fake_directory::fake.entries = {
      {"taro@mail.velmoran.example.co.jp", {{"cn", {"Taro Yamada"}}}}};
  fake_directory::BindFake();
  fake_directory::AddTlsFakes();
  PluginSettings.ldap = 1;
  std::string bare = kPlain;
  bare.replace(bare.find("\"Taro Yamada\" <"), 15, "");
  bare.erase(bare.find(">\r\n\r\n"), 1);
  bare.replace(bare.find("\r\n\r\n"), 0, "\r\nTo: nobody@mail.velmoran.example.co.jp");
  struct Row {
    const char* name;
    const char* bindDn;
    uint32_t bindResult;
    std::string directory;  // the line's directory part, from its counts
  } rows[] = {
      {"named and unnamed", "cn=reader,o=velmoran", 0,
       ", 2 asked, 1 named (named: taro@mail.velmoran.example.co.jp; "
       "unnamed: nobody@mail.velmoran.example.co.jp); total # ms\r\n"},
      {"the bind refused", "cn=reader,o=velmoran", 49,  // LDAP_INVALID_CREDENTIALS
       ", 0 asked, 0 named, error: bind refused: "},
      {"a setting error", "", 0,
       ", 0 asked, 0 named, error: settings: LDAP-PASSWORD is set without "
       "LDAP-BINDDN; total # ms\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DirectoryRoundTestHook::ForgetFailedServers();
    std::snprintf(PluginSettings.ldapPassword, kSecretTextSize, "%s", kSecret);
    std::snprintf(PluginSettings.ldapBindDn, kPathSize, "%s", r.bindDn);
    std::snprintf(PluginSettings.ldapHost, kPathSize, "ldaps://127.0.0.1");
    fake_directory::fake.bindResult = r.bindResult;
    const std::string line = Receive(bare);
    EXPECT_NE(line.find(" asked, " ), std::string::npos) << line;
    EXPECT_NE(line.find(r.directory), std::string::npos) << line;
    if (r.directory.find("(named") == std::string::npos) {
      EXPECT_EQ(line.find("named:"), std::string::npos) << line;
    }
  }
  const std::string all = LogBytes();
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3) << all;
  EXPECT_EQ(all.find(kSecret), std::string::npos) << all;
  EXPECT_EQ(all.find("pw-in-clear"), std::string::npos) << all;
}

}  // namespace
