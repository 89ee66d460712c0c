// The received-mail pipeline: the newsgroup import in front of the filters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/host_api.h"
#include "plugin/receive.h"
#include "plugin/settings.h"
#include "tests/unit/mail_files.h"

using namespace vmrn;
using namespace testing_files;

namespace {

// Runs RecFilter over real files while the host's import function is replaced by a recorder. SetUp
// puts FakeImport into the HostApi table and names the mailbox; each call then lands in the shared
// imports vector, which the tests compare with what RecFilter returned. The vector outlives a
// test, so it is cleared before each mail.
struct Import {
  std::string path, mailbox;
  int flag;
};
std::vector<Import> imports;

// Installed through a cast, so the compiler cannot compare this signature with the one used for
// the call; calling convention and parameters have to be kept in step by hand.
int VMRN_STDCALL FakeImport(const char* path, const char* mailbox, int flag) {
  imports.push_back({path, mailbox, flag});
  return 0;  // the result is not looked at
}

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    imports.clear();
    PluginSettings = Settings{};
    std::snprintf(PluginSettings.mailBox, kPathSize, "News\\Inbox.box");
    HostApi.fn[kImportFile] = reinterpret_cast<AnyFunction>(&FakeImport);
  }
};

TEST_F(Pipeline, NewsgroupPostingGoesToTheImport) {
  const std::string group = "V-OVAD-Azovivudo: velmoran.news.general\r\n";
  // In the last row "A: " and 4092 letters put the posting field at offset 4095, so code taking
  // the rest of a long line for a new line would import it.
  struct Row {
    int vovu;
    std::string mail;
    bool imported;
  } rows[] = {
      {1, "X-ALMail-Status: AAA\r\n" + group + "Subject: s\r\n\r\nb\r\n", true},
      {1, group + "\r\n", true},
      {1, "A: " + std::string(5000, 'a') + "\r\n" + group + "\r\n", true},
      {0, group + "\r\nb\r\n", false},                        // VOVU off
      {1, "v-ovad-azovivudo: g\r\n\r\n", false},              // case counts
      {1, "A: 1\r\n\r\n" + group, false},                     // in the body
      {1, "X-V-OVAD-Azovivudo: g\r\n\r\n", false},            // not at start
      // Inside an over-long line: not examined.
      {1, "A: " + std::string(4092, 'a') + group + "\r\n", false},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    // Without this the second imported row would find two entries.
    imports.clear();
    PluginSettings.vovu = rows[i].vovu;
    std::string path = NewFolder() + "mail.txt";
    WriteBytes(path, rows[i].mail);
    EXPECT_EQ(RecFilter(path.c_str()), rows[i].imported ? kImported : 0);
    if (rows[i].imported) {
      // Stops the test here on failure, because imports[0] is read next.
      ASSERT_EQ(imports.size(), 1u);
      EXPECT_EQ(imports[0].path, path);
      EXPECT_EQ(imports[0].mailbox, "News\\Inbox.box");
      EXPECT_EQ(imports[0].flag, 0);
      // An imported mail is not filtered at all.
      EXPECT_EQ(ReadBytes(path), rows[i].mail);
    } else {
      EXPECT_TRUE(imports.empty());
    }
  }
}

TEST_F(Pipeline, MailThatCannotBeOpenedIsNotImported) {
  // Switched on, so that the 0 below comes from the missing file and not from the setting.
  PluginSettings.vovu = 1;
  EXPECT_EQ(RecFilter((NewFolder() + "none").c_str()), 0);
  EXPECT_TRUE(imports.empty());
}

}  // namespace
