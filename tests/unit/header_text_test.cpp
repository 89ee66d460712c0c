// The header text helpers over exact-size heap copies of their inputs, so
// the sanitizers see any read past a terminator.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/header_text.h"

using namespace vmrn;

namespace {

// The text with its terminator, in a heap block of exactly that size.
std::vector<char> Copy(const std::string& s) {
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back('\0');
  return buf;
}

// Where a returned position lies in `buf`, or -1 for null. The position must
// lie inside the text, its terminator at most.
long OffsetIn(const std::vector<char>& buf, const char* pos) {
  if (pos == nullptr) return -1;
  EXPECT_GE(pos, buf.data());
  EXPECT_LT(pos, buf.data() + buf.size());
  return static_cast<long>(pos - buf.data());
}

// Where a row's expected rest of the text begins, or -1 for "no position".
long ExpectedOffset(const std::string& text, const char* rest) {
  if (rest == nullptr) return -1;
  const std::size_t n = std::strlen(rest);
  EXPECT_LE(n, text.size());
  EXPECT_EQ(text.compare(text.size() - n, n, rest), 0) << "bad row";
  return static_cast<long>(text.size() - n);
}

// A row for the routines that return a position: the input and the part of
// it that the result points at (null for no position).
struct PositionCase {
  const char* text;
  const char* rest;
};

template <typename Fn>
void RunPositionCases(const std::vector<PositionCase>& cases, Fn fn) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    std::vector<char> buf = Copy(cases[i].text);
    EXPECT_EQ(OffsetIn(buf, fn(buf.data())),
              ExpectedOffset(cases[i].text, cases[i].rest));
    EXPECT_EQ(std::string(buf.data()), cases[i].text) << "text was changed";
  }
}

// ---- Blanks ----

TEST(SkipBlanks, StopsAtTheFirstByteThatIsNoSpaceOrTab) {
  RunPositionCases(
      {
          {"", ""},
          {"   ", ""},           // only blanks: the terminator
          {" \t \tx y", "x y"},
          {"x  ", "x  "},
          {"\r\n x", "\r\n x"},  // line ends are not blanks
          {"\v\f x", "\v\f x"},  // nor are other space characters
          {"  \x83\x40", "\x83\x40"},
      },
      [](char* t) { return SkipBlanks(t); });
}

TEST(SkipToBlank, StopsAtTheFirstSpaceOrTabOrTheTerminator) {
  RunPositionCases(
      {
          {"", ""},
          {"abc", ""},  // no blank: the terminator
          {"ab c", " c"},
          {"ab\tc d", "\tc d"},
          {" a", " a"},
          {"a\r\nb", ""},  // line ends are not blanks
          {"a\vb\fc", ""},
          {"\x83\x40 x", " x"},
      },
      [](char* t) { return SkipToBlank(t); });
}

// ---- Trailing whitespace ----

TEST(TrimTrailingWhitespace, CutsOnlyTheRunThatReachesTheEnd) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"Taro Yamada \t\r\n", "Taro Yamada"},
      {"\r\n", ""},
      {" \t \r", ""},
      {"", ""},
      {"plain", "plain"},
      {"  lead", "  lead"},
      {"a \t b", "a \t b"},   // blanks inside stay
      {"a\r\nb\n", "a\r\nb"},  // so do line ends inside
      {"a \r\n b \n", "a \r\n b"},
      {"a\v", "a\v"},  // other space characters are not trailing whitespace
      {"a\f ", "a\f"},
      {"\x83\x41 ", "\x83\x41"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    std::vector<char> buf = Copy(cases[i].text);
    TrimTrailingWhitespace(buf.data());
    EXPECT_EQ(std::string(buf.data()), cases[i].expected);
    // One terminator is written where the run began; no other byte changes.
    std::vector<char> want = Copy(cases[i].text);
    want[std::strlen(cases[i].expected)] = '\0';
    EXPECT_EQ(buf, want);
  }
}

// ---- Address in angle brackets ----

TEST(AddressAfterAngle, StartsAfterTheFirstAngleOnlyWhenBothAnglesOccur) {
  RunPositionCases(
      {
          {"  Taro Yamada <taro@example.jp>", "taro@example.jp>"},
          {" \t taro@example.jp", "taro@example.jp"},
          {"taro@example.jp", "taro@example.jp"},
          {"  <taro@example.jp", "<taro@example.jp"},  // no '>'
          {"  taro@example.jp>", "taro@example.jp>"},  // no '<'
          {" a > b < c", " c"},                        // any order
          {"Taro <a@b> <c@d>", "a@b> <c@d>"},          // the first '<'
          {"\"x<y\" <a@b>", "y\" <a@b>"},              // quotes do not count
          {"<>", ">"},
          {"", ""},
          {" \t ", ""},
          {"\x83\x41 <a@b>", "a@b>"},
      },
      [](char* t) { return AddressAfterAngle(t); });
}

// ---- Case-insensitive search ----

struct SearchCase {
  const char* text;
  const char* pattern;
  const char* rest;  // null: not found
};

TEST(FindNoCase, FindsThePatternWithAsciiLettersFolded) {
  const SearchCase cases[] = {
      // The hit is in the caller's text, whose case is unchanged.
      {"X-PRIORITY: 1\r\n", "Priority:", "PRIORITY: 1\r\n"},
      {"Subject: x\r\nto: A@B\r\n", "TO:", "to: A@B\r\n"},
      {"abcABC", "C", "cABC"},
      {"aab", "ab", "ab"},    // a partial match before the hit
      {"abab", "abac", nullptr},
      {"ab", "abc", nullptr},  // pattern longer than the text
      {"abc", "", "abc"},      // an empty pattern is found at the start
      {"", "", ""},
      {"", "a", nullptr},
      // Only A-Z fold; their neighbours and bytes above 0x7F do not.
      {"Z", "z", "Z"},
      {"a", "A", "a"},
      {"@", "`", nullptr},
      {"[", "{", nullptr},
      {"\xC1", "\xE1", nullptr},
      {"\xE1", "\xC1", nullptr},
      // Double-byte characters get no regard: a trail byte in A-Z folds like
      // a letter and can take part in a match.
      {"\x83\x41", "a", "\x41"},
      {"\x83\x61", "\x83\x41", "\x83\x61"},
      {"x\x83\x42y", "BY", "\x42y"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    std::vector<char> text = Copy(cases[i].text);
    std::vector<char> pattern = Copy(cases[i].pattern);
    EXPECT_EQ(OffsetIn(text, FindNoCase(text.data(), pattern.data())),
              ExpectedOffset(cases[i].text, cases[i].rest));
    EXPECT_EQ(std::string(text.data()), cases[i].text);
  }
}

// The answer of the described way: fold copies of both with the runtime's
// tolower in its default locale, strstr, and map the hit back.
long FoldedCopySearch(const std::string& text, const std::string& pattern) {
  std::string t = text, p = pattern;
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const char* hit = std::strstr(t.c_str(), p.c_str());
  return hit == nullptr ? -1 : static_cast<long>(hit - t.c_str());
}

// Every text up to four bytes and every pattern up to three over an alphabet
// of letters in both cases, a non-letter and a lead byte.
TEST(FindNoCase, AgreesWithSearchingFoldedCopies) {
  const char alphabet[] = {'a', 'A', 'b', '@', '\x83'};
  std::vector<std::string> words = {""};
  for (std::size_t begin = 0, len = 1; len <= 4; ++len) {
    const std::size_t end = words.size();
    for (std::size_t w = begin; w < end; ++w)
      for (char c : alphabet) words.push_back(words[w] + c);
    begin = end;
  }
  for (const std::string& text : words) {
    std::vector<char> t = Copy(text);
    for (const std::string& pattern : words) {
      if (pattern.size() > 3) break;
      std::vector<char> p = Copy(pattern);
      ASSERT_EQ(OffsetIn(t, FindNoCase(t.data(), p.data())),
                FoldedCopySearch(text, pattern))
          << "text \"" << text << "\" pattern \"" << pattern << "\"";
    }
  }
}

// ---- Search over a header block ----

// The name of a field is found anywhere in a header block, not only at the
// start of a line, as the received-mail marks look for their fields.
TEST(FindNoCase, FindsANameAnywhereInAHeaderBlock) {
  const SearchCase cases[] = {
      // Inside a line counts: the only priority field is "X-Priority:".
      {"Subject: a\r\nX-Priority: 1\r\n", "Priority:", "Priority: 1\r\n"},
      {"Subject: a\r\nPRIORITY: 1\r\n", "priority:", "PRIORITY: 1\r\n"},
      {"Subject: a\r\n", "Priority:", nullptr},
      {"Subject: a\r\n Priority: 1\r\n", "Priority:", "Priority: 1\r\n"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    std::vector<char> header = Copy(cases[i].text);
    std::vector<char> name = Copy(cases[i].pattern);
    EXPECT_EQ(OffsetIn(header, FindNoCase(header.data(), name.data())),
              ExpectedOffset(cases[i].text, cases[i].rest));
  }
}

// ---- Read-only forms ----

TEST(ReadOnlyForms, ReturnConstPositionsInTheSameText) {
  static_assert(std::is_same_v<decltype(SkipBlanks(std::declval<const char*>())),
                               const char*>);
  static_assert(std::is_same_v<decltype(SkipToBlank(std::declval<const char*>())),
                               const char*>);
  static_assert(
      std::is_same_v<decltype(AddressAfterAngle(std::declval<const char*>())),
                     const char*>);
  static_assert(std::is_same_v<decltype(FindNoCase(std::declval<const char*>(),
                                                   "")),
                               const char*>);
  static_assert(
      std::is_same_v<decltype(FindFieldOfName(std::declval<const char*>(), "")),
                     const char*>);
  const std::vector<char> buf = Copy("  Taro <TARO@example.jp>");
  const char* text = buf.data();
  EXPECT_EQ(SkipBlanks(text), text + 2);
  EXPECT_EQ(SkipToBlank(text), text);
  EXPECT_EQ(AddressAfterAngle(text), text + 8);
  EXPECT_EQ(FindNoCase(text, "taro@"), text + 8);
  EXPECT_EQ(FindNoCase(text, "TARO <"), text + 2);
  EXPECT_EQ(FindFieldOfName(static_cast<const char*>(nullptr), "x"), nullptr);
}

// ---- Removing fields by their name ----

struct RemoveCase {
  const char* header;
  const char* name;
  const char* expected;
};

void RunRemoveCase(const std::string& header, const char* name,
                   const std::string& expected) {
  std::vector<char> buf = Copy(header);
  const std::vector<char> nameBuf = Copy(name);
  RemoveFieldsOfName(buf.data(), nameBuf.data());
  EXPECT_EQ(std::string(buf.data()), expected);
  if (header == expected) {
    EXPECT_EQ(buf, Copy(header)) << "unchanged text must keep every byte";
  }
}

std::string WithCrLf(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') out += '\r';
    out += *p;
  }
  return out;
}

// Written with LF line ends; each row runs again with CR LF.
const RemoveCase kRemoveCases[] = {
    // The name begins a line only at its second occurrence.
    {"X-Priority: 1\nPriority: urgent\nSubject: a\n", "Priority:",
     "X-Priority: 1\nSubject: a\n"},
    // A name found only inside lines: untouched.
    {"X-Priority: 1\nSubject: Priority: none\n", "Priority:",
     "X-Priority: 1\nSubject: Priority: none\n"},
    {"Subject: a\n", "Priority:", "Subject: a\n"},
    {"", "Priority:", ""},
    {"Pri", "Priority:", "Pri"},
    // The field at the very start, compared without case.
    {"Priority: urgent\nSubject: a\n", "Priority:", "Subject: a\n"},
    {"PRIORITY: urgent\nSubject: a\n", "priority:", "Subject: a\n"},
    // The colon is part of the name.
    {"Top: x\nTo: y\nCc: z\n", "To:", "Top: x\nCc: z\n"},
    // Every field of that name goes.
    {"To: a\nTo: b\n", "To:", ""},
    {"To: a\nCc: c\nTo: b\nSubject: s\n", "To:", "Cc: c\nSubject: s\n"},
    // Continuation lines, begun by a space or a tab, go with the field; the
    // next field stands where the removed one began.
    {"Subject: a\nTo: x,\n y\nCc: z\n", "To:", "Subject: a\nCc: z\n"},
    {"Subject: a\nTo: x,\n\ty\nCc: z\n", "To:", "Subject: a\nCc: z\n"},
    {"To: x,\n y,\n\t z\nCc: z\n", "To:", "Cc: z\n"},
    {"To: x\nCc: y\n z\n", "To:", "Cc: y\n z\n"},
    // The field as the last line, with and without a line end: without one,
    // the text is cut at the field's first byte.
    {"Subject: a\nPriority: urgent\n", "Priority:", "Subject: a\n"},
    {"Subject: a\nPriority: urgent", "Priority:", "Subject: a\n"},
    {"Subject: a\nTo: x,\n y", "To:", "Subject: a\n"},
    {"Priority: urgent", "Priority:", ""},
    {"Subject: a\nPriority:", "Priority:", "Subject: a\n"},
};

TEST(RemoveFieldsOfName, RemovesEveryFieldOfTheNameWithItsFoldedLines) {
  for (std::size_t i = 0; i < std::size(kRemoveCases); ++i) {
    const RemoveCase& c = kRemoveCases[i];
    {
      SCOPED_TRACE("row " + std::to_string(i) + " with LF");
      RunRemoveCase(c.header, c.name, c.expected);
    }
    {
      SCOPED_TRACE("row " + std::to_string(i) + " with CR LF");
      RunRemoveCase(WithCrLf(c.header), c.name, WithCrLf(c.expected));
    }
  }
}

// A field ends at its own line end: CR LF, or one CR or LF. What follows
// is a line of its own, even when it is one more line-end byte; lines are
// found after any line-end byte, or a pair of them.
TEST(RemoveFieldsOfName, AFieldEndsAtItsOwnLineEnd) {
  const RemoveCase cases[] = {
      {"A: 1\r\nB: 2", "A:", "B: 2"},
      {"A: 1\rB: 2", "A:", "B: 2"},
      {"A: 1\nB: 2", "A:", "B: 2"},
      {"A: 1\n\rB: 2", "A:", "\rB: 2"},
      {"A: 1\r\rB: 2", "A:", "\rB: 2"},
      {"A: 1\n\nB: 2", "A:", "\nB: 2"},
      {"A: 1\n\n\nB: 2", "A:", "\n\nB: 2"},
      // Continuation lines after CR LF, LF or CR; an empty line ends the
      // field, and a blank line after it continues nothing.
      {"A: 1\r\n x\n\ty\r z\nB: 2", "A:", "B: 2"},
      {"A: 1\r\n x\n\r\ty\r\r z\n\n w\nB: 2", "A:", "\r\ty\r\r z\n\n w\nB: 2"},
      // The empty line that ends a header stays.
      {"A: 1\r\n\r\nbody\r\n", "A:", "\r\nbody\r\n"},
      {"A: 1\n\nbody\n", "A:", "\nbody\n"},
      // A line end that ends the text ends the field.
      {"B: 2\nA: 1\r\n", "A:", "B: 2\n"},
      // Any line-end byte begins a line for the name.
      {"B: 2\rA: 1\rC: 3", "A:", "B: 2\rC: 3"},
      {"B: 2\n\rA: 1\n\rC: 3", "A:", "B: 2\n\r\rC: 3"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    RunRemoveCase(cases[i].header, cases[i].name, cases[i].expected);
  }
}

TEST(RemoveFieldsOfName, AnEmptyOrNullNameOrHeaderRemovesNothing) {
  RunRemoveCase("A: 1\n x\nB: 2\n", "", "A: 1\n x\nB: 2\n");
  RemoveFieldsOfName(nullptr, "To:");
  std::vector<char> buf = Copy("To: a\n");
  RemoveFieldsOfName(buf.data(), nullptr);
  EXPECT_EQ(buf, Copy("To: a\n"));
}

// ---- Fields by the name they begin with ----

// FindFieldNamed takes a name that ends at the line's first colon (so a
// longer name that ends in it); FindFieldOfName only the field's own name,
// which its line begins with.
TEST(FindFieldNamed, TheNameEndsAtTheFirstColonOfALineThatBeginsAField) {
  struct Row {
    const char* text;
    const char* name;
    long named, ofName;  // where each finds its field; -1: none
  } rows[] = {
      {"Priority: 1\n", "Priority:", 0, 0},
      {"From: a\r\nx-priority: 1\r\n", "Priority:", 9, -1},
      {"From: a\r\nPRIORITY: 1\r\n", "Priority:", 9, 9},
      {"X-MSMail-Priority: High", "Priority:", 0, -1},
      {"X-Priority: 1\nPriority: 2\n", "Priority:", 0, 14},
      {"Subject: Re: Priority: list\n", "Priority:", -1, -1},     // inside a value
      {"Subject: a\n Priority: b\n", "Priority:", -1, -1},       // a continuation line
      {"Subject: a\n\tPriority: b\nPriority: c", "Priority:", 24, 24},
      {"Priority\n: 1\n", "Priority:", -1, -1},                  // the colon on another line
      {"Priority : 1\n", "Priority:", -1, -1},
      {"Priority 1\n", "Priority:", -1, -1},
      {"iority: 1\n", "Priority:", -1, -1},                       // shorter than the name
      {"", "Priority:", -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    std::vector<char> buf = Copy(r.text);
    char* hit = FindFieldNamed(buf.data(), r.name);
    EXPECT_EQ(hit == nullptr ? -1 : hit - buf.data(), r.named);
    hit = FindFieldOfName(buf.data(), r.name);
    EXPECT_EQ(hit == nullptr ? -1 : hit - buf.data(), r.ofName);
  }
  EXPECT_EQ(FindFieldNamed(static_cast<char*>(nullptr), "A:"), nullptr);
  EXPECT_EQ(FindFieldOfName(static_cast<char*>(nullptr), "A:"), nullptr);
  std::vector<char> buf = Copy("A: 1\n");
  EXPECT_EQ(FindFieldOfName(buf.data(), nullptr), nullptr);
  EXPECT_EQ(FindFieldOfName(buf.data(), ""), nullptr);
  // A name holding a line end names no field, so a removal that would
  // join two lines into a new match never starts.
  buf = Copy("a\n\rb\rb\ra");
  EXPECT_EQ(FindFieldOfName(buf.data(), "b\ra"), nullptr);
  RemoveFieldsOfName(buf.data(), "b\ra");
  EXPECT_STREQ(buf.data(), "a\n\rb\rb\ra");
}

TEST(RemoveFieldsNamed, RemovesEveryFieldItNamesWithItsFoldedLines) {
  const char* text =
      "Sensitivity: a\r\n b\r\nFrom: x\nSubject: Sensitivity: c\nX-Sensitivity: e\n"
      "SENSITIVITY: d";
  std::vector<char> buf = Copy(text);
  RemoveFieldsNamed(buf.data(), "Sensitivity:");
  EXPECT_STREQ(buf.data(), "From: x\nSubject: Sensitivity: c\n");
  RemoveFieldsNamed(nullptr, "A:");
  buf = Copy(text);
  RemoveFieldsOfName(buf.data(), "Sensitivity:");
  EXPECT_STREQ(buf.data(), "From: x\nSubject: Sensitivity: c\nX-Sensitivity: e\n");
  RemoveFieldsOfName(nullptr, "A:");
}

// The fields removed by name end at their own line end (CR LF, LF or CR):
// the empty lines after them stay, whatever their line ends.
TEST(RemoveFieldsNamed, LeavesTheEmptyLinesAfterAField) {
  const struct Row {
    const char* text;
    const char* after;
  } rows[] = {
      {"From: a\nX: 1\n\n", "From: a\n\n"},
      {"From: a\nX: 1\n\r\n", "From: a\n\r\n"},
      {"From: a\nX: 1\r\n\r\n", "From: a\n\r\n"},
      {"From: a\nX: 1\r\r", "From: a\n\r"},
      {"X: 1\n\tmore\n\n\n", "\n\n"},
      {"X: 1\n\n b\n", "\n b\n"},  // a blank line after an empty one continues nothing
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    std::vector<char> buf = Copy(r.text);
    RemoveFieldsNamed(buf.data(), "X:");
    EXPECT_STREQ(buf.data(), r.after);
    buf = Copy(r.text);
    RemoveFieldsOfName(buf.data(), "X:");
    EXPECT_STREQ(buf.data(), r.after);
  }
}

// The trailing empty lines: the run of line ends (each CR LF, LF or CR)
// after the last field's own line end.
TEST(TrailingEmptyLines, BeginAfterTheLastFieldsOwnLineEnd) {
  const struct Row {
    const char* header;
    long at;
  } rows[] = {
      {"", 0},
      {"From: a", 7},
      {"From: a\r\n", 9},
      {"From: a\n", 8},
      {"From: a\r", 8},
      {"From: a\r\n\r\n", 9},
      {"From: a\n\n\n", 8},
      {"From: a\r\r\n", 8},     // CR, then CR LF
      {"From: a\n\r\n", 8},     // LF, then CR LF
      {"From: a\r\n \r\n", 12},  // a line of a blank is a continuation line
      {"\r\n", 0},               // no field: all of it is empty lines
      {"\n\n", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.header);
    std::vector<char> buf = Copy(r.header);
    EXPECT_EQ(TrailingEmptyLines(buf.data()) - buf.data(), r.at);
  }
}

// ---- Shift-JIS lead bytes ----

TEST(IsSjisLead, HoldsForBothLeadRangesAndNothingAround) {
  const std::pair<unsigned char, bool> cases[] = {
      {0x00, false}, {0x41, false}, {0x7F, false}, {0x80, false},
      {0x81, true},  {0x9F, true},  {0xA0, false}, {0xDF, false},
      {0xE0, true},  {0xFC, true},  {0xFD, false}, {0xFF, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(IsSjisLead(cases[i].first), cases[i].second);
  }
}

}  // namespace
