// Status codes and the status overwrite.
#include <gtest/gtest.h>

#include <string>

#include "mail/marks.h"
#include "tests/unit/mail_files.h"

using namespace vmrn;
using namespace testing_files;

namespace {

// A plain Base64 encoder (RFC 2045 alphabet), to check the table against.
std::string Base64(const std::string& bytes) {
  static const char* a =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Takes three bytes per round and writes four digits; a last group of one or two bytes leaves
  // its low bits zero and is padded with "=" below.
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast comes first because a plain char of 0x80 or more may be negative, and its sign bits
    // would spill into the other digits.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? a[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? a[v & 63] : '=';
  }
  return out;
}

TEST(StatusCodes, FirstTwoBase64DigitsOfTheIndex) {
  for (unsigned i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // The index is encoded as a single byte and only its two digits are kept, without the padding.
    // For 5, v is 0x050000: the top six bits give 1, "B", and the next six give 16, "Q".
    std::string expected =
        "X-ALMail-Status: " + Base64(std::string(1, static_cast<char>(i))).substr(0, 2);
    EXPECT_EQ(std::string(StatusCodes[i].text), expected);
    // The name, colon and blank take 17 bytes, the two digits bring it to 19.
    EXPECT_EQ(expected.size(), kStatusCodeLength);
  }
  EXPECT_STREQ(StatusCodes[5].text, "X-ALMail-Status: BQ");
  // Three digits here, so this status is one byte longer than a table entry and needs a longer
  // line to overwrite.
  EXPECT_EQ(std::string(kSinglePartStatus), "X-ALMail-Status: AAB");
}

TEST(StatusOverwrite, OnlyOverAStatusLineThatIsThere) {
  struct Row {
    std::string file;
    const char* status;
    std::string after;  // empty: unchanged
  } rows[] = {
      {"X-ALMail-Status: AAAA\r\nA: 1\r\n", "X-ALMail-Status: BQ",
       "X-ALMail-Status: BQAA\r\nA: 1\r\n"},
      {"X-ALMail-Status: AAAA\r\n", kSinglePartStatus,
       "X-ALMail-Status: AABA\r\n"},
      {"X-ALMail-Status: AA\r\n", "X-ALMail-Status: Bw",
       "X-ALMail-Status: Bw\r\n"},                              // exactly two
      {"X-ALMail-Status: AA\r\n", kSinglePartStatus, ""},       // too short
      {"X-ALMail-Status: A\nB\r\n", "X-ALMail-Status: Bw", ""}, // line end
      {"X-ALMail-Status: A", "X-ALMail-Status: Bw", ""},        // file ends
      {"From: a\r\nX-ALMail-Status: AAA\r\n", "X-ALMail-Status: Bw", ""},
      {"x-almail-status: AAA\r\n", "X-ALMail-Status: Bw", ""},  // exact name
      {"", "X-ALMail-Status: Bw", ""},
  };
  // The return value, the bytes and the size are checked together: 1 goes with changed bytes, 0
  // with an untouched file.
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    std::string path = NewFolder() + "mail.txt";
    WriteBytes(path, rows[i].file);
    std::string status = rows[i].status;
    int wrote = OverwriteStatus(path.c_str(), status.c_str(), status.size());
    std::string after = ReadBytes(path);
    EXPECT_EQ(after, rows[i].after.empty() ? rows[i].file : rows[i].after);
    EXPECT_EQ(wrote, rows[i].after.empty() ? 0 : 1);
    // The overwrite happens in place, so even a successful one must neither lengthen nor shorten
    // the mail.
    EXPECT_EQ(after.size(), rows[i].file.size());
  }
}

TEST(StatusOverwrite, MissingFileIsNotMade) {
  std::string folder = NewFolder();
  // 19 is the length of the status text, passed separately from the pointer.
  EXPECT_EQ(OverwriteStatus((folder + "none").c_str(), "X-ALMail-Status: AQ", 19), 0);
  EXPECT_TRUE(List(folder).empty());
}

}  // namespace
