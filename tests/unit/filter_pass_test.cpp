// The filter pass frame, driven by small line handlers of the tests' own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mail/filter_pass.h"
#include "mail/marker.h"
#include "tests/unit/counting_files.h"
#include "tests/unit/mail_files.h"
#include "tests/support/run_alone.h"

using namespace vmrn;
using namespace testing_files;

namespace {

// Rewrites the Subject field; stops at the end of the header when there was
// none. Records every line it was shown.
struct SubjectRewriter : LineHandler {
  bool inHeader = true;
  std::vector<std::string> seen;
  void OnLine(FilterPass& pass, char* line, size_t n) override {
    seen.emplace_back(line, n);
    // Lines reach the handler with CR LF already turned into a lone LF, so the first byte is
    // enough to recognise an empty line, whichever line end the file uses.
    if (inHeader && line[0] == '\n') {
      inHeader = false;
      // Stopping with nothing changed keeps the mail as it is. After a change the pass goes on, so
      // the body lines are shown to the handler too.
      if (!pass.changed()) pass.Stop();
    }
    // The compare minds letter case, and 8 is the length of "Subject:". The return below keeps the
    // old line out of the copy.
    if (inHeader && std::strncmp(line, "Subject:", 8) == 0) {
      pass.Write("Subject: rewritten\n");
      pass.MarkChanged();
      return;
    }
    pass.Write(line, n);
  }
};

// A mail file alone in a new folder. `folder` must stay declared before `path`, whose initialiser
// uses it; the constructor body then writes the file.
struct Mail {
  std::string folder = NewFolder();
  std::string path = folder + "mail.txt";
  explicit Mail(const std::string& bytes) { WriteBytes(path, bytes); }
  std::string Bytes() const { return ReadBytes(path); }
  // Lists the whole folder, so a temporary file left behind by a pass shows up beside the mail.
  std::vector<std::string> Files() const { return List(folder); }
};

const std::vector<std::string> kJustTheMail = {"mail.txt"};

TEST(FilterPass, UnchangedMailKeepsItsBytes) {
  // Mixed line ends, 0x1A and a body the handler never reads.
  std::string bytes = "X-ALMail-Status: AAA\r\nFrom: a\n\x1a\r\n\r\nbody\n";
  Mail mail(bytes);
  SubjectRewriter h;
  EXPECT_EQ(RunPassAlone(mail.path.c_str(), "GRD", h),
            PassResult::kUnchanged);
  EXPECT_EQ(mail.Bytes(), bytes);
  EXPECT_EQ(mail.Files(), kJustTheMail);
  EXPECT_EQ(h.seen.size(), 4u);  // stopped at the empty line
}

TEST(FilterPass, RewrittenMailHasCrLfEverywhereAndLosesNoByte) {
  std::string nul("\0", 1);
  std::string in = "X-ALMail-Status: AAA\nSubject: old\r\nX-B: \x1a" + nul +
                   "\x82\xa0\n\r\nbody \x1a" + nul + "\rline\nlast";
  std::string out = "X-ALMail-Status: AAA\r\nSubject: rewritten\r\nX-B: \x1a" +
                    nul + "\x82\xa0\r\n\r\nbody \x1a" + nul +
                    "\rline\r\nlast";
  for (size_t block : {size_t{1}, size_t{5}, kDefaultBlockSize}) {
    SCOPED_TRACE(block);
    Mail mail(in);
    SubjectRewriter h;
    CountingFiles files;
    EXPECT_EQ(RunPassAlone(mail.path.c_str(), "GRD", h, block),
              PassResult::kReplaced);
    EXPECT_EQ(mail.Bytes(), out);
    EXPECT_EQ(mail.Files(), kJustTheMail);
    // The copy was made beside the mail, under the filter's prefix.
    ASSERT_EQ(files.tempNames.size(), 1u);
    EXPECT_EQ(files.tempNames[0].rfind(mail.folder + "GRD", 0), 0u)
        << files.tempNames[0];
  }
}

TEST(FilterPass, OverLongLinesPassUnexamined) {
  struct Row {
    size_t length;  // bytes before the line feed
    bool overLong;
  } rows[] = {{4094, false}, {4095, true}, {5000, true}, {10000, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.length);
    std::string longLine = "Subject:" + std::string(r.length - 8, 's');
    Mail mail("A: 1\r\n" + longLine + "\r\nSubject: x\r\n\r\nbody\r\n");
    SubjectRewriter h;
    RunPassAlone(mail.path.c_str(), "GRD", h);
    std::string expectedLong = r.overLong ? longLine : "Subject: rewritten";
    EXPECT_EQ(mail.Bytes(), "A: 1\r\n" + expectedLong +
                                "\r\nSubject: rewritten\r\n\r\nbody\r\n");
    // The handler never saw any part of an over-long line.
    EXPECT_EQ(h.seen.size(), r.overLong ? 4u : 5u);
  }
}

// Drops everything after "DROP" until "KEEP", over-long lines included.
struct Dropper : LineHandler {
  bool dropping = false;
  void OnLine(FilterPass& pass, char* line, size_t n) override {
    if (std::strcmp(line, "DROP\n") == 0) {
      dropping = true;
      pass.MarkChanged();
      return;
    }
    // Cleared before the test below, so the KEEP line itself is written, whereas the DROP line is
    // not.
    if (std::strcmp(line, "KEEP\n") == 0) dropping = false;
    if (!dropping) pass.Write(line, n);
  }
  // OnLine never gets an over-long line, so its fate is decided here from the same `dropping`
  // state; otherwise such lines would survive inside a dropped part.
  OverLong OnOverLongLine(FilterPass&) override {
    return dropping ? OverLong::kDrop : OverLong::kCopy;
  }
};

TEST(FilterPass, OverLongLinesDroppedWhileTheFilterDrops) {
  std::string big(6000, 'x');
  Mail mail("a\r\n" + big + "\r\nDROP\r\nb\r\n" + big + "\r\nKEEP\r\nc\r\n");
  Dropper h;
  EXPECT_EQ(RunPassAlone(mail.path.c_str(), "GRD", h),
            PassResult::kReplaced);
  EXPECT_EQ(mail.Bytes(), "a\r\n" + big + "\r\nKEEP\r\nc\r\n");
}

// Changes the first line and stops right away: the rest must still come.
struct ChangeFirstAndStop : LineHandler {
  void OnLine(FilterPass& pass, char*, size_t) override {
    pass.Write("first\n");
    pass.MarkChanged();
    pass.Stop();
  }
};

TEST(FilterPass, StopAfterAChangeStillCopiesTheRest) {
  Mail mail("one\r\ntwo\nthree");
  ChangeFirstAndStop h;
  EXPECT_EQ(RunPassAlone(mail.path.c_str(), "GRD", h),
            PassResult::kReplaced);
  EXPECT_EQ(mail.Bytes(), "first\r\ntwo\r\nthree");
}

// Reads two lines ahead after "OPEN" and writes them in reverse.
struct Swapper : LineHandler {
  void OnLine(FilterPass& pass, char* line, size_t n) override {
    pass.Write(line, n);
    if (std::strcmp(line, "OPEN\n") != 0) return;
    char a[16], b[16];
    // Lines taken here are used up: OnLine is not called for them again, so the handler must write
    // them itself or they are lost.
    size_t na = pass.ReadAhead(a, sizeof a);
    size_t nb = pass.ReadAhead(b, sizeof b);
    // At the end of the input `nb` is 0, so this adds nothing and only the length, not the content
    // of `b`, matters.
    pass.Write(b, nb);
    pass.Write(a, na);
    pass.MarkChanged();
  }
};

TEST(FilterPass, ReadAheadTakesTheNextLinesAndEndsAtTheEnd) {
  {
    Mail mail("OPEN\r\n1\r\n2\r\n3\r\n");
    Swapper h;
    RunPassAlone(mail.path.c_str(), "GRD", h);
    EXPECT_EQ(mail.Bytes(), "OPEN\r\n2\r\n1\r\n3\r\n");
  }
  {
    SCOPED_TRACE("input ends inside the read-ahead");
    Mail mail("OPEN\r\n1");
    Swapper h;
    RunPassAlone(mail.path.c_str(), "GRD", h);
    EXPECT_EQ(mail.Bytes(), "OPEN\r\n1");
  }
}

TEST(FilterPass, MailThatCannotBeOpenedLeavesNoTemporaryFile) {
  std::string folder = NewFolder();
  SubjectRewriter h;
  EXPECT_EQ(RunPassAlone((folder + "missing.txt").c_str(), "GRD", h),
            PassResult::kNotRun);
  EXPECT_TRUE(List(folder).empty());
  EXPECT_TRUE(h.seen.empty());
}

struct MarkerWriter : LineHandler {
  bool inHeader = true;
  bool seen = false;
  void OnLine(FilterPass& pass, char* line, size_t n) override {
    if (inHeader && line[0] == '\n') {
      inHeader = false;
      // Written before the empty line, which follows through the Write below, so the new marker
      // becomes the last line of the header.
      if (!seen) WriteNewMarker(pass, "RTF");
    } else if (inHeader && IsMarkerLine(line)) {
      WriteExtendedMarker(pass, line, "RTF");
      seen = true;
      pass.MarkChanged();
      return;
    }
    pass.Write(line, n);
    // Marks every pass as changed, even one that only copies lines, so the mail is always
    // replaced.
    pass.MarkChanged();
  }
};

TEST(MarkerHeader, NewLineOrExtensionOfEachMarkerLine) {
  const std::string m = "X-Velmoran-Rariduzer-Plugin:";
  struct Row {
    std::string in, out;
  } rows[] = {
      {"A: 1\r\n\r\nb\r\n", "A: 1\r\n" + m + " RTF\r\n\r\nb\r\n"},
      {m + " Message-Id \t\r\n\r\n", m + " Message-Id / RTF\r\n\r\n"},
      // Letter case ignored; continuation lines untouched.
      {"x-velmoran-rariduzer-plugin: Face\r\n  more \r\n\r\n",
       "x-velmoran-rariduzer-plugin: Face / RTF\r\n  more \r\n\r\n"},
      // Every marker line gains the tag.
      {m + " A\r\n" + m + " B\r\n\r\n", m + " A / RTF\r\n" + m + " B / RTF\r\n\r\n"},
      // A name with letters before it is not the marker.
      {"XX-Velmoran-Rariduzer-Plugin: A\r\n\r\n",
       "XX-Velmoran-Rariduzer-Plugin: A\r\n" + m + " RTF\r\n\r\n"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    Mail mail(rows[i].in);
    MarkerWriter h;
    RunPassAlone(mail.path.c_str(), "GRD", h);
    EXPECT_EQ(mail.Bytes(), rows[i].out);
  }
}

TEST(MarkerHeader, ExtensionOfALineNearTheBufferSizeKeepsTheWholeTag) {
  const std::string m = "X-Velmoran-Rariduzer-Plugin: ";
  std::string value(4094 - m.size(), 'v');  // 4094 + LF: still examined
  Mail mail(m + value + "\r\n\r\n");
  MarkerWriter h;
  RunPassAlone(mail.path.c_str(), "GRD", h);
  EXPECT_EQ(mail.Bytes(), m + value + " / RTF\r\n\r\n");
}

}  // namespace
