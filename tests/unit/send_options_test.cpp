// The send window's header edits, natively: exact-size header copies so the
// sanitizers see any stray read, and added-text buffers of every size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mail/face_table.h"
#include "send/options.h"
#include "tests/cases/send_cases.h"

using namespace vmrn;

namespace {

struct Edit {
  std::string header, added;
};

Edit Option(const std::string& header, uint32_t flags) {
  std::vector<char> h(header.begin(), header.end());
  h.push_back('\0');
  char added[kAddedSize];
  std::size_t n = EditHeaderForOption(h.data(), flags, added, sizeof added);
  EXPECT_EQ(n, std::strlen(added));
  return {h.data(), added};
}

Edit Sending(const std::string& header) {
  std::vector<char> h(header.begin(), header.end());
  h.push_back('\0');
  char added[kAddedSize];
  std::size_t n = EditHeaderForSending(h.data(), added, sizeof added);
  EXPECT_EQ(n, std::strlen(added));
  return {h.data(), added};
}

TEST(SendOptions, SeveralBitsRunInTheOrderPrivatePriorityImportance) {
  Edit e = Option("From: a\n", kUrgent | kPrivate | kImportant);
  EXPECT_EQ(e.header, "From: a\n");
  EXPECT_EQ(e.added,
            "Sensitivity: Private\nPriority: urgent\nX-Priority: 1\n"
            "X-MSMail-Priority: High\nImportance: High\n");
  EXPECT_EQ(e.added.size(), 93u);

  Edit back = Option("Importance: High\nFrom: a\nPriority: urgent\nX-Priority: 1\n"
                     "X-MSMail-Priority: High\nSensitivity: Private\n",
                     kUrgent | kPrivate | kImportant);
  EXPECT_EQ(back.header, "From: a\n");
  EXPECT_EQ(back.added, "");
}

TEST(SendOptions, RemovalTakesFoldedLinesAndEveryFieldOfTheName) {
  Edit e = Option("Sensitivity: Private\n\tmore\nSensitivity: again\nTo: b\n", kPrivate);
  EXPECT_EQ(e.header, "To: b\n");
  Edit add = Option("To: b\n", kPrivate | kAddOnlyBit);
  EXPECT_EQ(add.added, "Sensitivity: Private\n");
  Edit keep = Option("Sensitivity: x\n", kPrivate | kAddOnlyBit);
  EXPECT_EQ(keep.header, "Sensitivity: x\n");
  EXPECT_EQ(keep.added, "");
}

TEST(SendOptions, SummaryForms) {
  EXPECT_EQ(Sending("From: a\n").added, "X-Velmoran-Rariduzer-Plugin-Opt: No Option\n");
  EXPECT_EQ(Sending("Sensitivity: x\nImportance: y\n").added,
            std::string(kFaceTable[6]) + "X-Velmoran-Rariduzer-Plugin-Opt: X-Face:6\n");
  EXPECT_EQ(Sending("x-face: a\nPRIORITY: b\n").added,
            "X-Velmoran-Rariduzer-Plugin-Opt: 1\n");
  // The "X-Face:" inside an old summary's value does not count as a face.
  Edit e = Sending("X-Velmoran-Rariduzer-Plugin-Opt: X-Face:7\nImportance: High\n");
  EXPECT_EQ(e.header, "Importance: High\n");
  EXPECT_EQ(e.added,
            std::string(kFaceTable[4]) + "X-Velmoran-Rariduzer-Plugin-Opt: X-Face:4\n");
}

// The host's part: the added text goes right behind the header text.
std::string Worked(std::string header, const char* steps) {
  for (const char* s = steps; *s != '\0'; ++s) {
    Edit e = *s == 'S' ? Sending(header)
                       : Option(header, *s == 'U' ? kUrgent : *s == 'P' ? kPrivate : kImportant);
    header = e.header + e.added;
  }
  return header;
}

TEST(SendOptions, WhatTheUserChoseIsWhatIsSent) {
  for (const send_cases::Case& c : send_cases::Cases()) {
    SCOPED_TRACE(c.what);
    const std::string after = Worked(c.header, c.steps);
    EXPECT_EQ(after, c.after);
    const MarkBits marks = HeaderMarks(after.c_str());
    EXPECT_EQ((marks & kUrgent) != 0, c.checked[0]);
    EXPECT_EQ((marks & kPrivate) != 0, c.checked[1]);
    EXPECT_EQ((marks & kImportant) != 0, c.checked[2]);
  }
}

TEST(SendOptions, SeveralBitsAddOneLineFeedBeforeTheirLines) {
  // The line feed is decided on the header as it is handed back: here the
  // removal leaves it ending in a line end.
  Edit e = Option("From: a\nPriority: x", kUrgent | kPrivate);
  EXPECT_EQ(e.header, "From: a\n");
  EXPECT_EQ(e.added, "Sensitivity: Private\n");
  Edit f = Option("From: a", kUrgent | kPrivate);
  EXPECT_EQ(f.added, "\nSensitivity: Private\n" + std::string("Priority: urgent\nX-Priority: 1\n"
                                                                "X-MSMail-Priority: High\n"));
  // An empty header needs none.
  EXPECT_EQ(Option("", kPrivate).added, "Sensitivity: Private\n");
  EXPECT_EQ(Sending("").added, "X-Velmoran-Rariduzer-Plugin-Opt: No Option\n");
}

TEST(SendOptions, AddedTextNeverPassesItsBuffer) {
  // The longest added text of each edit, into buffers of every smaller size.
  for (std::size_t size = 1; size <= 300; ++size) {
    SCOPED_TRACE(size);
    std::vector<char> added(size + 8, '#');
    char header[] = "From: a\n";
    std::size_t n = EditHeaderForOption(header, kUrgent | kPrivate | kImportant,
                                        added.data(), size);
    EXPECT_LT(n, size);
    EXPECT_EQ(added[n], '\0');
    for (std::size_t i = size; i < added.size(); ++i) ASSERT_EQ(added[i], '#');
    char header2[] = "Priority: a\nSensitivity: b\nImportance: c\n";
    std::fill(added.begin(), added.end(), '#');
    n = EditHeaderForSending(header2, added.data(), size);
    EXPECT_LT(n, size);
    EXPECT_EQ(added[n], '\0');
    for (std::size_t i = size; i < added.size(); ++i) ASSERT_EQ(added[i], '#');
  }
}

// What the host gets back is the edited header and the added text behind
// it, in a copy: the host's own text is only read. Removals shorten the copy,
// so what stood behind its old end must not follow the added text.
TEST(SendOptions, TheCopyForTheHostIsTheEditedHeaderAndItsAddedText) {
  const std::string header =
      "From: a\r\nX-Velmoran-Rariduzer-Plugin-Opt: 1\r\nPriority: urgent\r\n"
      "X-Priority: 1\r\nSubject: a long subject that stands behind the removals\r\n";
  const uint32_t flagRows[] = {kUrgent, kPrivate, kUrgent | kImportant,
                               kUrgent | kAddOnlyBit, kPrivate | kAddOnlyBit};
  for (uint32_t flags : flagRows) {
    SCOPED_TRACE(flags);
    const Edit e = Option(header, flags);
    std::string host = header;
    const HostText copy = HeaderForOption(host.c_str(), flags);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy.get()), e.header + e.added);
    EXPECT_EQ(host, header);
  }
  const Edit e = Sending(header);
  std::string host = header;
  const HostText copy = HeaderForSending(host.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy.get()), e.header + e.added);
  EXPECT_EQ(host, header);
}

}  // namespace
