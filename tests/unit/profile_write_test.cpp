// The settings file's writer on real files: the keys edited into the
// file's bytes and the file replaced in one step, or the file left as it
// was; what each write costs in files made, flushes and renames.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/held_files.h"
#include "plugin/profile_write.h"
#include "tests/unit/counting_files.h"
#include "tests/unit/mail_files.h"

using namespace vmrn;
using namespace testing_files;

namespace {

// What the system's writer was asked, for files in a Unicode form.
struct SystemCall {
  std::string section, key, value;
  bool operator==(const SystemCall&) const = default;
};
std::vector<SystemCall> systemCalls;
bool systemAnswer = true;

bool FakeSystemWriter(const char* section, const char* key, const char* value, const char*) {
  systemCalls.push_back({section, key, value != nullptr ? value : "(removed)"});
  return systemAnswer;
}

// The user's own file: other sections, both Shift-JIS forms of U+7E8A,
// comments, empty lines, LF lines and no line end at the end.
const std::string kNec = "\xED\x40", kIbm = "\xFA\x5C";
const std::string kIni = "[AL-Mail]\r\nSign=" + kNec + kIbm + "\r\n; mine\r\n\r\n[VMRN]\r\n" +
                         "BOOKFILE=C:\\books\\" + kNec + "\\a.txt\r\nDELETE = 1\r\n\r\n" +
                         "[Tail]\nY=" + kIbm;

class ProfileWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = NewFolder();
    file = folder + "Mailbox.ini";
    systemCalls.clear();
    systemAnswer = true;
  }
  ProfileWrite Write(std::initializer_list<ProfileKey> keys) {
    return WriteProfileKeys(file.c_str(), "VMRN", keys.begin(), keys.size(), FakeSystemWriter);
  }
  std::string folder, file;
};

TEST_F(ProfileWriter, KeysGoIntoTheFileInOneReplace) {
  WriteBytes(file, kIni);
  CountingFiles files;
  EXPECT_EQ(Write({{"DELETE", "0"}, {"MARK", "0"}, {"LDAP-PASSWORD", nullptr}}),
            ProfileWrite::kWritten);
  EXPECT_EQ(ReadBytes(file),
            "[AL-Mail]\r\nSign=" + kNec + kIbm + "\r\n; mine\r\n\r\n[VMRN]\r\nBOOKFILE=C:\\books\\" +
                kNec + "\\a.txt\r\nDELETE = 0\r\nMARK=0\r\n\r\n[Tail]\nY=" + kIbm);
  EXPECT_EQ(files.tempFiles, 1);
  EXPECT_EQ(files.flushes, 1);
  EXPECT_EQ(files.renames, 1);
  EXPECT_TRUE(files.pauses.empty());
  EXPECT_TRUE(systemCalls.empty());
  EXPECT_EQ(List(folder), std::vector<std::string>{"Mailbox.ini"});
}

// A write that changes no byte makes no file: the same values, a removal
// of a key that is not there, no keys at all; nor does a removal make a
// file that is not there.
TEST_F(ProfileWriter, NothingToChangeTouchesNothing) {
  const std::string book = "C:\\books\\" + kNec + "\\a.txt";
  struct Row {
    const char* what;
    bool exists;
    std::vector<ProfileKey> keys;
  } rows[] = {
      {"the same values", true, {{"DELETE", "1"}, {"BOOKFILE", book.c_str()}}},
      {"a key not there removed", true, {{"LDAP-PASSWORD", nullptr}}},
      {"no keys", true, {}},
      {"no file, a removal", false, {{"LDAP-PASSWORD", nullptr}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    RemoveFile(file.c_str());
    if (r.exists) WriteBytes(file, kIni);
    CountingFiles files;
    EXPECT_EQ(WriteProfileKeys(file.c_str(), "VMRN", r.keys.data(), r.keys.size(),
                               FakeSystemWriter),
              ProfileWrite::kWritten);
    EXPECT_EQ(files.tempFiles + files.renames + files.flushes, 0);
    EXPECT_EQ(ReadBytes(file), r.exists ? kIni : "<missing>");
  }
}

TEST_F(ProfileWriter, AMissingFileIsMadeWithTheSection) {
  EXPECT_EQ(Write({{"DELETE", "0"}, {"LDAP-HOST", "h"}}), ProfileWrite::kWritten);
  EXPECT_EQ(ReadBytes(file), "[VMRN]\r\nDELETE=0\r\nLDAP-HOST=h\r\n");
  EXPECT_EQ(List(folder), std::vector<std::string>{"Mailbox.ini"});
  // Without its folder nothing can be made.
  const std::string nowhere = folder + "gone" + file.substr(folder.size() - 1);
  const ProfileKey key{"DELETE", "0"};
  EXPECT_EQ(WriteProfileKeys(nowhere.c_str(), "VMRN", &key, 1, FakeSystemWriter),
            ProfileWrite::kFailed);
}

// A read-only file is the user's word: not replaced and not waited for,
// also when the system answers as Windows does for it (access denied, as
// for a held file).
TEST_F(ProfileWriter, AReadOnlyFileIsLeftAsItIs) {
  WriteBytes(file, kIni);
  ASSERT_EQ(chmod(file.c_str(), S_IRUSR), 0);
  {
    CountingFiles files;
    files.realPauses = false;
    files.failMove = {100, 5};
    files.failOpenRead = {100, 5};
    EXPECT_EQ(Write({{"DELETE", "0"}}), ProfileWrite::kReadOnly);
    EXPECT_EQ(files.tempFiles + files.renames + files.flushes, 0);
    EXPECT_TRUE(files.pauses.empty());
  }
  EXPECT_EQ(ReadBytes(file), kIni);
  EXPECT_TRUE(SystemFiles.isReadOnly(file.c_str()));
  chmod(file.c_str(), S_IRUSR | S_IWUSR);
}

// Held by another program past the wait, for the read or for the move: the
// file as it was, our new file gone, at most the held files' bound waited.
TEST_F(ProfileWriter, AFileHeldPastTheWaitIsLeftAsItWas) {
  using Failures = CountingFiles::Failures;
  struct Row {
    const char* what;
    Failures read, move;
    ProfileWrite result;
    int tempFiles;
  } rows[] = {
      {"held for the read", {1000, 32}, {}, ProfileWrite::kHeld, 0},
      {"held for the move", {}, {1000, 32}, ProfileWrite::kHeld, 1},
      {"locked for the move", {}, {1000, 33}, ProfileWrite::kHeld, 1},
      {"a move that fails for good", {}, {1, 2}, ProfileWrite::kFailed, 1},
      {"held for a moment", {}, {3, 32}, ProfileWrite::kWritten, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WriteBytes(file, kIni);
    CountingFiles files;
    files.realPauses = false;
    files.failOpenRead = r.read;
    files.failMove = r.move;
    EXPECT_EQ(Write({{"DELETE", "0"}}), r.result);
    unsigned paused = 0;
    for (unsigned ms : files.pauses) paused += ms;
    EXPECT_LE(paused, kHeldFileBoundMs);
    EXPECT_EQ(files.tempFiles, r.tempFiles);
    if (r.result == ProfileWrite::kWritten) {
      EXPECT_NE(ReadBytes(file), kIni);
    } else {
      EXPECT_EQ(ReadBytes(file), kIni);
    }
    EXPECT_EQ(List(folder), std::vector<std::string>{"Mailbox.ini"});
  }
}

// Another program that writes the file while ours is being made: ours is
// made again from its text, so that its change is not lost; one that
// keeps writing gets its way, and ours is not written.
std::string changedFile;
int changesLeft = 0;
bool (*countedCommit)(std::FILE*) = nullptr;

bool CommitWhileAnotherWrites(std::FILE* f) {
  if (changesLeft > 0) {
    --changesLeft;
    WriteBytes(changedFile, ReadBytes(changedFile) + "\r\n[Other]\r\nZ=" +
                                std::to_string(changesLeft) + "\r\n");
  }
  return countedCommit(f);
}

TEST_F(ProfileWriter, AChangeMadeMeanwhileIsKept) {
  struct Row {
    const char* what;
    int changes;
    ProfileWrite result;
    std::string after;
  } rows[] = {
      {"once", 1, ProfileWrite::kWritten,
       "[VMRN]\r\nDELETE=0\r\n\r\n[Other]\r\nZ=0\r\n"},
      {"every time", 99, ProfileWrite::kFailed,
       "[VMRN]\r\nDELETE=1\r\n\r\n[Other]\r\nZ=98\r\n\r\n[Other]\r\nZ=97\r\n\r\n[Other]\r\nZ=96\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WriteBytes(file, "[VMRN]\r\nDELETE=1\r\n");
    CountingFiles files;
    countedCommit = Files.commit;
    Files.commit = CommitWhileAnotherWrites;
    changedFile = file;
    changesLeft = r.changes;
    EXPECT_EQ(Write({{"DELETE", "0"}}), r.result);
    EXPECT_EQ(ReadBytes(file), r.after);
    EXPECT_EQ(List(folder), std::vector<std::string>{"Mailbox.ini"});
  }
}

// A file in a Unicode form is the system's to write: each key goes to its
// writer, in order, the value cut at a line end; the bytes are not ours.
TEST_F(ProfileWriter, AUnicodeFileGoesToTheSystemsWriter) {
  const std::string forms[] = {std::string("\xFF\xFE[\0V\0", 6), "\xEF\xBB\xBF[VMRN]\r\n"};
  for (const std::string& text : forms) {
    for (bool answer : {true, false}) {
      WriteBytes(file, text);
      systemCalls.clear();
      systemAnswer = answer;
      CountingFiles files;
      EXPECT_EQ(Write({{"DELETE", "0"}, {"LDAP-HOST", "h\r\nX=1"}, {"LDAP-PASSWORD", nullptr}}),
                answer ? ProfileWrite::kWritten : ProfileWrite::kFailed);
      const std::vector<SystemCall> all = {
          {"VMRN", "DELETE", "0"}, {"VMRN", "LDAP-HOST", "h"}, {"VMRN", "LDAP-PASSWORD", "(removed)"}};
      EXPECT_EQ(systemCalls, answer ? all : std::vector<SystemCall>{all[0]});
      EXPECT_EQ(files.tempFiles + files.renames, 0);
      EXPECT_EQ(ReadBytes(file), text);
    }
  }
}

}  // namespace
