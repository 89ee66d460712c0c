// Replacing the mail under faults, with the real Windows file services:
// the mail or its new copy held open by another program, paths of every
// form and past MAX_PATH with no temporary folder, a full disk, a missing
// mail. The mail is afterwards either byte for byte the original or byte
// for byte the complete result, and no temporary file is left (one held by
// another program goes with the next mail).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "mail/filter_pass.h"
#include "platform/held_files.h"
#include "plugin/receive.h"
#include "plugin/settings.h"
#include "tests/host/wintest.h"
#include "tests/unit/counting_files.h"
#include "tests/support/run_alone.h"

using namespace vmrn;
using namespace wintest;
using testing_files::CountingFiles;

namespace {

// Writes every line twice, so the copy is twice the mail.
struct Doubler : LineHandler {
  void OnLine(FilterPass& pass, char* line, size_t n) override {
    pass.Write(line, n);
    pass.Write(line, n);
    pass.MarkChanged();
  }
};

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(WidePath(folder + "*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string n = AnsiText(d.cFileName);
    if (n != "." && n != "..") names.push_back(n);
  } while (FindNextFileW(h, &d));
  FindClose(h);
  return names;
}

// TMP and TEMP name a folder that is not there while it lives.
class NoTemporaryFolder {
 public:
  NoTemporaryFolder() {
    const std::string missing = NewFolder() + "missing";
    for (int i = 0; i < 2; ++i) {
      char value[MAX_PATH] = {};
      had_[i] = GetEnvironmentVariableA(kNames[i], value, sizeof value) > 0;
      saved_[i] = value;
      SetEnvironmentVariableA(kNames[i], missing.c_str());
    }
  }
  ~NoTemporaryFolder() {
    for (int i = 0; i < 2; ++i)
      SetEnvironmentVariableA(kNames[i], had_[i] ? saved_[i].c_str() : nullptr);
  }

 private:
  static constexpr const char* kNames[2] = {"TMP", "TEMP"};
  bool had_[2] = {};
  std::string saved_[2];
};

const std::string kMail = "X-ALMail-Status: AAA\r\nSubject: s\r\n\r\nbody\r\n";
const std::string kDoubled =
    "X-ALMail-Status: AAA\r\nX-ALMail-Status: AAA\r\nSubject: s\r\n"
    "Subject: s\r\n\r\n\r\nbody\r\nbody\r\n";

TEST(Replace, WorksOnAPlainMail) {
  std::string folder = NewFolder();
  WriteBytes(folder + "mail.txt", kMail);
  Doubler h;
  EXPECT_EQ(RunPassAlone((folder + "mail.txt").c_str(), "GRD", h),
            PassResult::kReplaced);
  EXPECT_EQ(ReadBytes(folder + "mail.txt"), kDoubled);
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"mail.txt"});
}

// The copy is made beside the mail whatever form its path has, and
// nowhere else: TMP and TEMP name a folder that is not there. Paths past
// MAX_PATH work through the wide names.
TEST(Replace, CopyIsMadeBesideTheMailOnlyWhateverItsPath) {
  struct Row {
    const char* name;
    std::string folder;   // made; ends in "\"
    std::string given;    // how the mail's folder is named to the filter
    std::string current;  // the current folder, for a relative path
  };
  std::vector<Row> rows;
  {
    // The second byte of "表" is 0x5C, a backslash: it must not end the folder.
    std::string f = NewFolder() + Sjis("表示") + "\\";
    rows.push_back({"a Japanese folder", f, f, ""});
  }
  {
    std::string f = NewFolder();
    rows.push_back({"a relative path", f, "", f});
  }
  {
    std::string f = NewFolder(), slashed = f;
    for (char& c : slashed)
      if (c == '\\') c = '/';
    rows.push_back({"forward slashes", f, slashed, ""});
  }
  {
    std::string f = NewFolder();
    rows.push_back({"\".\" and \"..\" parts", f, f + "sub\\..\\.\\", ""});
  }
  for (std::size_t length : {250u, 300u}) {
    // Parts of at most 100 characters, to a folder path of `length`
    // characters (without its closing backslash).
    std::string f = NewFolder();
    while (f.size() - 1 < length) {
      std::size_t part = length - (f.size() - 1);
      if (part > 100) part = 100;
      if (part < 2) part = 2;  // room for the separator before it
      f += std::string(part - 1, static_cast<char>('a' + f.size() % 26)) + "\\";
    }
    rows.push_back({length == 250 ? "a folder path of 250 characters"
                                  : "a folder path of 300 characters",
                    f, f, ""});
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + ": " + std::to_string(r.folder.size() - 1) +
                 " characters");
    // The folder and its parents.
    for (std::size_t at = 3; (at = r.folder.find('\\', at)) != std::string::npos; ++at)
      CreateDirectoryW(WidePath(r.folder.substr(0, at)).c_str(), nullptr);
    ASSERT_TRUE(Exists(r.folder));
    WriteBytes(r.folder + "mail.txt", kMail);
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof current, current);
    if (!r.current.empty()) {
      ASSERT_TRUE(SetCurrentDirectoryA(r.current.c_str()));
    }
    PassResult result;
    std::vector<std::string> temps;
    {
      NoTemporaryFolder noTemp;
      CountingFiles files;
      Doubler h;
      result = RunPassAlone((r.given + "mail.txt").c_str(), "GRD", h);
      temps = files.tempNames;
    }
    SetCurrentDirectoryA(current);
    EXPECT_EQ(result, PassResult::kReplaced);
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(temps[0].rfind(r.given + "GRD", 0), 0u) << temps[0];
    // The prefix, four digits, and the mail's name.
    EXPECT_EQ(temps[0].size(), r.given.size() + 20);
    EXPECT_EQ(temps[0].substr(r.given.size() + 7), "-mail.txt.tmp");
    EXPECT_EQ(ReadBytes(r.folder + "mail.txt"), kDoubled);
    EXPECT_EQ(FilesIn(r.folder), std::vector<std::string>{"mail.txt"});
    DeleteFileW(WidePath(r.folder + "mail.txt").c_str());
  }
}

// Another program (a second test host) holds the mail or its new copy
// open, as a virus scanner does right after a file is written: from the
// moment of the first try to move the copy over the mail, for 0.3 s
// (waited out: the mail is replaced) or 5 s (past the bound of 1 s: the
// mail is left as it was, and its log line says so). A copy held without
// delete sharing cannot be removed either: it stays until the next mail,
// and the log names it. Wine refuses to replace a mail held open even
// with delete sharing; Windows may replace it.
TEST(Replace, MailOrCopyHeldByAnotherProgram) {
  const std::string mail =
      "X-ALMail-Status: AAA\r\nMessage-ID: <20261220.0001>\r\n"
      "From: \"Taro\" <taro@x.example>\r\n\r\nbody\r\n";
  struct Row {
    bool copy;  // the new copy is held, else the mail
    unsigned long ms;
    const char* share;
  } rows[] = {
      {false, 300, "rw"},   {false, 300, "rwd"}, {false, 5000, "rw"},
      {false, 5000, "rwd"}, {true, 300, "rw"},   {true, 300, "rwd"},
      {true, 5000, "rw"},   {true, 5000, "rwd"},
  };
  PluginSettings = Settings{};
  const std::string log = NewFolder() + "vmrn.log";
  std::snprintf(PluginSettings.logPath, kPathSize, "%s", log.c_str());
  // The complete result, with nothing held.
  std::string folder = NewFolder();
  WriteBytes(folder + "0001.txt", mail);
  RecFilter((folder + "0001.txt").c_str());
  const std::string complete = ReadBytes(folder + "0001.txt");
  ASSERT_NE(complete, mail);
  for (const Row& r : rows) {
    const std::string share = r.share;
    SCOPED_TRACE(std::string(r.copy ? "the copy" : "the mail") + " held " +
                 std::to_string(r.ms) + " ms, sharing " + share);
    folder = NewFolder();
    const std::string path = folder + "0001.txt";
    WriteBytes(path, mail);
    std::unique_ptr<Holder> holder;
    std::string temp;
    unsigned paused = 0;
    const std::size_t logBefore = ReadBytes(log).size();
    {
      CountingFiles files;
      files.beforeMove = [&](const char* from, const char* to) {
        if (!holder) holder = std::make_unique<Holder>(r.copy ? from : to, r.ms, share);
      };
      EXPECT_EQ(RecFilter(path.c_str()), 0);
      ASSERT_TRUE(holder && holder->held());
      ASSERT_EQ(files.tempNames.size(), 1u);
      temp = files.tempNames[0];
      paused = std::accumulate(files.pauses.begin(), files.pauses.end(), 0u);
    }
    const std::string line = ReadBytes(log).substr(logBefore);
    const std::string after = ReadBytes(path);
    std::printf("    %s held %lu ms sharing %s: %s after %u ms of pauses\n",
                r.copy ? "copy" : "mail", r.ms, r.share,
                after == complete ? "replaced" : after == mail ? "left as it was" : "NEITHER",
                paused);
    EXPECT_LE(paused, kHeldFileBoundMs);
    if (r.ms < kHeldFileBoundMs) {
      // Waited out (a copy held with delete sharing may be moved at once).
      if (share == "rw") {
        EXPECT_GT(paused, 0u);
      }
      EXPECT_EQ(after, complete);
      EXPECT_NE(line.find(": changed (Message-Id); total"), std::string::npos) << line;
    } else if (share == "rw") {
      // Tried on to the bound: 10 + 20 + ... + 320 ms and the rest, which
      // the clock may cut by the time the tries took.
      EXPECT_GE(paused, 630u);
      EXPECT_EQ(after, mail);
      EXPECT_NE(line.find(": left unchanged: replacing it failed when moving the new "
                          "file over it (changes of Message-Id)"),
                std::string::npos)
          << line;
    } else {
      EXPECT_TRUE(after == mail || after == complete);
      EXPECT_NE(line.find(after == complete ? ": changed (Message-Id); total"
                                            : ": left unchanged: replacing it failed"),
                std::string::npos)
          << line;
    }
    // A copy held past the bound without delete sharing stays, named,
    // until the next mail after the holder has gone.
    const bool left = r.copy && r.ms > kHeldFileBoundMs && share == "rw";
    EXPECT_EQ(line.find(" could not be removed yet") != std::string::npos, left) << line;
    if (left) {
      EXPECT_NE(line.find("; " + temp +
                          " could not be removed yet (tried again with the next mail)"),
                std::string::npos)
          << line;
      EXPECT_EQ(FilesIn(folder),
                (std::vector<std::string>{"0001.txt", temp.substr(folder.size())}));
    }
    holder->Wait();
    const std::size_t logNext = ReadBytes(log).size();
    WriteBytes(folder + "0002.txt", complete);
    RecFilter((folder + "0002.txt").c_str());
    EXPECT_EQ(ReadBytes(log).substr(logNext).find("could not be removed"), std::string::npos);
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"0001.txt", "0002.txt"}));
    EXPECT_EQ(LeftFile(), nullptr);
  }
  PluginSettings = Settings{};
}

// A mail whose only change is its status gets it written over its status
// line in place. Held by a program that shares it for reading only, it
// cannot be opened for writing: tried again within the bound of 1 s, which
// a hold of 1.5 s outlasts, it stays as it was, and its line says so. A
// scanner that shares writing too does not stand in the way.
TEST(Replace, StatusCannotBeWrittenWhileHeldWithoutWriteSharing) {
  const std::string mail =
      "X-ALMail-Status: AAA\r\nX-Face: 0123\r\nImportance: High\r\n"
      "From: \"Taro Yamada\" <taro@x.example>\r\n\r\nbody\r\n";
  const std::string marked = "X-ALMail-Status: BAA" + mail.substr(20);
  PluginSettings = Settings{};
  const std::string log = NewFolder() + "vmrn.log";
  std::snprintf(PluginSettings.logPath, kPathSize, "%s", log.c_str());
  struct Row {
    const char* share;
    const std::string& after;
    const char* line;
  } rows[] = {
      {"r", mail,
       ": left unchanged: replacing it failed when writing its status line (changes of "
       "Face); total"},
      {"rw", marked, ": changed (Face); total"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.share);
    const std::string path = NewFolder() + "0001.txt";
    WriteBytes(path, mail);
    const std::size_t logBefore = ReadBytes(log).size();
    {
      Holder holder(path, 1500, r.share);
      ASSERT_TRUE(holder.held());
      EXPECT_EQ(RecFilter(path.c_str()), 0);
    }
    EXPECT_EQ(ReadBytes(path), r.after);
    const std::string line = ReadBytes(log).substr(logBefore);
    EXPECT_NE(line.find(r.line), std::string::npos) << line;
  }
  PluginSettings = Settings{};
}

TEST(Replace, FullDiskLeavesTheMailAsItWas) {
  // A small file system of its own, made by the script that runs this test.
  const char* dir = std::getenv("VMRN_FULL_DISK");
  ASSERT_NE(dir, nullptr) << "run through tests/host/with_full_disk.sh";
  std::string folder = std::string(dir) + "\\";
  std::string path = folder + "mail.txt";
  std::string mail = "X-ALMail-Status: AAA\r\n\r\n";
  while (mail.size() < 40 * 1024) mail += std::string(70, 'b') + "\r\n";
  WriteBytes(path, mail);
  Doubler h;
  EXPECT_EQ(RunPassAlone(path.c_str(), "GRD", h), PassResult::kFailed);
  EXPECT_EQ(ReadBytes(path), mail);
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"mail.txt"});
  DeleteFileA(path.c_str());
}

TEST(Replace, MissingMailLeavesNoTemporaryFile) {
  std::string folder = NewFolder();
  Doubler h;
  EXPECT_EQ(RunPassAlone((folder + "none.txt").c_str(), "GRD", h),
            PassResult::kNotRun);
  EXPECT_TRUE(FilesIn(folder).empty());
}

}  // namespace
