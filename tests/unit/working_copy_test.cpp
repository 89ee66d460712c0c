// What one received mail costs: opens of the mail, files made, flushes to
// disk and renames, counted over the platform's file services; and the same
// result whether the working copy stays in memory or outgrows it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mail/mail_file.h"
#include "platform/files.h"
#include "platform/held_files.h"
#include "plugin/host_api.h"
#include "plugin/receive.h"
#include "plugin/settings.h"
#include "tests/unit/counting_files.h"
#include "tests/unit/mail_files.h"

using namespace vmrn;
using namespace testing_files;

namespace {

// A gateway mail that every filter changes: a Message-ID without a domain,
// an RTF part to remove (one part is left, so the multipart frame goes
// too), high importance and a sender without a name.
const std::string kEveryFilter =
    "X-ALMail-Status: AAA\r\n"
    "Message-ID: <20261220.0001>\r\n"
    "From: taro.yamada@mail.velmoran.example.co.jp\r\n"
    "To: \"Hanako Sato\" <hanako.sato@velmoran.example.co.jp>\r\n"
    "Importance: High\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"=_gw\"\r\n"
    "\r\n"
    "--=_gw\r\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
    "\r\n"
    "Hello.\r\n"
    "\r\n"
    "--=_gw\r\n"
    "Content-Type: application/rtf;\r\n"
    "\tname=\"RFB1.rtf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "e1xydGYxfQ==\r\n"
    "\r\n"
    "--=_gw--\r\n";

// No filter changes it, and it has a multipart body with no gateway part.
const std::string kUnchanged =
    "X-ALMail-Status: AAA\r\n"
    "Message-ID: <20261220.0001@mail.velmoran.example.co.jp>\r\n"
    "From: \"Taro Yamada\" <taro.yamada@mail.velmoran.example.co.jp>\r\n"
    "Content-Type: multipart/mixed; boundary=\"=_gw\"\r\n"
    "\r\n"
    "--=_gw\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "Hello.\r\n"
    "--=_gw--\r\n";

// Its only change is the status of its mark: it has a picture already.
const std::string kStatusOnly =
    "X-ALMail-Status: AAA\r\n"
    "X-Face: 0123\r\n"
    "Importance: High\r\n"
    "From: \"Taro Yamada\" <taro.yamada@mail.velmoran.example.co.jp>\r\n"
    "\r\n"
    "body\r\n";

class WorkingCopy : public ::testing::Test {
 protected:
  void SetUp() override { PluginSettings = Settings{}; }  // every filter on

  std::string folder = NewFolder();
  std::string path = folder + "mail.txt";
};

int VMRN_STDCALL FakeImport(const char*, const char*, int) { return 0; }

struct Costs {
  int opens, tempFiles, flushes, renames;
};

TEST_F(WorkingCopy, AMailCostsOneRewriteAtMost) {
  struct Row {
    const char* name;
    std::string mail;
    Costs costs;
    bool changes;
  } rows[] = {
      {"changed by every filter", kEveryFilter, {1, 1, 1, 1}, true},
      {"changed by one filter", kUnchanged + "", {1, 0, 0, 0}, false},
      {"unchanged", kUnchanged, {1, 0, 0, 0}, false},
      // The status goes over the mail's own status line in place: a second
      // open, for writing, and nothing else.
      {"only its status changes", kStatusOnly, {2, 0, 0, 0}, true},
      // Nothing to write over: not opened for writing.
      {"its status is the one it gets", "X-ALMail-Status: BAA" + kStatusOnly.substr(20),
       {1, 0, 0, 0}, false},
      {"no status line to write over", kStatusOnly.substr(22), {1, 0, 0, 0}, false},
  };
  // One filter: the Message-ID alone.
  rows[1].mail.replace(rows[1].mail.find("@mail.velmoran.example.co.jp>"),
                       29, ">");
  rows[1].costs = {1, 1, 1, 1};
  rows[1].changes = true;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    WriteBytes(path, r.mail);
    CountingFiles files;
    EXPECT_EQ(RecFilter(path.c_str()), 0);
    EXPECT_EQ(files.OpensOf(path), r.costs.opens);
    EXPECT_EQ(files.tempFiles, r.costs.tempFiles);
    EXPECT_EQ(files.scratchFiles, 0);
    EXPECT_EQ(files.flushes, r.costs.flushes);
    EXPECT_EQ(files.renames, r.costs.renames);
    EXPECT_EQ(ReadBytes(path) != r.mail, r.changes);
    EXPECT_EQ(List(folder), std::vector<std::string>{"mail.txt"});
  }
}

// With LOG set a mail costs one append to the log on top, and nothing else:
// no open of the log for reading, no flush, no rename while it is small.
// Without it, nothing of the log is done.
TEST_F(WorkingCopy, ALogCostsOneAppendPerMail) {
  const std::string log = folder + "vmrn.log";
  for (bool logging : {false, true}) {
    SCOPED_TRACE(logging ? "with LOG" : "without LOG");
    std::snprintf(PluginSettings.logPath, kPathSize, "%s",
                  logging ? log.c_str() : "");
    for (const std::string& mail : {kEveryFilter, kUnchanged, kStatusOnly}) {
      WriteBytes(path, mail);
      const bool unchanged = mail == kUnchanged;
      CountingFiles files;
      RecFilter(path.c_str());
      EXPECT_EQ(files.OpensOf(path), mail == kStatusOnly ? 2 : 1);
      EXPECT_EQ(files.tempFiles + files.flushes + files.renames,
                unchanged || mail == kStatusOnly ? 0 : 3);
      EXPECT_EQ(files.OpensOf(log), 0);
      EXPECT_EQ(files.appends.size(), logging ? 1u : 0u);
      if (logging) {
        EXPECT_EQ(files.appends[log], 1);
      }
    }
  }
  std::string all = ReadBytes(log);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3) << all;
}

TEST_F(WorkingCopy, EveryFilterLeavesItsTag) {
  WriteBytes(path, kEveryFilter);
  RecFilter(path.c_str());
  std::string out = ReadBytes(path);
  EXPECT_NE(out.find("X-Velmoran-Rariduzer-Plugin: Message-Id / RTF / Face / "),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("RFB1.rtf"), std::string::npos);
  // The single-part status and then the mark's code over it.
  EXPECT_EQ(out.rfind("X-ALMail-Status: BAB\r\n", 0), 0u) << out;
}

// Mails of every kind give the same bytes whatever part of them stays in
// memory: all of it, a few lines, or nothing (every output in a scratch
// file from its first byte).
TEST_F(WorkingCopy, SameResultWhenTheCopyOutgrowsMemory) {
  const std::string longLine(5000, 'x');
  const std::string mails[] = {
      kEveryFilter,
      kUnchanged,
      kStatusOnly,
      // Bare line feeds, a lone CR and an over-long line in the body, which
      // the copy of the rest must treat as a line-by-line copy would.
      "Message-ID: <a>\nFrom: a@x.example\n\n\nbody\r\r\nlone\rcr\n" + longLine +
          "\nend",
      // The same in a gateway mail whose part goes.
      "Message-ID: <a>\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
      "Content-Type: text/plain\n\n" + longLine + "\n\n--b\nContent-Type: x;\n"
      "\tname=\"RFB2.rtf\"\n\nabc\n--b--\nepilogue\n",
      // A gateway mail past the first read whose kept text is passed
      // through from the mail's file, with lines that begin with "--" but
      // delimit nothing, which the filter writes itself: the copy outgrows
      // memory after it took pieces of the mail, while the mail is read.
      "Message-ID: <c>\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\n" + std::string(12000, 't') + "\r\n" +
          [] {
            std::string lines;
            for (int i = 0; i < 80; ++i) lines += "-- dash line " + std::to_string(i) + "\r\n";
            return lines + std::string(70000, 'u') + "\r\n";
          }() +
          "\r\n--b\r\nContent-Type: x;\r\n\tname=\"RFB1.rtf\"\r\n\r\nabc\r\n--b--\r\n",
      // A header longer than the first read of the mail.
      "X-ALMail-Status: AAA\r\nX-Long: " + std::string(9000, 'h') +
          "\r\nMessage-ID: <b>\r\nPriority: urgent\r\n\r\n" + longLine,
  };
  for (std::size_t i = 0; i < sizeof mails / sizeof mails[0]; ++i) {
    SCOPED_TRACE(i);
    WriteBytes(path, mails[i]);
    int opens = 0;
    {
      CountingFiles files;
      RecFilter(path.c_str());
      opens = files.OpensOf(path);
    }
    const std::string expected = ReadBytes(path);
    for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{64},
                              std::size_t{300}, std::size_t{1000}, std::size_t{5000}}) {
      SCOPED_TRACE(limit);
      WriteBytes(path, mails[i]);
      CountingFiles files;
      RecFilter(path.c_str(), limit);
      EXPECT_EQ(ReadBytes(path), expected);
      EXPECT_EQ(files.OpensOf(path), opens);
      EXPECT_LE(files.tempFiles, 1);
      EXPECT_LE(files.flushes, 1);
      EXPECT_LE(files.renames, 1);
      EXPECT_EQ(List(folder), std::vector<std::string>{"mail.txt"});
    }
  }
}

TEST_F(WorkingCopy, OutgrownCopyStillCostsOneFlushAndOneRename) {
  WriteBytes(path, kEveryFilter);
  CountingFiles files;
  RecFilter(path.c_str(), 64);
  EXPECT_EQ(files.OpensOf(path), 1);
  EXPECT_GE(files.scratchFiles, 1);  // never named, gone when closed
  EXPECT_EQ(files.tempFiles, 1);
  EXPECT_EQ(files.flushes, 1);
  EXPECT_EQ(files.renames, 1);
}

// A status that is a mail's only change is written once every filter has
// finished: a later filter that fails leaves the whole mail as it was.
TEST_F(WorkingCopy, LaterFailureLeavesTheStatusUnwritten) {
  std::string mail = kStatusOnly;
  mail.replace(mail.find("\"Taro Yamada\" <"), 15, "");
  mail.erase(mail.find(">\r\n\r\nbody"), 1);
  WriteBytes(path, mail);
  CountingFiles files;
  files.failScratch = true;  // the address rewriting cannot keep its copy
  RecFilter(path.c_str(), 0);
  EXPECT_EQ(ReadBytes(path), mail);
  EXPECT_EQ(files.OpensOf(path), 1);
  EXPECT_EQ(files.tempFiles + files.flushes + files.renames, 0);
  EXPECT_EQ(List(folder), std::vector<std::string>{"mail.txt"});
}

// A mail keeps kMostStatusEdits status edits, applied in order; one past
// them is refused and leaves the kept ones as they were.
TEST_F(WorkingCopy, AStatusEditPastTheMostIsRefused) {
  WriteBytes(path, kStatusOnly);
  MailFile mail(path.c_str());
  ASSERT_TRUE(mail.Open());
  static const char* const kEdits[] = {"X-ALMail-Status: B", "X-ALMail-Status: C",
                                       "X-ALMail-Status: CD", "X-ALMail-Status: CDE"};
  static_assert(sizeof kEdits / sizeof kEdits[0] == kMostStatusEdits);
  for (const char* edit : kEdits) EXPECT_TRUE(mail.EditStatus(edit, std::strlen(edit)));
  EXPECT_FALSE(mail.EditStatus("X-ALMail-Status: ZZZ", 20));
  EXPECT_EQ(mail.changeCount(), kMostStatusEdits);
  EXPECT_EQ(mail.Commit(), CommitResult::kWritten);
  EXPECT_EQ(ReadBytes(path), "X-ALMail-Status: CDE" + kStatusOnly.substr(20));
}

// Moving the copy over the mail, and removing the copy when that fails,
// are tried again while the system says another program holds a file
// (access denied, a sharing or a lock violation), pausing 10, 20, 40 ...
// ms, for 1 s in all for the mail; any other error ends it at once. A copy
// that cannot be removed is left, and removed with the next mail.
TEST_F(WorkingCopy, HeldFilesAreTriedAgainWithinOneBound) {
  using Failures = CountingFiles::Failures;
  const std::vector<unsigned> kWholeBound = {10, 20, 40, 80, 160, 320, 370};
  struct Row {
    const char* name;
    Failures move, remove;
    int moves, removes;  // tries
    std::vector<unsigned> pauses;
    bool replaced, left;
  } rows[] = {
      {"held a moment: sharing violation", {3, 32}, {}, 4, 0, {10, 20, 40}, true, false},
      {"held a moment: access denied", {3, 5}, {}, 4, 0, {10, 20, 40}, true, false},
      {"held a moment: lock violation", {3, 33}, {}, 4, 0, {10, 20, 40}, true, false},
      {"held until the last try", {7, 32}, {}, 8, 0, kWholeBound, true, false},
      {"held past the bound", {100, 32}, {}, 8, 1, kWholeBound, false, false},
      {"held past the bound, the copy too", {100, 5}, {100, 32}, 8, 1, kWholeBound,
       false, true},
      {"not found", {1, 2}, {}, 1, 1, {}, false, false},
      {"path not found", {1, 3}, {}, 1, 1, {}, false, false},
      {"another drive", {1, 17}, {}, 1, 1, {}, false, false},
      {"disk full", {1, 112}, {}, 1, 1, {}, false, false},
      {"the move fails, the copy held a moment", {1, 17}, {2, 33}, 1, 3, {10, 20},
       false, false},
      {"the copy cannot be removed", {1, 17}, {1, 19}, 1, 1, {}, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    WriteBytes(path, kEveryFilter);
    std::string temp;
    {
      CountingFiles files;
      files.realPauses = false;
      files.failMove = r.move;
      files.failRemove = r.remove;
      EXPECT_EQ(RecFilter(path.c_str()), 0);
      EXPECT_EQ(files.renames, r.moves);
      EXPECT_EQ(files.removes, r.removes);
      EXPECT_EQ(files.pauses, r.pauses);
      ASSERT_EQ(files.tempNames.size(), 1u);
      temp = files.tempNames[0];
    }
    EXPECT_EQ(ReadBytes(path) != kEveryFilter, r.replaced);
    std::vector<std::string> expected = {"mail.txt"};
    if (r.left) expected.insert(expected.begin(), temp.substr(folder.size()));
    EXPECT_EQ(List(folder), expected);
    EXPECT_EQ(LeftFile() != nullptr ? std::string(LeftFile()) : "",
              r.left ? temp : "");
    // The next mail removes a copy left; nothing else is left to try.
    CountingFiles files;
    RecFilter(path.c_str());
    EXPECT_EQ(files.removes, r.left ? 1 : 0);
    EXPECT_EQ(List(folder), std::vector<std::string>{"mail.txt"});
    EXPECT_EQ(LeftFile(), nullptr);
  }
}

// A copy still held when the next mail comes stays noted for the one
// after; each later mail tries once more, without pausing.
TEST_F(WorkingCopy, ACopyStillHeldIsTriedWithEachMail) {
  WriteBytes(path, kEveryFilter);
  std::string temp;
  {
    CountingFiles files;
    files.realPauses = false;
    files.failMove = {100, 32};
    files.failRemove = {1, 32};  // its one try: the move spent the bound
    RecFilter(path.c_str());
    temp = files.tempNames.at(0);
  }
  for (int mail = 0; mail < 3; ++mail) {
    SCOPED_TRACE(mail);
    ASSERT_NE(LeftFile(), nullptr);
    EXPECT_EQ(std::string(LeftFile()), temp);
    CountingFiles files;
    files.failRemove = {mail < 2 ? 1 : 0, 32};
    WriteBytes(path, kUnchanged);
    RecFilter(path.c_str());
    EXPECT_EQ(files.removes, 1);
    EXPECT_TRUE(files.pauses.empty());
  }
  EXPECT_EQ(LeftFile(), nullptr);
  EXPECT_EQ(List(folder), std::vector<std::string>{"mail.txt"});
}

// Opening the mail and writing its status line in place are tried again
// while another program holds the mail, as the move is, and every wait of
// the mail shares its one bound of 1 s: what the opening waited is not
// waited again by the move or the status line.
TEST_F(WorkingCopy, AHeldMailIsWaitedForWithinTheMailsBound) {
  using Failures = CountingFiles::Failures;
  const std::vector<unsigned> kWholeBound = {10, 20, 40, 80, 160, 320, 370};
  // The opening held for 310 ms; what is left for the next operation.
  const std::vector<unsigned> kAfterOpening = {10, 20, 40, 80, 160,
                                               10, 20, 40, 80, 160, 320, 60};
  struct Row {
    const char* name;
    const std::string& mail;
    Failures read, write, move;
    int opens;  // tries to open the mail, for reading and for writing
    std::vector<unsigned> pauses;
    bool changed;
    const char* line;  // what the log says of the mail
  } rows[] = {
      {"opening: sharing violation", kEveryFilter, {3, 32}, {}, {}, 4, {10, 20, 40},
       true, "changed (Message-Id, RTF, Face, Address)"},
      {"opening: access denied", kEveryFilter, {3, 5}, {}, {}, 4, {10, 20, 40}, true,
       "changed (Message-Id, RTF, Face, Address)"},
      {"opening: lock violation", kEveryFilter, {3, 33}, {}, {}, 4, {10, 20, 40}, true,
       "changed (Message-Id, RTF, Face, Address)"},
      {"opening: held past the bound", kEveryFilter, {100, 32}, {}, {}, 8, kWholeBound,
       false, "left unchanged: it could not be read"},
      {"opening: not found", kEveryFilter, {1, 2}, {}, {}, 1, {}, false,
       "left unchanged: it could not be read"},
      {"opening: held, an unchanged mail", kUnchanged, {2, 32}, {}, {}, 3, {10, 20}, false,
       "unchanged"},
      {"status line: sharing violation", kStatusOnly, {}, {3, 32}, {}, 5, {10, 20, 40},
       true, "changed (Face)"},
      {"status line: lock violation", kStatusOnly, {}, {3, 33}, {}, 5, {10, 20, 40},
       true, "changed (Face)"},
      {"status line: held past the bound", kStatusOnly, {}, {100, 32}, {}, 9,
       kWholeBound, false,
       "left unchanged: replacing it failed when writing its status line (changes of "
       "Face)"},
      {"status line: disk error", kStatusOnly, {}, {1, 29}, {}, 2, {}, false,
       "left unchanged: replacing it failed when writing its status line (changes of "
       "Face)"},
      {"opening, then the move: one bound", kEveryFilter, {5, 32}, {}, {100, 32}, 6,
       kAfterOpening, false,
       "left unchanged: replacing it failed when moving the new file over it (changes "
       "of Message-Id, RTF, Face, Address)"},
      {"opening, then the status line: one bound", kStatusOnly, {5, 32}, {100, 32}, {},
       14, kAfterOpening, false,
       "left unchanged: replacing it failed when writing its status line (changes of "
       "Face)"},
  };
  const std::string log = folder + "vmrn.log";
  std::snprintf(PluginSettings.logPath, kPathSize, "%s", log.c_str());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    WriteBytes(path, r.mail);
    const std::size_t logBefore = ReadBytes(log) == "<missing>" ? 0 : ReadBytes(log).size();
    {
      CountingFiles files;
      files.realPauses = false;
      files.failOpenRead = r.read;
      files.failOpenWrite = r.write;
      files.failMove = r.move;
      EXPECT_EQ(RecFilter(path.c_str()), 0);
      EXPECT_EQ(files.OpensOf(path), r.opens);
      EXPECT_EQ(files.pauses, r.pauses);
    }
    EXPECT_EQ(ReadBytes(path) != r.mail, r.changed);
    const std::string line = ReadBytes(log).substr(logBefore);
    EXPECT_NE(line.find(std::string(" mail.txt: ") + r.line + "; total "),
              std::string::npos)
        << line;
    EXPECT_EQ(List(folder), (std::vector<std::string>{"mail.txt", "vmrn.log"}));
  }
}

// A mail with the read-only attribute is left as it is: no filter runs,
// nothing is written or made beside it, and nothing is waited for, not
// even when the system answers as Windows does for such a file (access
// denied, which is also what a held file gives) or the mail is held. It is
// still read, once, for the newsgroup import.
TEST_F(WorkingCopy, AReadOnlyMailIsLeftAloneAndNotWaitedFor) {
  using Failures = CountingFiles::Failures;
  const std::string log = folder + "vmrn.log";
  const std::string book = folder + "vmrn-book.txt";
  std::snprintf(PluginSettings.logPath, kPathSize, "%s", log.c_str());
  std::snprintf(PluginSettings.bookFile, kPathSize, "%s", book.c_str());
  PluginSettings.book = 1;  // a sender is added, unless no filter runs
  const std::string posting = "V-OVAD-Azovivudo: velmoran.general\r\n" + kEveryFilter;
  struct Row {
    const char* name;
    const std::string& mail;
    bool attribute;  // the file's own mode, else only the query says so
    Failures read;
    int opens;
    int result;
    const char* line;
  } rows[] = {
      {"the file's own attribute", kEveryFilter, true, {}, 1, 0,
       "left unchanged: the mail is read-only"},
      {"a status-only change", kStatusOnly, false, {}, 1, 0,
       "left unchanged: the mail is read-only"},
      {"held as well", kEveryFilter, false, {100, 32}, 1, 0,
       "left unchanged: the mail is read-only"},
      {"a newsgroup posting", posting, false, {}, 1, kImported,
       "imported into News\\Inbox.box"},
  };
  PluginSettings.vovu = 1;
  std::snprintf(PluginSettings.mailBox, kPathSize, "News\\Inbox.box");
  HostApi.fn[kImportFile] = reinterpret_cast<AnyFunction>(&FakeImport);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    WriteBytes(path, r.mail);
    if (r.attribute) {
      ASSERT_EQ(chmod(path.c_str(), S_IRUSR), 0);
    }
    const std::size_t logBefore = ReadBytes(log) == "<missing>" ? 0 : ReadBytes(log).size();
    {
      CountingFiles files;
      files.realPauses = false;
      if (!r.attribute) files.readOnly = {path};
      files.failOpenRead = r.read;
      files.failOpenWrite = {100, 5};  // as Windows answers for a read-only file
      files.failMove = {100, 5};
      EXPECT_EQ(RecFilter(path.c_str()), r.result);
      EXPECT_EQ(files.readOnlyQueries[path], 1);
      EXPECT_EQ(files.OpensOf(path), r.opens);
      EXPECT_EQ(files.tempFiles + files.scratchFiles + files.renames + files.flushes, 0);
      EXPECT_TRUE(files.pauses.empty());
    }
    EXPECT_EQ(ReadBytes(path), r.mail);
    EXPECT_EQ(ReadBytes(book), "<missing>");
    const std::string line = ReadBytes(log).substr(logBefore);
    EXPECT_NE(line.find(std::string(" mail.txt: ") + r.line + "; total "),
              std::string::npos)
        << line;
    EXPECT_EQ(SystemFiles.isReadOnly(path.c_str()), r.attribute);
    chmod(path.c_str(), S_IRUSR | S_IWUSR);
  }
  HostApi = HostFunctions{};
}

// The address books are read once for a mail, however many of its
// addresses are looked up in them.
TEST_F(WorkingCopy, EachBookIsReadOncePerMail) {
  const std::string book = folder + "address";
  const std::string own = folder + "vmrn-book.txt";
  WriteBytes(book,
             "Hanako Sato: <hanako@x.example>\r\nJiro: <jiro@x.example>\r\n");
  WriteBytes(own, "Someone: <someone@x.example>\r\n");
  std::snprintf(PluginSettings.addressBookPath, kPathSize, "%s", book.c_str());
  std::snprintf(PluginSettings.bookFile, kPathSize, "%s", own.c_str());
  PluginSettings.book = 1;
  WriteBytes(path,
             "From: \"Taro\" <taro@x.example>, \"Ken\" <ken@x.example>\r\n"
             "To: hanako@x.example, jiro@x.example, saburo@x.example\r\n"
             "Cc: hanako@x.example\r\n\r\nbody\r\n");
  CountingFiles files;
  RecFilter(path.c_str());
  EXPECT_EQ(files.OpensOf(book), 1);
  // Read once, and appended to once to add the sender (the first address
  // of the From field; the rest of its list are not senders).
  EXPECT_EQ(files.OpensOf(own), 1);
  EXPECT_EQ(files.appends[own], 1);
  EXPECT_NE(ReadBytes(path).find("To: \"Hanako Sato\" <hanako@x.example>,"),
            std::string::npos);
  EXPECT_EQ(ReadBytes(own),
            "Someone: <someone@x.example>\r\nTaro: <taro@x.example>\r\n");
}

}  // namespace
