// The settings file's writer against the system's own profile reader under
// Wine: after each write the reader sees the key written and every other
// key of every section as it was, at once (the reader keeps a cache of the
// file it read last), and so do the settings read again.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/system.h"
#include "plugin/profile_write.h"
#include "plugin/settings.h"
#include "tests/cases/profile_edit_cases.h"
#include "tests/host/wintest.h"

using namespace vmrn;
using namespace wintest;

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The NUL-separated names of a profile call's list.
std::vector<std::string> Names(const std::vector<char>& list, DWORD n) {
  std::vector<std::string> names;
  for (DWORD at = 0; at < n && list[at] != '\0';) {
    names.emplace_back(&list[at]);
    at += static_cast<DWORD>(names.back().size()) + 1;
  }
  return names;
}

// Every section and key of the file as the system's reader sees them,
// names in lower case (the reader matches them so): the first section of
// a name, the first key of a name.
using Seen = std::map<std::string, std::map<std::string, std::string>>;
Seen ReadBySystem(const std::string& file) {
  Seen seen;
  std::vector<char> list(1 << 16);
  const DWORD sections =
      GetPrivateProfileSectionNamesA(list.data(), static_cast<DWORD>(list.size()), file.c_str());
  for (const std::string& section : Names(list, sections)) {
    std::vector<char> keyList(1 << 16);
    const DWORD keys = GetPrivateProfileStringA(section.c_str(), nullptr, "", keyList.data(),
                                                static_cast<DWORD>(keyList.size()), file.c_str());
    auto& into = seen[Lower(section)];
    for (const std::string& key : Names(keyList, keys)) {
      char value[1024];
      GetPrivateProfileStringA(section.c_str(), key.c_str(), "(no value)", value, sizeof value,
                               file.c_str());
      into.emplace(Lower(key), value);
    }
  }
  return seen;
}

// What the reader must see after the key was written over `before`.
Seen WithKey(Seen before, const char* key, const char* value) {
  if (value != nullptr) {
    before[Lower("VMRN")][Lower(key)] = std::string(value, std::strcspn(value, "\r\n"));
  } else if (before.count(Lower("VMRN")) != 0) {
    before[Lower("VMRN")].erase(Lower(key));
  }
  return before;
}

TEST(ProfileWrite, TheSystemsReaderSeesTheKeyAndEveryOtherAsItWas) {
  const std::string file = NewFolder() + "Mailbox.ini";
  int row = 0;
  for (const profile_edit_cases::Case& c : profile_edit_cases::Cases()) {
    SCOPED_TRACE(testing::Message() << "row " << row++ << ": " << c.what);
    WriteBytes(file, c.before);
    const Seen before = ReadBySystem(file);  // and the reader's cache holds the file
    const ProfileKey key{c.key, c.value};
    EXPECT_EQ(WriteProfileKeys(file.c_str(), "VMRN", &key, 1, SystemWriteProfileString),
              ProfileWrite::kWritten);
    EXPECT_EQ(ReadBytes(file), c.after);
    const Seen after = ReadBySystem(file);
    EXPECT_FALSE(after.empty());  // every text after holds a section
    EXPECT_EQ(after, WithKey(before, c.key, c.value));
  }
}

// Writes that follow one another at once, each of the same size: the
// reader sees each of them, and so does a new read of the settings.
TEST(ProfileWrite, EachWriteIsReadAtOnce) {
  const std::string folder = NewFolder(), file = folder + "Mailbox.ini";
  WriteBytes(file, "[VMRN]\r\nDELETE=1\r\n[AL-Mail]\r\nX=1\r\n");
  static std::string box;
  box = folder;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    const char* value = i % 2 == 0 ? "0" : "1";
    EXPECT_EQ(GetPrivateProfileIntA("VMRN", "DELETE", 7, file.c_str()), i % 2 == 0 ? 1 : 0);
    const ProfileKey key{"DELETE", value};
    ASSERT_EQ(WriteProfileKeys(file.c_str(), "VMRN", &key, 1, SystemWriteProfileString),
              ProfileWrite::kWritten);
    EXPECT_EQ(GetPrivateProfileIntA("VMRN", "DELETE", 7, file.c_str()), i % 2 == 0 ? 0 : 1);
    if (i % 8 == 0) {
      PluginSettings = Settings{};
      EXPECT_EQ(LoadSettings({&SystemProfileReader(), [] { return box.c_str(); }, nullptr},
                             HeldSettingsFile::kWait),
                SettingsRead::kRead);
      EXPECT_EQ(PluginSettings.del, i % 2 == 0 ? 0 : 1);
    }
  }
}

// A file in UTF-16 stays in UTF-16: the system writes it, and reads back
// the key and the others.
TEST(ProfileWrite, AUnicodeFileStaysUnicode) {
  const std::string file = NewFolder() + "Mailbox.ini";
  const std::wstring text = L"\xFEFF[AL-Mail]\r\nSign=\x7E8A\r\n[VMRN]\r\nDELETE=1\r\n";
  WriteBytes(file, std::string(reinterpret_cast<const char*>(text.data()),
                               text.size() * sizeof(wchar_t)));
  const Seen before = ReadBySystem(file);
  const ProfileKey keys[] = {{"DELETE", "0"}, {"BOOK", "1"}};
  EXPECT_EQ(WriteProfileKeys(file.c_str(), "VMRN", keys, 2, SystemWriteProfileString),
            ProfileWrite::kWritten);
  EXPECT_EQ(ReadBytes(file).substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(ReadBySystem(file), WithKey(WithKey(before, "DELETE", "0"), "BOOK", "1"));
}

// A read-only file is not replaced: its bytes and its attribute stay.
TEST(ProfileWrite, AReadOnlyFileIsNotReplaced) {
  const std::string file = NewFolder() + "Mailbox.ini";
  const std::string ini = "[VMRN]\r\nDELETE=1\r\n";
  WriteBytes(file, ini);
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  const ProfileKey key{"DELETE", "0"};
  EXPECT_EQ(WriteProfileKeys(file.c_str(), "VMRN", &key, 1, SystemWriteProfileString),
            ProfileWrite::kReadOnly);
  EXPECT_EQ(ReadBytes(file), ini);
  EXPECT_NE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
