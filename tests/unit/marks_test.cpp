// Status codes and the status overwrite.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mail/mail_file.h"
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
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const std::string status = rows[i].status;
    const std::string& expected = rows[i].after.empty() ? rows[i].file : rows[i].after;
    // On an open file, as the commit writes the mail's own status line.
    std::string path = NewFolder() + "mail.txt";
    WriteBytes(path, rows[i].file);
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const bool wrote = OverwriteStatus(f, status.c_str(), status.size());
    EXPECT_EQ(std::fclose(f), 0);
    std::string after = ReadBytes(path);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(wrote, !rows[i].after.empty());
    EXPECT_EQ(after.size(), rows[i].file.size());
    // On the first bytes in memory, as the commit edits a header it holds.
    std::string text = rows[i].file;
    EXPECT_EQ(OverwriteStatus(text.data(), text.size(), status.c_str(), status.size()),
              !rows[i].after.empty());
    EXPECT_EQ(text, expected);
  }
}

// The status goes only over the mail that is there: a mail gone by the
// commit is not made again.
TEST(StatusOverwrite, AMailThatIsGoneIsNotMade) {
  const std::string folder = NewFolder();
  const std::string path = folder + "mail.txt";
  WriteBytes(path, "X-ALMail-Status: AAAA\r\nA: 1\r\n");
  MailFile mail(path.c_str());
  ASSERT_TRUE(mail.Open());
  ASSERT_TRUE(mail.EditStatus("X-ALMail-Status: AQ", 19));
  mail.Release();
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_EQ(mail.Commit(), CommitResult::kFailed);
  EXPECT_TRUE(List(folder).empty());
}

}  // namespace
