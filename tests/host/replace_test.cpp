// Replacing the mail under faults, with the real Windows file services:
// a mail held open by another handle, a full disk, a missing mail. The mail
// is afterwards either byte for byte the original or byte for byte the
// complete result, and no temporary file is left.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filters/filter_pass.h"
#include "tests/host/wintest.h"
#include "tests/unit/counting_files.h"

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
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((folder + "*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string n = d.cFileName;
    if (n != "." && n != "..") names.push_back(n);
  } while (FindNextFileA(h, &d));
  FindClose(h);
  return names;
}

const std::string kMail = "X-ALMail-Status: AAA\r\nSubject: s\r\n\r\nbody\r\n";
const std::string kDoubled =
    "X-ALMail-Status: AAA\r\nX-ALMail-Status: AAA\r\nSubject: s\r\n"
    "Subject: s\r\n\r\n\r\nbody\r\nbody\r\n";

TEST(Replace, WorksOnAPlainMail) {
  std::string folder = NewFolder();
  WriteBytes(folder + "mail.txt", kMail);
  Doubler h;
  EXPECT_EQ(FilterPass::Run((folder + "mail.txt").c_str(), "GRD", h),
            PassResult::kReplaced);
  EXPECT_EQ(ReadBytes(folder + "mail.txt"), kDoubled);
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"mail.txt"});
}

TEST(Replace, CopyIsMadeBesideTheMailInAJapaneseFolder) {
  // The second byte of "表" is 0x5C, a backslash: it must not end the folder.
  std::string folder = NewFolder() + Sjis("表示") + "\\";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  WriteBytes(folder + "mail.txt", kMail);
  Doubler h;
  CountingFiles files;
  EXPECT_EQ(FilterPass::Run((folder + "mail.txt").c_str(), "GRD", h),
            PassResult::kReplaced);
  ASSERT_EQ(files.tempNames.size(), 1u);
  EXPECT_EQ(files.tempNames[0].rfind(folder + "GRD", 0), 0u) << files.tempNames[0];
  EXPECT_EQ(ReadBytes(folder + "mail.txt"), kDoubled);
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"mail.txt"});
}

TEST(Replace, MailHeldOpenByAnotherHandle) {
  for (DWORD share : {DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE},
                      DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE |
                            FILE_SHARE_DELETE}}) {
    SCOPED_TRACE(share);
    std::string folder = NewFolder();
    std::string path = folder + "mail.txt";
    WriteBytes(path, kMail);
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Doubler h;
    PassResult r = FilterPass::Run(path.c_str(), "GRD", h);
    CloseHandle(held);
    std::string after = ReadBytes(path);
    if (share & FILE_SHARE_DELETE) {
      EXPECT_TRUE(after == kMail || after == kDoubled) << after;
    } else {
      EXPECT_EQ(r, PassResult::kFailed);
      EXPECT_EQ(after, kMail);
    }
    EXPECT_EQ(r == PassResult::kReplaced, after == kDoubled);
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"mail.txt"});
  }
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
  EXPECT_EQ(FilterPass::Run(path.c_str(), "GRD", h), PassResult::kFailed);
  EXPECT_EQ(ReadBytes(path), mail);
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"mail.txt"});
  DeleteFileA(path.c_str());
}

TEST(Replace, MissingMailLeavesNoTemporaryFile) {
  std::string folder = NewFolder();
  Doubler h;
  EXPECT_EQ(FilterPass::Run((folder + "none.txt").c_str(), "GRD", h),
            PassResult::kNotRun);
  EXPECT_TRUE(FilesIn(folder).empty());
}

}  // namespace
