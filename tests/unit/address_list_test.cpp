// The addresses a field lists, read as a standard reader reads them; and
// which addresses go between angle brackets as they are.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "address/address_list.h"

using namespace vmrn;

namespace {

// The addresses joined by "|", then "." at the end of the list or "!"
// where it could not be followed.
std::string Read(const std::string& field) {
  // An exact-size copy with no terminator: an over-read shows.
  std::vector<char> bytes(field.begin(), field.end());
  ListedAddresses listed(bytes.data(), bytes.size());
  std::string got;
  char out[64];
  for (;;) {
    std::memset(out, '#', sizeof out);
    switch (listed.Next(out, sizeof out)) {
      case ListStep::kAddress:
        got += std::string(out) + "|";
        continue;
      case ListStep::kEnd:
        return got + ".";
      case ListStep::kBroken:
        return got + "!";
    }
  }
}

TEST(ListedAddresses, ElementsAsAReaderSplitsThem) {
  const std::string so = "\x83\x5c";  // ソ: its second byte is a backslash
  struct Row {
    const char* what;
    std::string field, want;
  } rows[] = {
      {"bare addresses", "To: a@x, b@y\n", "a@x|b@y|."},
      {"names, comments and quoted commas", "To: \"Y, T\" <t@x> (c), u@y (U, V)\n",
       "t@x|u@y|."},
      {"folded", "To: a@x,\n \"B\"\n <b@y>\n", "a@x|b@y|."},
      {"empty elements are none", "To: , a@x,, (c) ,\n", "a@x|."},
      {"no address at all", "To:  ,\n", "."},
      {"a name before a comment and an angle address", "Cc: Taro (Sales) <t@x>\n", "t@x|."},
      {"a bare element keeps its blanks inside", "To: a@x b@y\n", "a@x b@y|."},
      {"a quoted local part as it stands", "To: <\"j d\"@x>\n", "\"j d\"@x|."},
      {"empty angle brackets", "To: <>\n", "|."},
      {"a double-byte name ending in 0x5C closes its quotes",
       "To: \"" + so + "\" <s@x>\n", "s@x|."},
      {"nested comments", "To: a@x (b (c) d)\n", "a@x|."},
      {"a group", "To: team: a@x;\n", "!"},
      {"a semicolon", "To: a@x; b@y\n", "!"},
      {"an unended quoted string", "To: \"a <a@x>\n", "!"},
      {"an unended comment", "To: a@x (b\n", "!"},
      {"an unended angle address", "To: <a@x\n", "!"},
      {"two angle addresses", "To: <a@x> <b@y>\n", "!"},
      {"text after the angle address", "To: <a@x> b\n", "!"},
      {"a NUL byte", std::string("To: a@x\0b\n", 10), "!"},
      {"no field name", "a@x\n", "."},
      // What the field holds of an element, its blanks and line break
      // included, must fit.
      {"an address too long for the buffer", "To: " + std::string(63, 'a') + "\n", "!"},
      {"a name longer than the buffer before the angle address",
       "To: " + std::string(100, 'n') + " <a@x>\n", "a@x|."},
      {"the longest that fits", "To: " + std::string(63, 'a'),
       std::string(63, 'a') + "|."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Read(r.field), r.want);
  }
}

// Per element: "n" when its name reads as the rewriting reads it, "O"
// when a reader may read it otherwise; "!" where the list breaks.
std::string Names(const std::string& field) {
  std::vector<char> bytes(field.begin(), field.end());
  ListedAddresses listed(bytes.data(), bytes.size());
  std::string got;
  char out[64];
  for (;;) {
    switch (listed.Next(out, sizeof out)) {
      case ListStep::kAddress:
        got += listed.nameReadOtherwise() ? "O" : "n";
        continue;
      case ListStep::kEnd:
        return got;
      case ListStep::kBroken:
        return got + "!";
    }
  }
}

TEST(ListedAddresses, NamesAReaderMayReadOtherwise) {
  struct Row {
    const char* what;
    std::string field, want;
  } rows[] = {
      {"names in quotes and words", "To: \"T, Y\" <t@x>, Taro Y <u@y>, v@z\n", "nnn"},
      {"a comment after a bare address is its name", "To: a@x (A), b@y(B) ,c@z\n", "nnn"},
      {"a comment after a quoted name", "To: a@x, \"Taro\" (Sales) <t@x>\n", "nO"},
      {"a comment right before the bracket", "To: \"Taro\"(c)<a@x>\n", "O"},
      {"a comment after the angle address", "To: <a@x> (c), b@y\n", "On"},
      {"a comment inside the brackets", "To: <a@x (c)>\n", "O"},
      {"a comment before a bare address", "To: (c) a@x\n", "O"},
      {"two comments after a bare address", "To: a@x (c) (d)\n", "O"},
      {"text after the comment", "To: a@x (c) d\n", "O"},
      {"a comment in quotes is none", "To: \"a (c)\" <a@x>\n", "n"},
      {"an encoded word of a phrase", "To: =?UTF-8?B?5bGx55Sw?= <t@x>, u@y\n", "nn"},
      {"quoted text between =? and ?= is a quoted string",
       "To: \"=?UTF-8?Q?Yamada,_Taro?=\" <t@x>\n", "n"},
      {"unquoted, split at its comma", "To: =?UTF-8?Q?Yamada,_Taro?= <t@x>\n", "On"},
      {"unquoted, with a quote", "To: =?UTF-8?Q?a\"b?= <t@x>\n", "!"},
      {"unquoted, with an @", "To: =?UTF-8?Q?a@b?= <t@x>\n", "O"},
      {"unquoted, not of a phrase's form", "To: =?UTF-8?Q?J._Smith?= <t@x>\n", "O"},
      {"unquoted, across the list", "To: =?a?B?b <c@x>, d?= <e@y>\n", "On"},
      {"in a comment it is the comment's", "To: a@x (=?a?Q?b,c?=)\n", "n"},
      {"the bracket of a katakana escape is none",
       "To: \x1b(I6\x1b(B <a@x>\n", "n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Names(r.field), r.want);
  }
}

TEST(IsWholeAddress, PrintableAsciiWithoutSpecials) {
  for (const char* whole : {"a@x.example", "a+b@[10.0.0.1]", "@route:a@x", "x"})
    EXPECT_TRUE(IsWholeAddress(whole)) << whole;
  for (const char* broken : {"", "a b@x", "\"a\"@x", "a\\b@x", "a(b)@x", "a<b", "a>b",
                             "a,b", "a;b", "t\x83" "Aro@x", "a\x7f", "a\tb"})
    EXPECT_FALSE(IsWholeAddress(broken)) << broken;
}

}  // namespace
