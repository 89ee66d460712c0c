// Our own files that stopped runs leave beside the mails: the names of the
// new files, which say the mail they were made for, and what a look
// through a mail's folder removes, keeps and tells (in the log too).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "mail/leftovers.h"
#include "platform/files.h"
#include "platform/new_file_name.h"
#include "plugin/receive.h"
#include "plugin/settings.h"
#include "tests/unit/counting_files.h"
#include "tests/unit/mail_files.h"

using namespace vmrn;
using namespace testing_files;

namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;
using std::chrono::seconds;

// The Shift-JIS bytes of 表, whose trail byte is a backslash.
const std::string kOmote = "\x95\x5C";

std::string Replaced(std::string text, const std::string& what, const std::string& by) {
  const std::size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), by);
  return text;
}

// A name read from a copy in a buffer of its exact size, which the mail
// it names points into.
struct ReadName {
  explicit ReadName(const std::string& name) : bytes(name.begin(), name.end()) {
    bytes.push_back('\0');
    mail.length = 77;  // to see that it is left alone
    form = ReadNewFileName(bytes.data(), &mail);
  }
  std::string Mail() const { return std::string(mail.name, mail.length); }

  std::vector<char> bytes;
  NamedMail mail;
  NameForm form;
};

std::string Format(const std::string& mailPath, const char* prefix, unsigned unique,
                   std::size_t size) {
  std::vector<char> out(size, '\x55');
  const std::size_t n = FormatNewFileName(mailPath.c_str(), prefix, unique, out.data(), size);
  if (n == 0) {
    EXPECT_TRUE(size == 0 || out[0] == '\0');
    return "";
  }
  EXPECT_EQ(out[n], '\0');
  return std::string(out.data(), n);
}

std::string Format(const std::string& mailPath, const char* prefix, unsigned unique) {
  return Format(mailPath, prefix, unique, TempNameSize(mailPath.c_str()));
}

TEST(NewFileNames, NameTheMailTheyAreMadeFor) {
  struct Row {
    std::string mailPath, name;  // the name made for the mail, with its folder
    std::string mail;           // the mail the name says
  } rows[] = {
      {"C:\\Mail\\Inbox\\0001.txt", "C:\\Mail\\Inbox\\GRD3F2A-0001.txt.tmp", "0001.txt"},
      {"/var/mail/box/0001.txt", "/var/mail/box/GRD3F2A-0001.txt.tmp", "0001.txt"},
      {"0001.txt", "GRD3F2A-0001.txt.tmp", "0001.txt"},
      {"C:0001.txt", "C:GRD3F2A-0001.txt.tmp", "0001.txt"},
      // A trail byte that is a backslash is no separator, in the folder or
      // at the end of the mail's name.
      {"C:\\" + kOmote + "\\a.txt", "C:\\" + kOmote + "\\GRD3F2A-a.txt.tmp", "a.txt"},
      {"C:\\x\\" + kOmote, "C:\\x\\GRD3F2A-" + kOmote + ".tmp", kOmote},
      // Blanks, dots, a "~" and "-" in the mail's name are its own.
      {"C:\\m\\a b-c~1.txt", "C:\\m\\GRD3F2A-a b-c~1.txt.tmp", "a b-c~1.txt"},
      {"C:\\m\\GRD3F2A-x.tmp", "C:\\m\\GRD3F2A-GRD3F2A-x.tmp.tmp", "GRD3F2A-x.tmp"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mailPath);
    EXPECT_EQ(Format(r.mailPath, "GRD", 0x3F2A), r.name);
    // Only the low 16 bits of the number, only three bytes of the prefix.
    EXPECT_EQ(Format(r.mailPath, "GRDX", 0x53F2A), r.name);
    EXPECT_EQ(Format(r.mailPath, "GFA", 0), Replaced(r.name, "GRD3F2A", "GFA0000"));
    // The room TempNameSize gives is enough, and one byte less than the
    // name and its terminator is refused whole.
    EXPECT_EQ(Format(r.mailPath, "GRD", 0x3F2A, r.name.size() + 1), r.name);
    EXPECT_EQ(Format(r.mailPath, "GRD", 0x3F2A, r.name.size()), "");
    const ReadName read(r.name.substr(FolderLength(r.name.c_str())));
    ASSERT_EQ(read.form, NameForm::kForMail);
    EXPECT_EQ(read.Mail(), r.mail);
  }
  // A path that names no file gets no name.
  for (const char* path : {"C:\\Mail\\", "/var/mail/", "", "C:"})
    EXPECT_EQ(Format(path, "GRD", 1), "") << path;
  EXPECT_EQ(Format("C:\\m\\a.txt", "GRD", 1, 0), "");
}

TEST(NewFileNames, OtherNamesAreNotOurs) {
  struct Row {
    const char* name;
    NameForm form;
  } rows[] = {
      // The earlier naming: the prefix, four digits, ".tmp".
      {"GRD3F2A.tmp", NameForm::kEarlier},
      {"GFA0000.tmp", NameForm::kEarlier},
      {"GRDFFFF.tmp", NameForm::kEarlier},
      // Exactly ours or not at all: letter case, digits, separator, ending.
      {"GRD3F2A-a.tmp", NameForm::kForMail},
      {"grd3f2a-a.tmp", NameForm::kNotOurs},
      {"GRD3f2a-a.tmp", NameForm::kNotOurs},
      {"Grd3F2A-a.tmp", NameForm::kNotOurs},
      {"GRD3F2A-a.TMP", NameForm::kNotOurs},
      {"GRD3F2A.TMP", NameForm::kNotOurs},
      {"GRD3F2G-a.tmp", NameForm::kNotOurs},
      {"GRD3F2-a.tmp", NameForm::kNotOurs},
      {"GRD3F2AB-a.tmp", NameForm::kNotOurs},
      {"GRD3F2A_a.tmp", NameForm::kNotOurs},
      {"GRD3F2A a.tmp", NameForm::kNotOurs},
      {"GRD3F2A-.tmp", NameForm::kNotOurs},
      {"GRD3F2A-a.tmp.bak", NameForm::kNotOurs},
      {"GRD3F2A.tmpx", NameForm::kNotOurs},
      {"GRX3F2A-a.tmp", NameForm::kNotOurs},
      {"GF3F2A-a.tmp", NameForm::kNotOurs},
      {"XGRD3F2A-a.tmp", NameForm::kNotOurs},
      {"GRD.tmp", NameForm::kNotOurs},
      {".tmp", NameForm::kNotOurs},
      {"", NameForm::kNotOurs},
      {"0001.txt", NameForm::kNotOurs},
      {"GRD3F2A-0001.txt", NameForm::kNotOurs},
  };
  for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE(i);
    const ReadName read(rows[i].name);
    EXPECT_EQ(read.form, rows[i].form) << rows[i].name;
    if (rows[i].form != NameForm::kForMail) {
      EXPECT_EQ(read.mail.length, 77u);  // untouched
    }
  }
  // Past the most a name takes.
  EXPECT_EQ(ReadName("GRD3F2A-" + std::string(kMostNameBytes - 11, 'a') + ".tmp").form,
            NameForm::kNotOurs);
  EXPECT_EQ(ReadName("GRD3F2A-" + std::string(kMostNameBytes - 12, 'a') + ".tmp").form,
            NameForm::kForMail);
}

// A mail name too long to be held whole: the name holds its start, cut
// between characters, and the check of the whole.
TEST(NewFileNames, LongMailNamesGiveTheirStartAndCheck) {
  const std::string atMost(kMostMailNameBytes, 'm');
  const std::string past(kMostMailNameBytes + 1, 'm');
  // A double-byte character across the cut is left out whole.
  const std::string across =
      std::string(kMostCutBytes - 1, 'j') + kOmote + "\x82\xa0" + std::string(20, 'z') + ".txt";
  struct Row {
    const char* what;
    std::string mail;
    NameForm form;
    std::size_t nameLength, held;  // the name's length; the mail bytes it holds
  } rows[] = {
      {"the longest held whole", atMost, NameForm::kForMail, kMostNameBytes,
       kMostMailNameBytes},
      {"one byte more", past, NameForm::kForLongMail, kMostNameBytes, kMostCutBytes},
      {"the longest name", std::string(kMostNameBytes, 'm'), NameForm::kForLongMail,
       kMostNameBytes, kMostCutBytes},
      {"a character across the cut", across, NameForm::kForLongMail, kMostNameBytes - 1,
       kMostCutBytes - 1},
      // Long and ending as a long form would: "~" and eight digits.
      {"a long name with a check of its own", past.substr(9) + "~0123ABCD",
       NameForm::kForLongMail, kMostNameBytes, kMostCutBytes},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string made = Format("C:\\Mail\\" + r.mail, "GFA", 0xBEEF);
    ASSERT_FALSE(made.empty());
    const std::string name = made.substr(8);
    EXPECT_EQ(name.size(), r.nameLength);
    EXPECT_EQ(name.rfind("GFABEEF-", 0), 0u);
    const ReadName read(name);
    const NamedMail& mail = read.mail;
    ASSERT_EQ(read.form, r.form);
    EXPECT_EQ(mail.length, r.held);
    EXPECT_EQ(read.Mail(), r.mail.substr(0, r.held));
    if (r.form != NameForm::kForLongMail) continue;
    EXPECT_EQ(mail.check, MailNameCheck(r.mail.data(), r.mail.size()));
    EXPECT_TRUE(IsLongMailOf(mail, r.mail.c_str()));
    // ASCII letter case does not matter to the file system, nor here.
    std::string upper = r.mail;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    EXPECT_TRUE(IsLongMailOf(mail, upper.c_str()));
    // Another mail with the same start, or the start alone, is not it.
    std::string other = r.mail;
    other.back() = other.back() == 'x' ? 'y' : 'x';
    EXPECT_FALSE(IsLongMailOf(mail, other.c_str()));
    EXPECT_FALSE(IsLongMailOf(mail, (r.mail + "x").c_str()));
    EXPECT_FALSE(IsLongMailOf(mail, r.mail.substr(0, r.held).c_str()));
    EXPECT_FALSE(IsLongMailOf(mail, atMost.c_str()));
  }
  // A short mail name ending as a long form would is read as the mail.
  const ReadName shortOne("GRD0001-a~0123ABCD.tmp");
  ASSERT_EQ(shortOne.form, NameForm::kForMail);
  EXPECT_EQ(shortOne.Mail(), "a~0123ABCD");
}

// The platform makes its new files and scratch files under these names,
// beside the mail.
TEST(NewFileNames, MadeBesideTheMail) {
  const std::string folder = NewFolder();
  for (const std::string& mail :
       {std::string("0001.txt"), std::string(kMostMailNameBytes + 5, 'q')}) {
    SCOPED_TRACE(mail.size());
    const std::string path = folder + mail;
    std::vector<char> name(TempNameSize(path.c_str()), '\x55');
    std::FILE* f = MakeTempFile(path.c_str(), "GRD", name.data(), name.size());
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const std::string made(name.data());
    ASSERT_EQ(made.rfind(folder, 0), 0u);
    const ReadName read(made.substr(folder.size()));
    EXPECT_EQ(read.form, mail.size() > kMostMailNameBytes ? NameForm::kForLongMail
                                                          : NameForm::kForMail);
    EXPECT_TRUE(read.form == NameForm::kForMail ? read.Mail() == mail
                                                : IsLongMailOf(read.mail, mail.c_str()));
    EXPECT_TRUE(RemoveFile(made.c_str()));
    // A scratch file under such a name is gone once it is closed.
    f = MakeScratchFile(path.c_str(), "GFA");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(List(folder), std::vector<std::string>{});
  }
}

// ---- The look through a folder ------------------------------------------------

// A file of `bytes` made through the file services (so that a name of 255
// bytes in a long folder can be made under Wine as well).
void Make(const std::string& path, const std::string& bytes = "leftover") {
  std::FILE* f = OpenFile(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

struct Told {
  LeftoverFate fate;
  std::string path;
  bool operator<(const Told& o) const {
    return fate != o.fate ? fate < o.fate : path < o.path;
  }
  bool operator==(const Told& o) const { return fate == o.fate && path == o.path; }
};

std::set<Told> ToldBy(const LeftoverSweep& sweep) {
  std::set<Told> told;
  for (int i = 0; i < sweep.count(); ++i) told.insert({sweep.fate(i), sweep.path(i)});
  return told;
}

class Leftovers : public ::testing::Test {
 protected:
  // The mail with its time; the leftovers are dated against it.
  void SetUp() override {
    WriteBytes(mail, "X-ALMail-Status: AAA\r\nMessage-ID: <a@b.example>\r\n\r\nbody\r\n");
    // Two hours ahead, so that whatever the test makes now is old beside it.
    fs::last_write_time(mail, fs::file_time_type::clock::now() + minutes(120));
    mailTime = fs::last_write_time(mail);
  }
  // A file of ours (or not) whose last write is `age` before the mail's.
  template <typename Age>
  std::string Old(const std::string& name, Age age) {
    const std::string path = folder + name;
    Make(path);
    fs::last_write_time(path, mailTime - age);
    return path;
  }

  std::string folder = NewFolder();
  std::string mail = folder + "mail.txt";
  fs::file_time_type mailTime;
  uint32_t now = 5000;
};

// Only files named as ours, whose last write is 10 minutes or more before
// the mail's, whose mail is there and that nobody holds, are removed; a
// leftover whose mail is gone and one of the earlier naming are kept and
// told; everything else is left as it is, untold.
TEST_F(Leftovers, OnlyOldUnheldLeftoversOfMailsThatAreThereGo) {
  WriteBytes(folder + "other.txt", "another mail\r\n");
  struct Row {
    std::string name;
    seconds age;
    bool goes;
  } rows[] = {
      {"GRD3F2A-mail.txt.tmp", minutes(10), true},
      {"GFA0001-mail.txt.tmp", minutes(60 * 24 * 400), true},
      {"GRD0002-other.txt.tmp", minutes(11), true},  // another mail of the folder
      {"GRD0003-mail.txt.tmp", minutes(10) - seconds(1), false},
      {"GRD0004-mail.txt.tmp", seconds(0), false},
      {"GRD0005-mail.txt.tmp", -minutes(60), false},  // written after the mail
      {"GRD0006-gone.txt.tmp", minutes(60), false},   // told: the mail is gone
      {"GRD0007.tmp", minutes(60), false},            // told: names no mail
      {"GRD0008-mail.txt.tmp", minutes(60), false},   // held
      {"grd0009-mail.txt.tmp", minutes(60), false},
      {"GRD000A_mail.txt.tmp", minutes(60), false},
      {"GRD000B-mail.txt.tmp.bak", minutes(60), false},
      {"GRD000C-mail.txt.TMP", minutes(60), false},
      {"GRD000D-.tmp", minutes(60), false},
      {"mail.txt.tmp", minutes(60), false},
      {"notes.tmp", minutes(60), false},
      {"GRD000E-MAIL.TXT.tmp", minutes(60), false},  // on Windows: the mail's too
  };
  std::vector<std::string> kept = {"mail.txt", "other.txt", "GRD000F-mail.txt.tmp"};
  for (const Row& r : rows) {
    Old(r.name, r.age);
    if (!r.goes) kept.push_back(r.name);
  }
  // A folder under a name of ours, made now: two hours before the mail.
  fs::create_directory(folder + "GRD000F-mail.txt.tmp");
#ifdef _WIN32
  // The file system ignores the letter case: that mail is there too.
  kept.erase(std::find(kept.begin(), kept.end(), "GRD000E-MAIL.TXT.tmp"));
#endif

  CountingFiles files;
  files.heldPaths.insert(folder + "GRD0008-mail.txt.tmp");
  LeftoverSweep sweep;
  sweep.Run(mail.c_str(), now);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(List(folder), kept);
  std::set<Told> told = {{LeftoverFate::kMailGone, folder + "GRD0006-gone.txt.tmp"},
                         {LeftoverFate::kNamesNoMail, folder + "GRD0007.tmp"}};
  for (const Row& r : rows)
    if (r.goes) told.insert({LeftoverFate::kRemoved, folder + r.name});
#ifdef _WIN32
  told.insert({LeftoverFate::kRemoved, folder + "GRD000E-MAIL.TXT.tmp"});
#else
  told.insert({LeftoverFate::kMailGone, folder + "GRD000E-MAIL.TXT.tmp"});
#endif
  EXPECT_EQ(ToldBy(sweep), told);
  // Nothing of the mail itself was opened, and the folder was listed once.
  EXPECT_EQ(files.OpensOf(mail), 0);
  EXPECT_EQ(files.listings, 1);
  EXPECT_EQ(ReadBytes(folder + "GRD0008-mail.txt.tmp"), "leftover");
}

// The leftovers of a mail whose name is too long to be held whole are
// known by its start and check.
TEST_F(Leftovers, LongMailNamesByTheirStartAndCheck) {
  const std::string longMail(kMostMailNameBytes + 4, 'L');
  const std::string otherStart = longMail.substr(0, longMail.size() - 1) + "M";
  Make(folder + longMail, "a mail with a long name\r\n");
  auto leftoverOf = [&](const std::string& mailName, unsigned unique) {
    std::vector<char> name(TempNameSize((folder + mailName).c_str()));
    EXPECT_NE(FormatNewFileName((folder + mailName).c_str(), "GRD", unique, name.data(),
                                name.size()),
              0u);
    Make(name.data());
    return std::string(name.data());
  };
  const std::string ofLong = leftoverOf(longMail, 1);
  const std::string ofGone = leftoverOf(otherStart, 2);  // the same start
  // The leftovers' times are those of their making, two hours before the mail.
  CountingFiles files;
  LeftoverSweep sweep;
  sweep.Run(mail.c_str(), now);
  EXPECT_EQ(ToldBy(sweep), (std::set<Told>{{LeftoverFate::kRemoved, ofLong},
                                           {LeftoverFate::kMailGone, ofGone}}));
  std::vector<std::string> left = {"mail.txt", longMail, ofGone.substr(folder.size())};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(List(folder), left);
}

// A folder is looked through once an hour at most, and each kept leftover
// is told once; a mail that is not there gives no time to go by.
TEST_F(Leftovers, OnceAnHourPerFolderEachToldOnce) {
  Old("GRD0001-mail.txt.tmp", minutes(20));
  Old("GRD0002-gone.txt.tmp", minutes(20));
  Old("GRD0003.tmp", minutes(20));
  // The monotonic clock wraps around within the hour.
  now = 0xFFFFFFFFu - kSweepIntervalMs / 2;
  CountingFiles files;
  {
    LeftoverSweep missing;
    missing.Run((folder + "missing.txt").c_str(), now);
    EXPECT_EQ(missing.count(), 0);
    EXPECT_EQ(files.listings, 0);
  }
  LeftoverSweep first;
  first.Run(mail.c_str(), now);
  EXPECT_EQ(first.count(), 3);
  EXPECT_EQ(files.listings, 1);

  Old("GRD0004-mail.txt.tmp", minutes(20));
  struct Later {
    uint32_t after;
    int listings;
    std::set<Told> told;
  } later[] = {
      {1, 1, {}},
      {kSweepIntervalMs - 1, 1, {}},
      // An hour on: the new leftover goes; the kept ones are not told again.
      {kSweepIntervalMs, 2, {{LeftoverFate::kRemoved, folder + "GRD0004-mail.txt.tmp"}}},
      {kSweepIntervalMs + 1, 2, {}},
  };
  for (const Later& l : later) {
    SCOPED_TRACE(l.after);
    LeftoverSweep sweep;
    sweep.Run(mail.c_str(), now + l.after);
    EXPECT_EQ(files.listings, l.listings);
    EXPECT_EQ(ToldBy(sweep), l.told);
  }
  EXPECT_EQ(List(folder),
            (std::vector<std::string>{"GRD0002-gone.txt.tmp", "GRD0003.tmp", "mail.txt"}));
}

// At most kMostLeftovers are dealt with in one look; the others wait for
// the next.
TEST_F(Leftovers, ALookDealsWithSoManyAtMost) {
  for (int i = 0; i < kMostLeftovers + 5; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "GRD%04X-mail.txt.tmp", i);
    Old(name, minutes(30));
  }
  LeftoverSweep first;
  first.Run(mail.c_str(), now);
  EXPECT_EQ(first.count(), kMostLeftovers);
  EXPECT_EQ(List(folder).size(), 6u);
  LeftoverSweep next;
  next.Run(mail.c_str(), now + kSweepIntervalMs);
  EXPECT_EQ(next.count(), 5);
  EXPECT_EQ(List(folder), std::vector<std::string>{"mail.txt"});
}

// Through the pipeline with LOG: a line for each leftover removed or told,
// before the mail's own line, and the mail handled as ever.
TEST_F(Leftovers, EachOneHasItsLineInTheLog) {
  PluginSettings = Settings{};
  const std::string logFolder = NewFolder();
  std::snprintf(PluginSettings.logPath, kPathSize, "%s", (logFolder + "vmrn.log").c_str());
  Old("GRD0001-mail.txt.tmp", minutes(15));
  Old("GRD0002-gone.txt.tmp", minutes(15));
  Old("GRD0003.tmp", minutes(15));
  Old("GRD0004-mail.txt.tmp", minutes(5));
  const std::string before = ReadBytes(mail);
  EXPECT_EQ(RecFilter(mail.c_str()), 0);
  EXPECT_EQ(ReadBytes(mail), before);
  EXPECT_EQ(List(folder), (std::vector<std::string>{"GRD0002-gone.txt.tmp", "GRD0003.tmp",
                                                    "GRD0004-mail.txt.tmp", "mail.txt"}));
  std::string log = ReadBytes(logFolder + "vmrn.log");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << log;
    // Past the time stamp, "YYYY-MM-DD HH:MM:SS ".
    lines.push_back(log.substr(at + 20, end - at - 20));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 4u) << log;
  const std::vector<std::string> leftovers(lines.begin(), lines.begin() + 3);
  const std::set<std::string> got(leftovers.begin(), leftovers.end());
  EXPECT_EQ(got, (std::set<std::string>{
                     folder + "GRD0001-mail.txt.tmp: removed, a new file that a stopped "
                              "run left beside its mail",
                     folder + "GRD0002-gone.txt.tmp: kept, the mail it was made for is "
                              "not there: it may be that mail's only copy",
                     folder + "GRD0003.tmp: kept, a new file of an earlier version, whose "
                              "name does not say which mail it was made for"}));
  EXPECT_EQ(lines[3].rfind("mail.txt: unchanged; total ", 0), 0u) << lines[3];
  // The next mail of the folder, within the hour: nothing more is told.
  WriteBytes(folder + "next.txt", "Message-ID: <n@b.example>\r\n\r\nnext\r\n");
  RecFilter((folder + "next.txt").c_str());
  log = ReadBytes(logFolder + "vmrn.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
  PluginSettings = Settings{};
}

}  // namespace
