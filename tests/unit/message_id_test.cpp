// Message-ID repair over whole mail files: bytes in, bytes out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "filters/message_id.h"
#include "tests/unit/mail_files.h"
#include "tests/support/run_alone.h"

using namespace vmrn;
using namespace testing_files;

namespace {

const std::string S = "X-ALMail-Status: AAA\r\n";
const std::string M = "X-Velmoran-Rariduzer-Plugin: Message-Id\r\n";
// Begins with the empty line that ends the header, so S + fields + B is a whole mail. The blank
// inside "<x y>" would be taken out if the repair ran on into the body.
const std::string B = "\r\nbody: <x y>\r\n";  // the body is never touched

struct Row {
  const char* what;
  // Because empty stands for "unchanged", a row cannot expect an empty file as its result.
  std::string in, out;  // out empty: the mail stays as it was
};

// Each row once, and then again over its own result: a repaired field
// needs no more repair, so the second run leaves the mail as it is.
void RunRows(const Row* rows, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + rows[i].what);
    const std::string& out = rows[i].out.empty() ? rows[i].in : rows[i].out;
    std::string path = NewFolder() + "mail.txt";
    WriteBytes(path, rows[i].in);
    RunAlone(RepairMessageId, path.c_str());
    EXPECT_EQ(ReadBytes(path), out);
    EXPECT_EQ(List(path.substr(0, path.size() - 8)).size(), 1u);
    RunAlone(RepairMessageId, path.c_str());
    EXPECT_EQ(ReadBytes(path), out) << "changed again by a second run";
  }
}

TEST(MessageId, RepairsAndJoins) {
  const Row rows[] = {
      {"with @: unchanged", S + "Message-ID: <abc@host>\r\n" + B, ""},
      {"no @: quoted at MHS", S + "Message-ID: <abc>\r\nA: 1\r\n" + B,
       S + "Message-ID: <\"abc\"@MHS>\r\nA: 1\r\n" + M + B},
      {"folded after @", S + "Message-Id: <abc@\r\n host.example>\r\n" + B,
       S + "Message-Id: <abc@host.example>\r\n" + M + B},
      {"blanks inside, no @",
       S + "MESSAGE-ID: < a b\t>\r\n" + B,
       S + "MESSAGE-ID: <\"ab\"@MHS>\r\n" + M + B},
      {"@ only in a trailing comment counts",
       S + "Message-ID: <abc> (sent by x@y)\r\n" + B, ""},
      {"a comment after > stays behind the repaired identifier",
       S + "Message-ID: <abc> (comment)\r\n" + B,
       S + "Message-ID: <\"abc\"@MHS> (comment)\r\n" + M + B},
      {"existing marker: a second marker line",
       S + "X-Velmoran-Rariduzer-Plugin: RTF\r\nMessage-ID: <abc>\r\n" + B,
       S + "X-Velmoran-Rariduzer-Plugin: RTF\r\nMessage-ID: <\"abc\"@MHS>\r\n" + M + B},
      {"two fields, each repaired in its place",
       S + "Message-ID: <a>\r\nB: 1\r\nMessage-ID: <b@c\r\n d>\r\n" + B,
       S + "Message-ID: <\"a\"@MHS>\r\nB: 1\r\nMessage-ID: <b@cd>\r\n" + M + B},
      {"other name is left alone", S + "X-Message-ID: <abc>\r\n" + B, ""},
      {"References with ids untouched",
       S + "References: <abc>\r\nIn-Reply-To: <x>\r\n" + B, ""},
      {"unclosed < without @ ends in one line feed",
       S + "Message-ID: <abc\r\n def\r\nA: 1\r\n" + B,
       S + "Message-ID: <\"abcdef\"@MHS>\r\nA: 1\r\n" + M + B},
      {"only the identifier right after the name is repaired",
       S + "Message-ID:<a b@x> <c>\r\n" + B,
       S + "Message-ID:<ab@x> <c>\r\n" + M + B},
      {"a repaired field with a second identifier is left alone",
       S + "Message-ID:<ab@x> <c>\r\n" + B, ""},
      {"a reference on a continuation line stays",
       S + "Message-ID:<a\r\n b@x.example>\r\n <ref>\r\n" + B,
       S + "Message-ID:<ab@x.example>\r\n <ref>\r\n" + M + B},
      {"folded after the name",
       S + "Message-ID:\r\n <a b>\r\n" + B,
       S + "Message-ID:\r\n <\"ab\"@MHS>\r\n" + M + B},
      {"quotes and backslashes of the identifier become quoted pairs",
       S + "Message-ID: <a\"b\\c\"\">\r\n" + B,
       S + "Message-ID: <\"a\\\"b\\\\c\\\"\\\"\"@MHS>\r\n" + M + B},
      {"a quote in an identifier with @ stays as it is",
       S + "Message-ID: <\"a b\"@x>\r\n" + B,
       S + "Message-ID: <\"ab\"@x>\r\n" + M + B},
      {"bare LF mail, rewritten with CR LF",
       "X-ALMail-Status: AAA\nMessage-ID: <abc>\n\nbody\n",
       S + "Message-ID: <\"abc\"@MHS>\r\n" + M + "\r\nbody\r\n"},
  };
  RunRows(rows, std::size(rows));
}

// The identifier runs from the value's "<" to its ">"; whatever follows it
// in the field, continuation lines and their line ends included, is the
// mail's own and stays byte for byte.
TEST(MessageId, TheRestOfTheFieldStays) {
  const Row rows[] = {
      {"a second identifier", S + "Message-ID: <abc> <def>\r\n" + B,
       S + "Message-ID: <\"abc\"@MHS> <def>\r\n" + M + B},
      {"blanks go inside the brackets only",
       S + "Message-ID: < a b > \t(c d) <e f>\r\n" + B,
       S + "Message-ID: <\"ab\"@MHS> \t(c d) <e f>\r\n" + M + B},
      {"continuation lines after the identifier",
       S + "Message-ID: <a>\r\n (comment)\r\n\t<b>\r\nA: 1\r\n" + B,
       S + "Message-ID: <\"a\"@MHS>\r\n (comment)\r\n\t<b>\r\nA: 1\r\n" + M + B},
      {"an identifier folded inside its brackets, a comment after",
       S + "Message-ID: <a\r\n b> (c)\r\n" + B,
       S + "Message-ID: <\"ab\"@MHS> (c)\r\n" + M + B},
      {"a lone CR in the rest is kept",
       S + "Message-ID: <a> x\ry\r\n" + B,
       S + "Message-ID: <\"a\"@MHS> x\ry\r\n" + M + B},
      {"a quote of the identifier is a quoted pair, one after it is not",
       S + "Message-ID: <a\"b> \"c\"\r\n" + B,
       S + "Message-ID: <\"a\\\"b\"@MHS> \"c\"\r\n" + M + B},
      {"an \"@\" in the rest still counts", S + "Message-ID: <abc> <d@e>\r\n" + B, ""},
      {"the header ends with the file inside the rest: the field ends in a line feed",
       S + "Message-ID: <abc> (c)", S + "Message-ID: <\"abc\"@MHS> (c)\r\n" + M},
  };
  RunRows(rows, std::size(rows));
}

// The cases a literal reading leaves open, each with its chosen answer.
TEST(MessageId, DamagedFields) {
  const Row rows[] = {
      {"empty value", S + "Message-ID:\r\n" + B, ""},
      {"only blanks", S + "Message-ID:   \r\n" + B, ""},
      {"no blank after the colon: repaired like any other",
       S + "Message-ID:<abc>\r\n" + B,
       S + "Message-ID:<\"abc\"@MHS>\r\n" + M + B},
      {"no blank after the colon, blank inside",
       S + "Message-ID:<a b@c>\r\n" + B,
       S + "Message-ID:<ab@c>\r\n" + M + B},
      {"value not beginning with <: left as it is",
       S + "Message-ID: abc\r\n" + B, ""},
      {"value not beginning with <, with blanks inside <>",
       S + "Message-ID: x <a b>\r\n" + B, ""},
      {"unclosed < with @: one field, one line feed",
       S + "Message-ID: <abc@\r\n host\r\nA: 1\r\n" + B,
       S + "Message-ID: <abc@host\r\nA: 1\r\n" + M + B},
      {"unclosed < with @ and nothing inside to take out: unchanged",
       S + "Message-ID: <abc@host\r\nA: 1\r\n" + B, ""},
      {"a second \"<\" inside the brackets, blanks between: all one identifier",
       S + "Message-ID:<a  <b>\r\n" + B,
       S + "Message-ID:<\"a<b\"@MHS>\r\n" + M + B},
      {"an unclosed \"<\" after the identifier stays with the rest of the field",
       S + "Message-ID:<x>y <12\r\n 34\r\nA: 1\r\n" + B,
       S + "Message-ID:<\"x\"@MHS>y <12\r\n 34\r\nA: 1\r\n" + M + B},
      {"a value not beginning with <, no blank after the colon",
       S + "Message-ID:x <a b>\r\n" + B, ""},
      {"header ends with the file while gathering",
       S + "Message-ID: <abc>", S + "Message-ID: <\"abc\"@MHS>\r\n" + M},
      {"header ends with the file on a line without line end: the marker gets its own line",
       S + "Message-ID: <abc>\r\nX: y", S + "Message-ID: <\"abc\"@MHS>\r\nX: y\r\n" + M},
      {"header ends with the file in an over-long line after the field: the field gets its own line",
       S + "Message-ID: <abc>\r\n" + std::string(5000, 'x'),
       S + std::string(5000, 'x') + "\r\nMessage-ID: <\"abc\"@MHS>\r\n" + M},
      {"header ends with the file, folded, nothing to repair",
       S + "Message-ID: <abc@x>\r\n", ""},
  };
  RunRows(rows, std::size(rows));
}

TEST(MessageId, FieldsAtTheBufferLimitPassThroughWhole) {
  // A field that fills 4095 bytes with its lines: the first line, then a
  // continuation that makes it one byte too long to gather.
  std::string first = "Message-ID: <abc\r\n";  // 17 bytes in memory
  std::string fill = " " + std::string(4095 - 17 - 2, 'x') + "\r\n";  // to 4095
  std::string over = " y\r\n";
  {
    SCOPED_TRACE("gathered whole at 4095 bytes and repaired");
    std::string path = NewFolder() + "mail.txt";
    WriteBytes(path, S + first + fill + B);
    RunAlone(RepairMessageId, path.c_str());
    std::string out = ReadBytes(path);
    // Without "@" the repair would grow past the buffer: left as it was.
    EXPECT_EQ(out, S + first + fill + B);
  }
  {
    SCOPED_TRACE("one more continuation line: the field goes through as is");
    std::string path = NewFolder() + "mail.txt";
    WriteBytes(path, S + first + fill + over + "A: 1\r\n" + B);
    RunAlone(RepairMessageId, path.c_str());
    EXPECT_EQ(ReadBytes(path), S + first + fill + over + "A: 1\r\n" + B);
  }
  {
    SCOPED_TRACE("a repair that still fits");
    std::string id(4095 - 13 - 1 - 1 - 6, 'i');  // "Message-ID: <" id ">" LF
    std::string path = NewFolder() + "mail.txt";
    WriteBytes(path, S + "Message-ID: <" + id + ">\r\n" + B);
    RunAlone(RepairMessageId, path.c_str());
    EXPECT_EQ(ReadBytes(path),
              S + "Message-ID: <\"" + id + "\"@MHS>\r\n" + M + B);
  }
  // The text kept behind ">" counts too.
  for (std::size_t fill : {4073u, 4074u}) {
    SCOPED_TRACE(fill == 4073 ? "with the text after it, exactly 4095 bytes"
                              : "one byte more: the field goes through as is");
    std::string in = S + "Message-ID: <a>" + std::string(fill, 'r') + "\r\n" + B;
    std::string path = NewFolder() + "mail.txt";
    WriteBytes(path, in);
    RunAlone(RepairMessageId, path.c_str());
    EXPECT_EQ(ReadBytes(path),
              fill == 4073 ? S + "Message-ID: <\"a\"@MHS>" + std::string(fill, 'r') +
                                 "\r\n" + M + B
                           : in);
  }
  // The quoted pairs count: two quotes make the repair two bytes longer.
  for (std::size_t fill : {4070u, 4071u}) {
    SCOPED_TRACE(fill == 4070 ? "with its quoted pairs, exactly 4095 bytes"
                              : "one byte more: the field goes through as is");
    std::string id = "\"" + std::string(fill, 'i') + "\"";
    std::string in = S + "Message-ID: <" + id + ">\r\n" + B;
    std::string path = NewFolder() + "mail.txt";
    WriteBytes(path, in);
    RunAlone(RepairMessageId, path.c_str());
    EXPECT_EQ(ReadBytes(path),
              fill == 4070 ? S + "Message-ID: <\"\\\"" + std::string(fill, 'i') +
                                 "\\\"\"@MHS>\r\n" + M + B
                           : in);
  }
}

TEST(MessageId, OverLongLineAfterTheFirstLineIsWrittenFirst) {
  std::string big = "X: " + std::string(5000, 'o') + "\r\n";
  std::string path = NewFolder() + "mail.txt";
  WriteBytes(path, S + "Message-ID: <abc\r\n" + big + " cont>\r\nA: 1\r\n" + B);
  RunAlone(RepairMessageId, path.c_str());
  // The over-long line does not end the field; the continuation after it
  // still belongs to the field.
  EXPECT_EQ(ReadBytes(path),
            S + big + "Message-ID: <\"abccont\"@MHS>\r\nA: 1\r\n" + M + B);
}

TEST(MessageId, UnchangedMailIsNotRewritten) {
  std::string path = NewFolder() + "mail.txt";
  std::string mail = S + "Message-ID: <abc@host>\n" + B;
  WriteBytes(path, mail);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  RunAlone(RepairMessageId, path.c_str());
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(ReadBytes(path), mail);
  EXPECT_EQ(before.st_ino, after.st_ino);  // the same file, not a copy
  EXPECT_EQ(before.st_mtime, after.st_mtime);
}

}  // namespace
