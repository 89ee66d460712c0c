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

// An edit's result: the edited header, the added text, and the two put
// together as the host gets them (the added text at its place).
struct Edit {
  std::string header, added;
  std::size_t place;
  std::string whole() const {
    return header.substr(0, place) + added + header.substr(place);
  }
};

Edit Option(const std::string& header, uint32_t flags) {
  std::vector<char> h(header.begin(), header.end());
  h.push_back('\0');
  char added[kAddedSize];
  std::size_t place = ~std::size_t{0};
  std::size_t n = EditHeaderForOption(h.data(), flags, added, sizeof added, &place);
  EXPECT_EQ(n, std::strlen(added));
  EXPECT_LE(place, std::strlen(h.data()));
  return {h.data(), added, place};
}

Edit Sending(const std::string& header) {
  std::vector<char> h(header.begin(), header.end());
  h.push_back('\0');
  char added[kAddedSize];
  std::size_t place = ~std::size_t{0};
  std::size_t n = EditHeaderForSending(h.data(), added, sizeof added, &place);
  EXPECT_EQ(n, std::strlen(added));
  EXPECT_LE(place, std::strlen(h.data()));
  return {h.data(), added, place};
}

// The items' one table: each row its own bit and its own turn among the
// edits (a turn two rows shared would leave one item's edits out), names
// that count and fields that it adds; in menu order.
TEST(SendOptions, EachItemIsOneRowWithItsOwnBitAndTurn) {
  MarkBits bits = 0;
  bool turnTaken[kOptionItemCount] = {};
  for (const OptionItem& item : OptionItems) {
    SCOPED_TRACE(item.flag);
    EXPECT_EQ(bits & item.flag, 0u);
    bits |= item.flag;
    ASSERT_GE(item.editTurn, 0);
    ASSERT_LT(item.editTurn, kOptionItemCount);
    EXPECT_FALSE(turnTaken[item.editTurn]);
    turnTaken[item.editTurn] = true;
    EXPECT_NE(item.label[0], '\0');
    EXPECT_GT(item.nameCount, 0u);
    EXPECT_GT(item.fieldCount, 0u);
  }
  EXPECT_EQ(OptionItems[0].flag, kUrgent);
  EXPECT_EQ(OptionItems[1].flag, kPrivate);
  EXPECT_EQ(OptionItems[2].flag, kImportant);
}

TEST(SendOptions, SeveralBitsRunInTheOrderPrivatePriorityImportance) {
  Edit e = Option("From: a\n", kUrgent | kPrivate | kImportant);
  EXPECT_EQ(e.header, "From: a\n");
  EXPECT_EQ(e.added,
            "Sensitivity: Private\nPriority: urgent\nX-Priority: 1\n"
            "X-MSMail-Priority: High\nImportance: High\n");
  // 21 + 17 + 14 + 24 + 17 bytes, the five lines with their line feeds.
  EXPECT_EQ(e.added.size(), 93u);

  // The same bits on a header that has the fields take them out again and add nothing, whatever
  // order the fields stand in.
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
  Edit keep = Option("Sensitivity: private\n", kPrivate | kAddOnlyBit);
  EXPECT_EQ(keep.header, "Sensitivity: private\n");
  EXPECT_EQ(keep.added, "");
  // A value that does not mean the mark does not count: the add-only item
  // replaces the field with its own.
  Edit replace = Option("Sensitivity: x\n", kPrivate | kAddOnlyBit);
  EXPECT_EQ(replace.header, "");
  EXPECT_EQ(replace.added, "Sensitivity: Private\n");
}

// A field counts for an item only by the item's own names and with a value
// that means the mark (a prefix after blanks, letter case ignored); the
// checks, the marks at sending and the choices all read it so.
TEST(SendOptions, AFieldCountsByItsNameAndAValueThatMeansTheMark) {
  const struct Row {
    const char* header;
    MarkBits marks;
  } rows[] = {
      {"Priority: urgent\n", kUrgent},
      {"priority:URGENT-ish\n", kUrgent},
      {"Priority: \t Urgent\n", kUrgent},
      {"Priority: normal\n", 0},
      {"Priority:\n urgent\n", 0},  // folded: the value on its line is empty
      {"X-Priority: 1\n", kUrgent},
      {"X-Priority: 2 (High)\n", kUrgent},
      {"X-Priority: 3\n", 0},
      {"X-Priority: 5\n", 0},
      {"X-MSMail-Priority: high\n", kUrgent},
      {"X-MSMail-Priority: Normal\n", 0},
      {"XX-Priority: 1\n", 0},  // a name that only ends in one counts for nothing
      {"List-Priority: urgent\n", 0},
      {"Sensitivity: Private\n", kPrivate},
      {"Sensitivity: Company-Confidential\n", 0},
      {"X-Sensitivity: Private\n", 0},
      {"Importance: High\n", kImportant},
      {"Importance: low\n", 0},
      {"List-Importance: high\n", 0},
      {"Importance : High\n", 0},  // a blank before the colon: another name
      {"Subject: x\n Importance: High\n", 0},  // a continuation line
      {"Priority: low\nPriority: urgent\n", kUrgent},  // any field of the name
      {"X-Priority: 3\nX-MSMail-Priority: High\n", kUrgent},
      {"Priority: urgent\r\nSensitivity: private\r\nImportance: HIGH\r\n",
       kUrgent | kPrivate | kImportant},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.header);
    EXPECT_EQ(HeaderMarks(r.header), r.marks);
  }
  EXPECT_EQ(HeaderMarks(nullptr), 0u);
}

TEST(SendOptions, SummaryForms) {
  EXPECT_EQ(Sending("From: a\n").added, "X-Velmoran-Rariduzer-Plugin-Opt: No Option\n");
  EXPECT_EQ(Sending("Sensitivity: private\nImportance: high\n").added,
            std::string(kFaceTable[6]) + "X-Velmoran-Rariduzer-Plugin-Opt: X-Face:6\n");
  EXPECT_EQ(Sending("x-face: a\nPRIORITY: URGENT\n").added,
            "X-Velmoran-Rariduzer-Plugin-Opt: 1\n");
  // Values that do not mean a mark: no mark.
  EXPECT_EQ(Sending("Sensitivity: x\nImportance: y\n").added,
            "X-Velmoran-Rariduzer-Plugin-Opt: No Option\n");
  EXPECT_EQ(Sending("x-face: a\nPRIORITY: b\n").added,
            "X-Velmoran-Rariduzer-Plugin-Opt: No Option\n");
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
    header = e.whole();
  }
  return header;
}

TEST(SendOptions, WhatTheUserChoseIsWhatIsSent) {
  for (const send_cases::Case& c : send_cases::Cases()) {
    SCOPED_TRACE(c.what);
    const std::string after = Worked(c.header, c.steps);
    EXPECT_EQ(after, c.after);
    // The marks are read back from the finished header text, so this also ties HeaderMarks to what
    // the edits write. The checked flags stand in the order urgent, private, important.
    const MarkBits marks = HeaderMarks(after.c_str());
    EXPECT_EQ((marks & kUrgent) != 0, c.checked[0]);
    EXPECT_EQ((marks & kPrivate) != 0, c.checked[1]);
    EXPECT_EQ((marks & kImportant) != 0, c.checked[2]);
  }
}

TEST(SendOptions, SeveralBitsAddOneLineFeedBeforeTheirLines) {
  // The line feed is decided on the header as it is handed back: here the
  // removal of a field that did not count leaves it ending in a line end.
  Edit e = Option("From: a\nPriority: x", kUrgent | kPrivate);
  EXPECT_EQ(e.header, "From: a\n");
  EXPECT_EQ(e.added, "Sensitivity: Private\nPriority: urgent\nX-Priority: 1\n"
                     "X-MSMail-Priority: High\n");
  Edit d = Option("From: a\nPriority: urgent", kUrgent | kPrivate);
  EXPECT_EQ(d.header, "From: a\n");
  EXPECT_EQ(d.added, "Sensitivity: Private\n");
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
    std::size_t place = 0;
    std::size_t n = EditHeaderForOption(header, kUrgent | kPrivate | kImportant,
                                        added.data(), size, &place);
    EXPECT_LT(n, size);
    EXPECT_EQ(added[n], '\0');
    for (std::size_t i = size; i < added.size(); ++i) ASSERT_EQ(added[i], '#');
    char header2[] = "Priority: urgent\nSensitivity: Private\nImportance: High\n";
    std::fill(added.begin(), added.end(), '#');
    n = EditHeaderForSending(header2, added.data(), size, &place);
    EXPECT_LT(n, size);
    EXPECT_EQ(added[n], '\0');
    for (std::size_t i = size; i < added.size(); ++i) ASSERT_EQ(added[i], '#');
  }
}

// What the host gets back is the edited header with the added text at its
// place, in a copy: the host's own text is only read. Removals shorten the
// copy, so what stood behind its old end must not follow the added text;
// the trailing empty lines move up behind the added text.
TEST(SendOptions, TheCopyForTheHostIsTheEditedHeaderAndItsAddedText) {
  const std::string body =
      "From: a\r\nX-Velmoran-Rariduzer-Plugin-Opt: 1\r\nPriority: urgent\r\n"
      "X-Priority: 1\r\nSubject: a long subject that stands behind the removals\r\n";
  const uint32_t flagRows[] = {kUrgent, kPrivate, kUrgent | kImportant,
                               kUrgent | kAddOnlyBit, kPrivate | kAddOnlyBit};
  for (const std::string& header : {body, body + "\r\n", body + "\r\n\n\r"}) {
    SCOPED_TRACE(header);
    for (uint32_t flags : flagRows) {
      SCOPED_TRACE(flags);
      const Edit e = Option(header, flags);
      std::string host = header;
      const HostText copy = HeaderForOption(host.c_str(), flags);
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(std::string(copy.get()), e.whole());
      EXPECT_EQ(host, header);
    }
    const Edit e = Sending(header);
    std::string host = header;
    const HostText copy = HeaderForSending(host.c_str());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy.get()), e.whole());
    EXPECT_EQ(host, header);
  }
}

}  // namespace
