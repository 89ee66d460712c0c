// The character walk over header text (Shift-JIS pairs, runs of raw
// ISO-2022-JP), what names leave out, the UTF-8 test, and encoded words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/characters.h"
#include "text/encoded_word.h"

using namespace vmrn;

namespace {

// The text walked, each character written as its length and kind: "1"
// single, "2" double-byte, "L" lone lead, "J<n>" part of a run.
std::string Walk(const std::string& text) {
  std::vector<char> bytes(text.begin(), text.end());
  bytes.push_back('\0');
  CharWalk walk;
  std::string got;
  for (const char* p = bytes.data(); *p != '\0';) {
    const TextChar ch = walk.Next(p);
    switch (ch.kind) {
      case CharKind::kSingle: got += "1"; break;
      case CharKind::kDoubleByte: got += "2"; break;
      case CharKind::kLoneLead: got += "L"; break;
      case CharKind::kJis: got += "J" + std::to_string(ch.length); break;
    }
    got += ' ';
    p += ch.length;
  }
  return got;
}

TEST(CharWalk, RunsOfIso2022JpFromEachOpeningEscape) {
  struct Row {
    const char* what;
    std::string text, want;
  } rows[] = {
      {"JIS X 0208, ESC $ B", "\x1b$B;3\x1b(B\"", "J3 J1 J1 J3 1 "},
      {"the older JIS X 0208, ESC $ @", "\x1b$@;3\x1b(J\"", "J3 J1 J1 J3 1 "},
      {"JIS X 0201 katakana, ESC ( I", "\x1b(I6\"\x1b(B\"", "J3 J1 J1 J3 1 "},
      {"JIS X 0212, ESC $ ( D", "\x1b$(D;3\x1b(B\"", "J4 J1 J1 J3 1 "},
      {"an opening escape inside a run is one of its characters",
       "\x1b$B!\x1b(I6\x1b$(D\x1b(B", "J3 J1 J3 J1 J4 J3 "},
      {"a line end ends a run", "\x1b(I6\n\"", "J3 J1 1 1 "},
      {"an escape that opens nothing is a single byte", "\x1b(B\x1b$(E", "1 1 1 1 1 1 1 "},
      {"an escape cut short by the terminator", "\x1b$(", "1 1 1 "},
      {"Shift-JIS pairs and a lone lead byte", "\x95\x5c\x83\"", "2 L 1 "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Walk(r.text), r.want);
  }
}

TEST(IsLeftOutOfNames, ControlAndNoCharacterBytesOutsideARun) {
  struct Row {
    std::string text;  // the walk's first character is the one asked
    bool leftOut;
  } rows[] = {
      {"\x01", true},  {"\x1b", true},  {"\r", true},     {"\x80", true},
      {"\xa0", true},  {"\xfd", true},  {"\xff", true},   {"\x83\"", true},
      {" ", false},    {"\t", false},   {"a", false},     {"\xa1", false},
      {"\xdf", false}, {"\x95\x5c", false}, {"\x1b(I", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.text));
    CharWalk walk;
    EXPECT_EQ(IsLeftOutOfNames(r.text.c_str(), walk.Next(r.text.c_str())), r.leftOut);
  }
  // Inside a run every byte is kept, a control byte too.
  CharWalk walk;
  const char* run = "\x1b$B\x01";
  walk.Next(run);
  EXPECT_FALSE(IsLeftOutOfNames(run + 3, walk.Next(run + 3)));
}

TEST(IsUtf8WithMultiByte, ValidFormsWithOneMultiByteSequenceAtLeast) {
  for (const std::string& yes :
       {std::string("\xe5\x8a\xa0\xe8\x97\xa4"), std::string("a \xc3\xa9"),
        std::string("\xd5\xb7"), std::string("\xf0\x9f\x98\x80"),
        std::string("\xf4\x8f\xbf\xbf"), std::string("\xed\x9f\xbf")})
    EXPECT_TRUE(IsUtf8WithMultiByte(yes.data(), yes.size())) << testing::PrintToString(yes);
  for (const std::string& no :
       {std::string("Taro"), std::string(""), std::string("Taro\x83"),
        std::string("\xe3\x81"),                 // cut short
        std::string("\xc0\xaf"),                 // overlong
        std::string("\xe0\x9f\xbf"),             // overlong
        std::string("\xed\xa0\x80"),             // a surrogate
        std::string("\xf4\x90\x80\x80"),         // past U+10FFFF
        std::string("\x8e\x52\x93\x63"),         // Shift-JIS 山田
        std::string("\xe3\x81\x82\xff")})
    EXPECT_FALSE(IsUtf8WithMultiByte(no.data(), no.size())) << testing::PrintToString(no);
  // Only the n bytes count.
  EXPECT_FALSE(IsUtf8WithMultiByte("\xe3\x81\x82", 2));
}

TEST(IsEncodedWord, OnlyTheFormAPhraseHolds) {
  struct Row {
    const char* word;
    bool encoded;
  } rows[] = {
      {"=?ISO-2022-JP?B?GyRCOzNFRBsoQg==?=", true},
      {"=?UTF-8?B?5bGx55Sw?=", true},
      {"=?utf-8?b?YQ=?=", true},
      {"=?UTF-8?Q?Yamada_Taro?=", true},
      {"=?iso-8859-1?q?Andr=E9!*+-/_?=", true},
      {"=?UTF-8*ja?Q?a?=", true},
      {"=?UTF-8?Q?Yamada,_Taro?=", false},  // a comma
      {"=?UTF-8?Q?a\"b?=", false},          // a quote
      {"=?UTF-8?Q?J._Smith?=", false},      // a dot
      {"=?UTF-8?Q?a=E?=", false},           // "=" and one hex digit
      {"=?UTF-8?Q?a=XY?=", false},          // not hex
      {"=?UTF-8?B?5bG=x?=", false},         // padding inside
      {"=?UTF-8?B?YQ===?=", false},         // three padding bytes
      {"=?UTF-8?B?====?=", false},          // padding only
      {"=?UTF-8?B?a-b?=", false},           // not base64
      {"=?UTF-8?X?abc?=", false},           // no such encoding
      {"=?" "?B?YQ==?=", false},             // no charset
      {"=?a.b?Q?x?=", false},               // a charset that is no token
      {"=?UTF-8?Q?" "?=", false},            // no text
      {"=?UTF-8?Q?a b?=", false},           // a blank
      {"=?UTF-8?Q?a?", false},              // no end
      {"UTF-8?Q?a?=", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.word);
    EXPECT_EQ(IsEncodedWord(r.word, std::strlen(r.word)), r.encoded);
  }
}

TEST(EncodedWordLook, RunsToTheFirstEndAfterTheEncoding) {
  struct Row {
    std::string text;
    std::size_t look;
    bool unended;
  } rows[] = {
      {"=?UTF-8?Q?Yamada,_Taro?= <t@x>", 24, false},
      {"=?UTF-8?Q?=3D?= x", 15, false},  // "?=" of "?Q?=" is no end
      {"=?a?B?b <c@x>, d?= e", 18, false},
      {"=?a?Q?b\n c?=", 12, false},
      {"=?UTF-8?Q?no end <t@x>", 0, true},
      {"=?UTF-8?Q?", 0, true},
      {"=?UTF-8?X?abc?=", 0, false},
      {"=?UTF-8?Q", 0, false},
      {"x=?a?Q?b?=", 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.text));
    // An exact-size copy: the look reads nothing past its end.
    std::vector<char> bytes(r.text.begin(), r.text.end());
    bool unended = true;
    EXPECT_EQ(EncodedWordLook(bytes.data(), bytes.data() + bytes.size(), &unended), r.look);
    EXPECT_EQ(unended, r.unended);
  }
}

}  // namespace
