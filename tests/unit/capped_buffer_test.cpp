// The capped buffer: appends up to the cap and not one item past it, a
// refused append that leaves the buffer as it was, and Take handing the
// items over whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/capped_buffer.h"

namespace vmrn {
namespace {

std::string Held(const CappedBuffer<char>& b) { return std::string(b.data(), b.size()); }

// Appends at the cap, one past it, and of nothing; growth from a first
// block smaller and larger than the cap.
TEST(CappedBuffer, AppendsUpToTheCapAndRefusesPastIt) {
  struct Case {
    std::size_t limit, first;
  } const cases[] = {{8, 1}, {8, 3}, {8, 8}, {8, 64}, {1, 16}, {0, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << " first " << c.first);
    CappedBuffer<char> b(c.limit, c.first);
    std::string want;
    for (std::size_t i = 0; i < c.limit; ++i) {
      const char byte = static_cast<char>('a' + i);
      ASSERT_TRUE(b.Append(&byte, 1));
      want += byte;
    }
    EXPECT_EQ(Held(b), want);
    EXPECT_FALSE(b.Append("x", 1));   // one past the cap
    EXPECT_FALSE(b.Add('y'));
    EXPECT_EQ(Held(b), want);         // left as it was
    EXPECT_TRUE(b.Append("", 0));     // nothing always fits
    EXPECT_EQ(b.size(), c.limit);
  }
}

// An append that does not fit whole puts in no part of itself.
TEST(CappedBuffer, ARefusedAppendAddsNoPart) {
  CappedBuffer<char> b(10, 4);
  ASSERT_TRUE(b.Append("12345678", 8));
  EXPECT_FALSE(b.Append("abc", 3));
  EXPECT_EQ(Held(b), "12345678");
  EXPECT_TRUE(b.Append("ab", 2));
  EXPECT_EQ(Held(b), "12345678ab");
  EXPECT_FALSE(b.Reserve(1));
  b.Clear();
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(b.Append("0123456789", 10));  // the cap holds again after Clear
}

TEST(CappedBuffer, TakeHandsTheItemsOverAndLeavesItEmpty) {
  CappedBuffer<int> b(kNoCap, 2);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(b.Add(i * 3));
  std::size_t n = 0;
  int* items = b.Take(&n);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(n, 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(items[i], i * 3) << i;
  std::free(items);
  EXPECT_TRUE(b.empty());
  EXPECT_NE(b.data(), nullptr);  // a place for nothing, not null
  EXPECT_EQ(b.Take(&n), nullptr);
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(b.Add(7));  // usable again
  EXPECT_EQ(b[0], 7);
}

}  // namespace
}  // namespace vmrn
