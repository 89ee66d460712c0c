// The whole-mail header cases through RecFilter: natively under the
// sanitizers, and in the same binary for Windows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "plugin/receive.h"
#include "plugin/settings.h"
#include "tests/cases/all_cases.h"
#include "tests/unit/mail_files.h"

using namespace vmrn;
using namespace testing_files;

namespace {

// The settings of a case, read as the plug-in reads Mailbox.ini.
std::map<std::string, std::string> values;
// Global because the Mailbox callback takes no argument; it holds the folder of the case being
// run.
std::string folder;

int GetInt(const char*, const char* key, int def, const char*) {
  auto it = values.find(key);
  return it == values.end() ? def : std::atoi(it->second.c_str());
}
unsigned GetString(const char*, const char* key, const char* def, char* out,
                   unsigned size, const char*) {
  auto it = values.find(key);
  std::snprintf(out, size, "%s", it == values.end() ? def : it->second.c_str());
  return static_cast<unsigned>(std::strlen(out));
}
const char* Mailbox() { return folder.c_str(); }
ProfileOpen Open(const char*, void** hold_r) {
  *hold_r = nullptr;
  return ProfileOpen::kOpen;
}
void Close(void*) {}
const ProfileReader kProfile{GetInt, GetString, Open, Close};

void Load(const char* settings) {
  values.clear();
  for (const char* p = settings; *p != '\0';) {
    const char* end = std::strstr(p, "\r\n");
    std::string line(p, end != nullptr ? end - p : std::strlen(p));
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    p = end != nullptr ? end + 2 : p + line.size();
  }
  PluginSettings = Settings{};
  LoadSettings({&kProfile, Mailbox, nullptr}, HeldSettingsFile::kWait);
}

TEST(HeaderCases, ThroughTheFilters) {
  for (const header_cases::Case& c : header_cases::AllCases()) {
    SCOPED_TRACE(c.what);
    folder = NewFolder();
    Load(c.settings);
    if (!c.book.empty()) WriteBytes(folder + "address", c.book);
    const std::string path = folder + "0001.txt";
    WriteBytes(path, c.mail);
    RecFilter(path.c_str());
    EXPECT_EQ(ReadBytes(path), c.expected);
    if (c.twice) {
      SCOPED_TRACE("second run");
      // Runs on the already filtered mail with the same settings: the result must not change
      // again.
      RecFilter(path.c_str());
      EXPECT_EQ(ReadBytes(path), c.expected);
    }
  }
  // The settings are global, so they are reset for the tests that run later in this binary.
  PluginSettings = Settings{};
}

}  // namespace
