// Priority marks over whole mail files: the picture, the marker tag and the
// status code.
#include <gtest/gtest.h>

#include <string>

#include "filters/priority.h"
#include "mail/face_table.h"
#include "plugin/receive.h"
#include "plugin/settings.h"
#include "tests/unit/mail_files.h"
#include "tests/support/run_alone.h"

using namespace vmrn;
using namespace testing_files;

namespace {

// A face table entry as it stands in a file: every LF as CR LF.
std::string Face(unsigned marks) {
  std::string out;
  for (const char* p = kFaceTable[marks]; *p; ++p) {
    // The entries have to hold bare LFs: one with CR LF already would come out as CR CR LF.
    if (*p == '\n') out += '\r';
    out += *p;
  }
  return out;
}

const std::string kStatus = "X-ALMail-Status: AAAA\r\n";
const std::string kMarker = "X-Velmoran-Rariduzer-Plugin: Face\r\n";
// The leading CR LF is the empty line that ends the header. Were the search to run past it, the
// "none" row would get mark 1.
const std::string kBody = "\r\nPriority: urgent\r\n";  // never examined

// The mail with its status line's first two code characters replaced.
std::string WithStatus(const std::string& mail, const char* code) {
  std::string out = mail;
  // "X-ALMail-Status: " is 17 characters long, so offset 17 is the first code character; the mail
  // has to begin with that line. With "AQ", AAAA becomes AQAA.
  out.replace(17, 2, code);
  return out;
}

TEST(MarkPriority, MarksFromTheHeader) {
  struct Row {
    const char* what;
    std::string header;  // after the status line
    unsigned marks;
  } rows[] = {
      {"none", "Subject: Priority: urgent\r\n", 0},
      {"urgent", "Priority: urgent\r\n", 1},
      {"case and no blank", "PRIORITY:URGENT\r\n", 1},
      {"longer word", "Priority:   urgently\r\n", 1},
      {"tab before value", "Priority:\turgent\r\n", 1},
      {"X-Priority never counts", "X-Priority: urgent\r\n", 0},
      {"private", "Sensitivity: private\r\n", 2},
      {"company-confidential is not private", "Sensitivity: Company-Confidential\r\n", 0},
      {"high importance", "Importance: high\r\n", 4},
      {"low importance", "Importance: Low\r\n", 0},
      {"urgent and high", "Priority: Urgent\r\nImportance: High\r\n", 5},
      {"all three", "Importance: High\r\nSensitivity: Private\r\nPriority: urgent\r\n", 7},
      {"marks only accumulate", "Priority: urgent\r\nPriority: normal\r\n", 1},
      {"folded value sets nothing", "Priority:\r\n urgent\r\n", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string path = NewFolder() + "mail.txt";
    std::string mail = kStatus + "From: a\r\n" + r.header + kBody;
    WriteBytes(path, mail);
    RunAlone(MarkPriority, path.c_str());
    std::string expected = mail;
    if (r.marks != 0) {
      expected = kStatus + "From: a\r\n" + r.header + Face(r.marks) + kMarker +
                 kBody;
      static const char* codes[] = {"AA", "AQ", "Ag", "Aw", "BA", "BQ", "Bg", "Bw"};
      expected = WithStatus(expected, codes[r.marks]);
    }
    EXPECT_EQ(ReadBytes(path), expected);
  }
}

TEST(MarkPriority, UrgentAndHighGiveEntryFiveAndStatusBQ) {
  std::string path = NewFolder() + "mail.txt";
  WriteBytes(path, kStatus + "Priority: urgent\r\nImportance: High\r\n\r\nb\r\n");
  RunAlone(MarkPriority, path.c_str());
  EXPECT_EQ(ReadBytes(path), "X-ALMail-Status: BQAA\r\nPriority: urgent\r\n"
                             "Importance: High\r\n" + Face(5) + kMarker +
                             "\r\nb\r\n");
}

TEST(MarkPriority, ExistingFaceKeepsTheHeaderButGetsTheStatus) {
  std::string path = NewFolder() + "mail.txt";
  std::string mail = kStatus + "X-Face: abc\r\n def\r\nX-Velmoran-Rariduzer-Plugin: RTF\r\n"
                     "Priority: urgent\r\n\r\nb\r\n";
  WriteBytes(path, mail);
  RunAlone(MarkPriority, path.c_str());
  EXPECT_EQ(ReadBytes(path), WithStatus(mail, "AQ"));
}

TEST(MarkPriority, ExistingMarkerGainsTheTagAfterItsBlanks) {
  std::string path = NewFolder() + "mail.txt";
  WriteBytes(path, kStatus + "X-Velmoran-Rariduzer-Plugin: Message-Id / RTF \t \r\n"
                             "Importance: High\r\n\r\nb\r\n");
  RunAlone(MarkPriority, path.c_str());
  EXPECT_EQ(ReadBytes(path),
            "X-ALMail-Status: BAAA\r\n"
            "X-Velmoran-Rariduzer-Plugin: Message-Id / RTF / Face\r\n"
            "Importance: High\r\n" + Face(4) + "\r\nb\r\n");
}

TEST(MarkPriority, HeaderThatNeverEndsGetsStatusAndMarkerButNoPicture) {
  std::string path = NewFolder() + "mail.txt";
  WriteBytes(path, kStatus + "X-Velmoran-Rariduzer-Plugin: RTF\r\nPriority: urgent\n");
  RunAlone(MarkPriority, path.c_str());
  EXPECT_EQ(ReadBytes(path), "X-ALMail-Status: AQAA\r\n"
                             "X-Velmoran-Rariduzer-Plugin: RTF / Face\r\n"
                             "Priority: urgent\r\n");
}

TEST(MarkPriority, WithoutAStatusLineNothingIsWrittenOverTheStart) {
  std::string path = NewFolder() + "mail.txt";
  WriteBytes(path, "From: a\r\nPriority: urgent\r\n\r\nb\r\n");
  RunAlone(MarkPriority, path.c_str());
  EXPECT_EQ(ReadBytes(path), "From: a\r\nPriority: urgent\r\n" + Face(1) +
                                 kMarker + "\r\nb\r\n");
}

TEST(PipelineWithMarks, RepairedIdAndHighImportanceCarryOneMarkerLine) {
  // The settings are global and this test has no fixture to reset them, so it starts from the
  // defaults itself.
  PluginSettings = Settings{};
  PluginSettings.del = 0;  // only the two filters of this test
  PluginSettings.adrcnv = 0;
  std::string path = NewFolder() + "mail.txt";
  WriteBytes(path, kStatus + "Message-ID: <abc>\r\nImportance: High\r\n\r\nb\r\n");
  // The result is 0 although the file was changed; kImported is returned for a mail handed to the
  // import.
  EXPECT_EQ(RecFilter(path.c_str()), 0);
  // The Message-ID repair has made the marker line by the time the priority is marked, so "Face"
  // comes second in it and the picture lands below the marker, not above it.
  EXPECT_EQ(ReadBytes(path),
            "X-ALMail-Status: BAAA\r\nMessage-ID: <\"abc\"@MHS>\r\n"
            "Importance: High\r\n"
            "X-Velmoran-Rariduzer-Plugin: Message-Id / Face\r\n" +
                Face(4) + "\r\nb\r\n");
}

TEST(PipelineWithMarks, MarkOffLeavesThePriorityAlone) {
  PluginSettings = Settings{};
  PluginSettings.mark = 0;
  std::string path = NewFolder() + "mail.txt";
  // This Message-ID has an @ and is left as it is; one like <abc> would be repaired and change the
  // file even with the marks off.
  std::string mail = kStatus + "Message-ID: <a@b>\r\nImportance: High\r\n\r\nb\r\n";
  WriteBytes(path, mail);
  RecFilter(path.c_str());
  EXPECT_EQ(ReadBytes(path), mail);
}

}  // namespace
