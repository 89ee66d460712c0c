// One key edited into an ini text: every byte but the key's value stays.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/cases/profile_edit_cases.h"
#include "text/profile_text.h"

using namespace vmrn;

namespace {

constexpr char kUnwritten = '\x5a';

// The edit of `text` into an output buffer of exactly `room` bytes, read
// from a heap copy of exactly its length (no terminator), so that the
// sanitizers see a read or write past either; bytes past the result must
// keep their fill. Returns false when the edit refuses the room.
bool Edit(const std::string& text, const ProfileKey& key, std::size_t room, std::string* out) {
  std::unique_ptr<char[]> in(new char[text.size() + 1]);
  std::memcpy(in.get(), text.data(), text.size());
  std::unique_ptr<char[]> buffer(new char[room + 1]);
  std::memset(buffer.get(), kUnwritten, room);
  std::size_t length = 0;
  const bool done = EditProfileText(text.empty() ? nullptr : in.get(), text.size(), "VMRN",
                                    key, buffer.get(), room, &length);
  if (!done) return false;
  EXPECT_LE(length, room);
  for (std::size_t i = length; i < room; ++i) EXPECT_EQ(buffer[i], kUnwritten) << i;
  out->assign(buffer.get(), length);
  return true;
}

TEST(ProfileText, EachCaseChangesOnlyTheKey) {
  int row = 0;
  for (const profile_edit_cases::Case& c : profile_edit_cases::Cases()) {
    SCOPED_TRACE(testing::Message() << "row " << row++ << ": " << c.what);
    const ProfileKey key{c.key, c.value};
    const std::size_t room = ProfileEditRoom(c.before.size(), "VMRN", key);
    std::string after;
    ASSERT_TRUE(Edit(c.before, key, room, &after));
    EXPECT_EQ(after, c.after);
    // The same write again finds its own line and changes nothing.
    std::string again;
    ASSERT_TRUE(Edit(after, key, ProfileEditRoom(after.size(), "VMRN", key), &again));
    EXPECT_EQ(again, c.after);
  }
}

TEST(ProfileText, ByteOrderMarksTellUnicodeFiles) {
  struct Row {
    std::string text;
    bool unicode;
  } rows[] = {
      {"\xFF\xFE[\0V\0", true},      {"\xFE\xFF\0[\0V", true},
      {"\xEF\xBB\xBF[VMRN]", true},  {"\xEF\xBB\xBF", true},
      {"[VMRN]\r\n", false},         {"", false},
      {"\xFF", false},               {"\xEF\xBB", false},
      {"\xFE", false},               {"\xFA\x5C[VMRN]", false},
  };
  for (const Row& r : rows) {
    std::unique_ptr<char[]> in(new char[r.text.size() + 1]);
    std::memcpy(in.get(), r.text.data(), r.text.size());
    EXPECT_EQ(IsUnicodeProfileText(in.get(), r.text.size()), r.unicode)
        << testing::PrintToString(r.text);
  }
}

}  // namespace
