// The growing buffer: every item kept across its growth from any first
// size, a move that leaves its source empty and usable, and no shared
// place behind an empty buffer. A growth that cannot be had is tested with
// the failing allocations (allocation_failure_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "mail/line_io.h"
#include "platform/growing_buffer.h"

namespace vmrn {
namespace {

std::string Held(const GrowingBuffer<char>& b) {
  return b.empty() ? std::string() : std::string(b.data(), b.size());
}

// One byte at a time and in runs that cross the doubling, from a first
// block smaller and larger than what is put in; appends of nothing; a
// cleared buffer that takes its items again.
TEST(GrowingBuffer, KeepsEveryItemAcrossItsGrowth) {
  for (std::size_t first : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8},
                            std::size_t{64}, std::size_t{4096}}) {
    SCOPED_TRACE(testing::Message() << "first " << first);
    GrowingBuffer<char> b(first);
    EXPECT_TRUE(b.Append("", 0));
    EXPECT_TRUE(b.empty());
    std::string want;
    for (std::size_t i = 0; i < 300; ++i) {
      const char byte = static_cast<char>('a' + i % 26);
      ASSERT_TRUE(b.Add(byte));
      want += byte;
    }
    const std::string run(1000, 'z');
    ASSERT_TRUE(b.Append(run.data(), run.size()));
    want += run;
    EXPECT_TRUE(b.Append("", 0));
    EXPECT_EQ(Held(b), want);
    b.KeepFirst(want.size() + 5);  // more than there are: all stay
    EXPECT_EQ(b.size(), want.size());
    b.KeepFirst(10);
    EXPECT_EQ(Held(b), want.substr(0, 10));
    b.Clear();
    EXPECT_TRUE(b.empty());
    ASSERT_TRUE(b.Append("0123456789", 10));
    EXPECT_EQ(Held(b), "0123456789");
  }
}

// A moved buffer hands its items over whole; its source is empty, without
// memory, and takes items again. A swap trades them.
TEST(GrowingBuffer, AMoveHandsTheItemsOverAndLeavesItsSourceUsable) {
  GrowingBuffer<int> a(2);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(a.Add(i * 3));
  GrowingBuffer<int> b(std::move(a));
  ASSERT_EQ(b.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(b[i], i * 3) << i;
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.data(), nullptr);
  ASSERT_TRUE(a.Add(7));
  EXPECT_EQ(a[0], 7);
  a.Swap(b);
  EXPECT_EQ(a.size(), 100u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0], 7);
}

// An empty buffer that never had memory points at nothing: no place that
// every buffer of the type shares and could write.
TEST(GrowingBuffer, AnEmptyBufferSharesNoPlace) {
  GrowingBuffer<char> a, b;
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(b.data(), nullptr);
  ASSERT_TRUE(a.Add('x'));
  EXPECT_NE(a.data(), nullptr);
  EXPECT_EQ(b.data(), nullptr);
}

// Pieces that continue one another (the same kind, right behind each other
// in the same memory or the same file) become one; any other piece is a new
// one; a piece of no bytes adds nothing.
TEST(AddPiece, JoinsAPieceThatContinuesTheLastOne) {
  static const char text[] = "0123456789";
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  auto memory = [](std::size_t from, std::size_t n) {
    MailPiece p;
    p.memory = text + from;
    p.length = n;
    p.last = text[from + n - 1];
    return p;
  };
  auto inFile = [f](long from, std::size_t n) {
    MailPiece p;
    p.file = f;
    p.offset = from;
    p.length = n;
    return p;
  };
  PieceList pieces;
  ASSERT_TRUE(AddPiece(pieces, memory(0, 3)));
  ASSERT_TRUE(AddPiece(pieces, memory(3, 2)));  // right behind it: joined
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].length, 5u);
  EXPECT_EQ(pieces[0].last, '4');
  ASSERT_TRUE(AddPiece(pieces, memory(6, 2)));  // a gap: a new piece
  MailPiece raw = memory(8, 1);
  raw.raw = true;
  ASSERT_TRUE(AddPiece(pieces, raw));  // behind it, but of another kind
  ASSERT_TRUE(AddPiece(pieces, MailPiece{}));  // no bytes: nothing
  EXPECT_EQ(pieces.size(), 3u);
  ASSERT_TRUE(AddPiece(pieces, inFile(100, 10)));
  ASSERT_TRUE(AddPiece(pieces, inFile(110, 5)));  // the same file, behind it
  ASSERT_TRUE(AddPiece(pieces, inFile(200, 5)));  // not behind it
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[3].length, 15u);
  std::fclose(f);
}

}  // namespace
}  // namespace vmrn
