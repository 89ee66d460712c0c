// The address field parser: one table of lines and what they split into.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "address/address_parser.h"

using namespace vmrn;

namespace {

struct Parsed {
  std::string address, name, rest;
  bool more, named;
};

// Parses a copy of the line in an exact-size heap buffer, with output
// buffers pre-filled so that a missing terminator shows.
Parsed Parse(const std::string& line) {
  std::vector<char> in(line.begin(), line.end());
  in.push_back('\0');
  std::vector<char> a(kFieldSize, '#'), n(kFieldSize, '#'), r(kFieldSize, '#');
  const ElementFound found = ParseAddressField(in.data(), a.data(), n.data(), r.data());
  return {a.data(), n.data(), r.data(), found.more, found.named};
}

TEST(ParseAddressField, Lines) {
  const std::string sjisName = "\x8e\x52\x93\x63 \x91\xbe\x98\x59";  // 山田 太郎
  // Double-byte characters whose second byte is a backslash (0x5C).
  const std::string hyou = "\x95\x5c";  // 表
  const std::string so = "\x83\x5c";    // ソ
  struct Row {
    const char* what;
    std::string line;
    Parsed want;
  } rows[] = {
      {"quoted phrase with a comma", "From: \"Yamada, Taro\" <taro@example.jp>\n",
       {"taro@example.jp", "Yamada, Taro", "", 0, 1}},
      {"comment as name", "From: taro@example.jp (Taro Yamada)\n",
       {"taro@example.jp", "Taro Yamada", "", 0, 1}},
      {"two bare addresses", "To: a@example.jp, b@example.jp\n",
       {"a@example.jp", "", " b@example.jp\n", 1, 0}},
      {"angle without phrase", "To: <a@example.jp>\n", {"a@example.jp", "", "", 0, 0}},
      {"punctuation-only phrase", "To: \"--\" <a@example.jp>\n", {"a@example.jp", "--", "", 0, 0}},
      {"Japanese phrase", "From: " + sjisName + " <t@example.jp>\n",
       {"t@example.jp", sjisName, "", 0, 1}},
      {"double-byte with 0x5C trail escapes nothing in the phrase",
       "From: " + hyou + " <t@example.jp>\n", {"t@example.jp", hyou, "", 0, 1}},
      {"nor in the form scan: quoted, it is still a phrase",
       "From: \"" + hyou + "\" <t@example.jp>\n", {"t@example.jp", hyou, "", 0, 1}},
      {"nor right before the bracket", "From: " + hyou + "<a@x>\n", {"a@x", hyou, "", 0, 1}},
      {"nor in a quoted phrase of a list", "To: \"" + so + "\" <b@x>, c@x\n",
       {"b@x", so, " c@x\n", 1, 1}},
      {"a backslash escapes a whole double-byte character",
       "From: \"a\\" + hyou + "\" <t@x>\n", {"t@x", "a" + hyou, "", 0, 1}},
      {"also in a comment", "To: t@x (\\" + so + ")\n", {"t@x", so, "", 0, 1}},
      {"half-width katakana kept", "From: \"A\xb1\xb2" "B\" <t@x>\n", {"t@x", "A\xb1\xb2" "B", "", 0, 1}},
      {"a lone lead byte before the closing quote is dropped, the quote ends",
       "From: \"Taro\x83\" <t@x>\n", {"t@x", "Taro", "", 0, 1}},
      {"a lone lead byte before a blank is dropped", "From: \"A\x83 B\" <t@x>\n",
       {"t@x", "A B", "", 0, 1}},
      {"raw ISO-2022-JP keeps its escapes; its quote and bracket are none",
       "From: \"\x1b$B\"<\x1b(B\" <t@x>\n", {"t@x", "\x1b$B\"<\x1b(B", "", 0, 1}},
      {"an escape outside a run is dropped", "From: \"A\x1b" "B\" <t@x>\n",
       {"t@x", "AB", "", 0, 1}},
      {"blank runs become one space", "From: Taro \t  Yamada <t@x>\n",
       {"t@x", "Taro Yamada", "", 0, 1}},
      {"a quote between blanks ends the run", "From: Taro \" Yamada\" <t@x>\n",
       {"t@x", "Taro  Yamada", "", 0, 1}},
      {"single quotes right inside double quotes go", "From: \"'Taro'\" <t@x>\n",
       {"t@x", "Taro", "", 0, 1}},
      {"single quote inside a word stays", "From: \"O'Neil\" <t@x>\n",
       {"t@x", "O'Neil", "", 0, 1}},
      {"escaped quote is copied, quoting unchanged", "From: \"a\\\"b, c\" <t@x>\n",
       {"t@x", "a\"b, c", "", 0, 1}},
      {"angle + comment: the comment is the rest",
       "From: Taro <t@x> (sales)\n", {"t@x", "Taro", " (sales)\n", 1, 1}},
      {"continuation line keeps a colon in the address", "\tuser:x@example.jp\n",
       {"user:x@example.jp", "", "", 0, 0}},
      {"neither form: plain from the quote",
       "To: \"Taro\" taro@x\n", {"\"Taro\"", "", " taro@x\n", 1, 0}},
      {"rest of a list fed back", " b@example.jp, <c@example.jp>\n",
       {"b@example.jp", "", " <c@example.jp>\n", 1, 0}},
      {"control and single 8-bit bytes left out of the address", "To: a\x01\xa0@x\n",
       {"a@x", "", "", 0, 0}},
      {"a double-byte character left out whole (81 40 holds no @)",
       "To: \x81\x40" "a" + so + "@x\n", {"a@x", "", "", 0, 0}},
      {"empty line", "To:\n", {"", "", "", 0, 0}},
      {"no colon, not a continuation", "garbage\n", {"", "", "", 0, 0}},
      {"empty comment", "To: a@x ()\n", {"a@x", "", "", 0, 0}},
      {"unclosed comment", "To: a@x (Taro\n", {"a@x", "Taro", "", 0, 1}},
      {"unclosed angle", "To: Taro <a@x\n", {"a@x", "Taro", "", 0, 1}},
      {"trailing comma", "To: <a@x>,\n", {"a@x", "", "", 0, 0}},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + rows[i].what);
    Parsed got = Parse(rows[i].line);
    EXPECT_EQ(got.address, rows[i].want.address);
    EXPECT_EQ(got.name, rows[i].want.name);
    EXPECT_EQ(got.rest, rows[i].want.rest);
    EXPECT_EQ(got.more, rows[i].want.more);
    EXPECT_EQ(got.named, rows[i].want.named);
  }
}

// What the reading of the element's name left out of it, with the name.
TEST(ParseAddressField, ReportsWhatTheNameLostOnReading) {
  struct Row {
    const char* what;
    std::string line, name;
    NameBytes bytes;
  } rows[] = {
      {"a quoted name", "To: \"Ta\\\"ro\" <t@x>\n", "Ta\"ro", NameBytes::kWhole},
      {"blank runs and quotes are syntax", "To: Taro \t \"Y\" <t@x>\n", "Taro Y",
       NameBytes::kWhole},
      {"a lone lead byte before the closing quote", "To: \"Taro\x83\" <t@x>\n", "Taro",
       NameBytes::kWhole},
      {"a lone lead byte last before the bracket", "To: Taro\x83 <t@x>\n", "Taro",
       NameBytes::kWhole},
      {"a lone lead byte at the end of a comment", "To: t@x (Taro\x83)\n", "Taro",
       NameBytes::kWhole},
      {"no name", "To: <t@x>\n", "", NameBytes::kWhole},
      {"raw ISO-2022-JP", "To: \"\x1b$(D;3\x1b(B\" <t@x>\n", "\x1b$(D;3\x1b(B",
       NameBytes::kWhole},
      {"a lone lead byte inside", "To: \"Ta\x83 ro\" <t@x>\n", "Ta ro",
       NameBytes::kLeftOut},
      {"a lone lead byte before more of the name", "To: \"Taro\x83\" Jr <t@x>\n",
       "Taro Jr", NameBytes::kLeftOut},
      {"one lone lead byte inside, one at the end", "To: \"A\x83 B\x83\" <t@x>\n", "A B",
       NameBytes::kLeftOut},
      {"an escape outside a run", "To: \"A\x1b" "B\" <t@x>\n", "AB", NameBytes::kLeftOut},
      {"0x80, 0xA0 and 0xFD-0xFF", "To: \"a\x80\xa0\xfd\xff\" <t@x>\n", "a",
       NameBytes::kLeftOut},
      {"in a comment", "To: t@x (a\x01" "b)\n", "ab", NameBytes::kLeftOut},
      {"a lone lead byte after a backslash", "To: \"a\\\x83 b\" <t@x>\n", "a b",
       NameBytes::kLeftOut},
      {"a quoted pair of 0xFF is read", "To: \"\\\xff\" <t@x>\n", "\xff",
       NameBytes::kWhole},
      {"UTF-8 losing an A0", "To: \"\xe5\x8a\xa0\xe8\x97\xa4\" <t@x>\n",
       "\xe5\x8a\xe8\x97\xa4", NameBytes::kUtf8},
      {"UTF-8 losing only its last byte", "To: \"\xe3\x81\x82\" <t@x>\n", "\xe3\x81",
       NameBytes::kUtf8},
      {"UTF-8 in a comment", "To: t@x (\xe3\x81\x82)\n", "\xe3\x81", NameBytes::kUtf8},
      {"UTF-8 that reads as whole Shift-JIS", "To: \xd5\xb7 <t@x>\n", "\xd5\xb7",
       NameBytes::kWhole},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<char> in(r.line.begin(), r.line.end());
    in.push_back('\0');
    char a[kFieldSize], n[kFieldSize], rest[kFieldSize];
    const ElementFound found = ParseAddressField(in.data(), a, n, rest);
    EXPECT_EQ(std::string(n), r.name);
    EXPECT_EQ(found.nameBytes, r.bytes);
  }
}

// A list read as its reader reads it, the rest fed back as the next line
// until the list ends: each answer is its own element's, nothing of the
// element before (its name, what its name lost, its rest) carries over.
TEST(ParseAddressField, AListReadElementByElement) {
  struct Element {
    std::string address, name;
    bool named, more;
    NameBytes bytes;
  };
  const std::vector<Element> want = {
      {"a@x", "A, B", true, true, NameBytes::kWhole},
      {"b@x", "Be", true, true, NameBytes::kLeftOut},
      {"c@x", "", false, true, NameBytes::kWhole},
      {"d@x", "--", false, false, NameBytes::kWhole},
  };
  std::string line = "To: \"A, B\" <a@x>, b@x (B\x01" "e), <c@x>, \"--\" <d@x>\n";
  std::vector<Element> got;
  for (int round = 0; round < 8; ++round) {
    std::vector<char> in(line.begin(), line.end());
    in.push_back('\0');
    std::vector<char> a(kFieldSize, '#'), n(kFieldSize, '#'), r(kFieldSize, '#');
    const ElementFound found = ParseAddressField(in.data(), a.data(), n.data(), r.data());
    got.push_back({a.data(), n.data(), found.named, found.more, found.nameBytes});
    if (!found.more) {
      EXPECT_STREQ(r.data(), "");
      break;
    }
    line = r.data();
  }
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].address, want[i].address);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].named, want[i].named);
    EXPECT_EQ(got[i].more, want[i].more);
    EXPECT_EQ(got[i].bytes, want[i].bytes);
  }
}

TEST(ParseAddressField, LongestLinesFitTheirBuffers) {
  // A line of 4095 bytes: the rest adds one space to a part of it.
  for (const std::string& body :
       {std::string(4090, 'a'), "a@x," + std::string(4086, 'b'),
        "\"" + std::string(4088, 'n') + "\" <"}) {
    std::string line = "To: " + body;
    // Caps the line at 4094 bytes plus the newline. The first two bodies reach exactly 4 + 4090 =
    // 4094; the third makes 4096 and loses its last two bytes.
    line = line.substr(0, 4094) + "\n";
    Parsed got = Parse(line);
    // Strictly less, because size() leaves out the terminator, which needs a byte of the buffer
    // too.
    EXPECT_LT(got.address.size(), kFieldSize);
    EXPECT_LT(got.name.size(), kFieldSize);
    EXPECT_LT(got.rest.size(), kFieldSize);
  }
}

TEST(CopyPhrase, StopsAndReturnsWhereParsingGoesOn) {
  char out[kFieldSize];
  const char* s = "a \"<b>\" c<d";
  // With 0 as the third argument the copy ends at a '<' outside quotes. The quoted "<b>" is
  // therefore copied without its quotes, and the returned pointer is just past the '<' before d.
  const char* next = CopyPhrase(s, out, 0);
  EXPECT_STREQ(out, "a <b> c");
  EXPECT_STREQ(next, "d");
  // With 1 the copy ends at ')' instead, again returning the position after it.
  next = CopyPhrase("x) y", out, 1);
  EXPECT_STREQ(out, "x");
  EXPECT_STREQ(next, " y");
  // A lead byte at the very end is lone and goes; a lone backslash goes.
  next = CopyPhrase("ab\\", out, 1);
  EXPECT_STREQ(out, "ab");
  // Input that runs out before the stop character returns a pointer to the terminator, not past
  // it.
  EXPECT_EQ(*next, '\0');
  next = CopyPhrase("a\x8e", out, 1);
  EXPECT_STREQ(out, "a");
  // Taking the terminator as the second byte of the pair would move the pointer beyond the string.
  EXPECT_EQ(*next, '\0');
  // Also right after a backslash.
  next = CopyPhrase("a\\\x8e", out, 1);
  EXPECT_STREQ(out, "a");
  EXPECT_EQ(*next, '\0');
}

TEST(CopyPhrase, BoundedByItsDestination) {
  // Twice the limit passed below, so that a write past the limit lands where the test can see it.
  std::vector<char> out(16, '#');
  CopyPhrase("0123456789abcdefghij", out.data(), 1, 8);
  // The limit of 8 counts the terminator: seven characters fit, with the NUL at index 7.
  EXPECT_STREQ(out.data(), "0123456");
  for (size_t i = 8; i < out.size(); ++i) EXPECT_EQ(out[i], '#');
}

}  // namespace
