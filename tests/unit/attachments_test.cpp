// Gateway attachment removal over whole mail files: bytes in, bytes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/attachments.h"
#include "plugin/receive.h"
#include "plugin/settings.h"
#include "tests/unit/mail_files.h"
#include "tests/support/run_alone.h"

using namespace vmrn;
using namespace testing_files;

namespace {

// The third letter becomes B when one part is left and the mail is made plain (AAAA to AABA). A
// test that expects kStatus itself says that this did not happen.
const std::string kStatus = "X-ALMail-Status: AAAA\r\n";
const std::string kMarker = "X-Velmoran-Rariduzer-Plugin: RTF\r\n";
const std::string kMultipart =
    "Content-Type: multipart/mixed; boundary=\"=_gw_1\"\r\n";
const std::string kOpen = "--=_gw_1\r\n";
const std::string kClose = "--=_gw_1--\r\n";

// The empty line added after the body belongs to the part, because a part runs up to the next
// delimiter. A part made into the mail therefore ends with two line ends.
std::string TextPart(const std::string& body = "Hello.\r\n") {
  return kOpen + "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
                 "Content-Transfer-Encoding: 7bit\r\n\r\n" + body + "\r\n";
}

// Puts the name on a continuation line, the second line after the delimiter, where removal looks
// for it. The type does not decide: a text/plain part named HEADER01.TXT is removed, and an a/b
// part named RFB4.rtf stays.
std::string NamedPart(const std::string& type, const std::string& name,
                      const std::string& body = "data\r\n") {
  return kOpen + "Content-Type: " + type + ";\r\n\tname=\"" + name + "\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" + body + "\r\n";
}

std::string Rtf(int n = 1) {
  return NamedPart("application/rtf", "RFB" + std::to_string(n) + ".rtf",
                   "e1xydGYxXGFuc2k=\r\n");
}
std::string Htm(int n = 1) {
  return NamedPart("text/html", "U000000" + std::to_string(n) + ".HTM");
}

const std::string kPreamble = "This is a multi-part message in MIME format.\r\n\r\n";
const std::string kEpilogue = "epilogue\r\n";

// The header argument has to bring its own line ends, and each part its own delimiter. The empty
// line after MIME-Version closes the mail header, so a new marker is expected just before it.
std::string Mail(const std::string& header, const std::string& parts) {
  return kStatus + "From: a@b\r\n" + header + "MIME-Version: 1.0\r\n\r\n" +
         kPreamble + parts + kClose + kEpilogue;
}

std::string Strip(const std::string& mail) {
  std::string path = NewFolder() + "mail.txt";
  WriteBytes(path, mail);
  RunAlone(StripGatewayAttachments, path.c_str());
  EXPECT_EQ(List(path.substr(0, path.size() - 8)).size(), 1u) << "left a file";
  return ReadBytes(path);
}

TEST(StripGateway, TextPartWithRtfAndHtmlBecomesAPlainMail) {
  // Three parts go in and two are removed. With exactly one left, the multipart field, the
  // preamble, the closing delimiter and the epilogue all go.
  std::string out = Strip(Mail(kMultipart, TextPart() + Rtf() + Htm()));
  // Every line of the part after its delimiter follows the mail header.
  EXPECT_EQ(out, "X-ALMail-Status: AABA\r\nFrom: a@b\r\nMIME-Version: 1.0\r\n" +
                     kMarker + "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
                     "Content-Transfer-Encoding: 7bit\r\n\r\nHello.\r\n\r\n");
}

// The one part left is written whole after the mail header; its own
// Content-Transfer-Encoding takes the place of the mail header's.
TEST(StripGateway, OnePartLeftKeepsItsHeaderAndTakesTheEncoding) {
  const std::string textPart = TextPart().substr(kOpen.size());
  const std::string plainPart = "Content-Type: text/plain\r\n\r\nHello.\r\n";
  const std::string mailEncoding = "Content-Transfer-Encoding: 7bit\r\n";
  struct Row {
    const char* what;
    std::string fields;  // the mail's fields after its multipart field
    std::string parts;
    // keptFields are expected between From and MIME-Version, partLines after the marker. An empty
    // keptFields means that the mail's encoding field gave way to the part's, or that there was
    // none.
    std::string keptFields, partLines;
  } rows[] = {
      {"the mail's encoding, folded and in other letter case, goes",
       "content-transfer-encoding: 7bit\r\n (plain)\r\nSubject: s\r\n",
       TextPart() + Rtf(), "Subject: s\r\n", textPart},
      {"the mail's encoding stays when the part has none", mailEncoding,
       kOpen + plainPart + Rtf() + Htm(), mailEncoding, plainPart},
      {"an encoding line in the part's body is not the part's",
       mailEncoding, kOpen + plainPart + "Content-Transfer-Encoding: base64\r\n" + Rtf(),
       mailEncoding, plainPart + "Content-Transfer-Encoding: base64\r\n"},
      {"an encoding further down the part's header is the part's", mailEncoding,
       kOpen + "Content-Type: text/plain;\r\n\tcharset=x\r\nContent-Disposition: "
               "inline\r\nContent-ID: <p1>\r\nContent-Transfer-Encoding: 8bit\r\n"
               "\r\nHello.\r\n" + Rtf(),
       "", "Content-Type: text/plain;\r\n\tcharset=x\r\nContent-Disposition: inline\r\n"
           "Content-ID: <p1>\r\nContent-Transfer-Encoding: 8bit\r\n\r\nHello.\r\n"},
      {"the part left after removed ones", mailEncoding,
       Rtf() + Htm() + TextPart(), "", textPart},
      {"several empty lines open the part's body", "",
       kOpen + "\r\n\r\nHello.\r\n" + Rtf(), "", "\r\n\r\nHello.\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The multipart field is in the input and not in the result. If the folded encoding field lost
    // just its first line, " (plain)" would be left and attach itself to the field before.
    EXPECT_EQ(Strip(Mail(kMultipart + r.fields, r.parts)),
              "X-ALMail-Status: AABA\r\nFrom: a@b\r\n" + r.keptFields +
                  "MIME-Version: 1.0\r\n" + kMarker + r.partLines);
  }
}

TEST(StripGateway, TwoOrdinaryPartsKeepTheirPlacesAndTheStatus) {
  std::string doc = NamedPart("application/pdf", "report.pdf");
  std::string out = Strip(Mail(kMultipart, TextPart() + doc + Rtf(2)));
  EXPECT_EQ(out, kStatus + "From: a@b\r\n" + kMultipart + "MIME-Version: 1.0\r\n" +
                     kMarker + "\r\n" + kPreamble + TextPart() + doc + kClose +
                     kEpilogue);
}

// Only a count of exactly one makes the mail plain. With none left there is no part to take its
// place, so the status and the multipart field stay as well.
TEST(StripGateway, OnlyGatewayPartsAreAllRemovedAndTheFrameStays) {
  std::string header01 = NamedPart("text/plain", "HEADER01.TXT");
  std::string out = Strip(Mail(kMultipart, Rtf(3) + Htm(3) + header01));
  EXPECT_EQ(out, kStatus + "From: a@b\r\n" + kMultipart + "MIME-Version: 1.0\r\n" +
                     kMarker + "\r\n" + kPreamble + kClose + kEpilogue);
}

// Where nothing is removed, no marker is added and no status changed. The row with a blank after
// the delimiter has just one recognised part and is still not made plain.
TEST(StripGateway, MailsThatStayExactlyAsTheyWere) {
  struct Row {
    const char* what;
    std::string mail;
  } rows[] = {
      {"no gateway parts", Mail(kMultipart, TextPart() + NamedPart("image/png", "a.png"))},
      {"not multipart", kStatus + "Subject: RFB1.rtf\r\n\r\n" + Rtf()},
      {"unquoted boundary",
       Mail("Content-Type: multipart/mixed; boundary==_gw_1\r\n", TextPart() + Rtf())},
      {"boundary followed by a parameter",
       Mail("Content-Type: multipart/mixed; boundary=\"=_gw_1\"; x=y\r\n",
            TextPart() + Rtf())},
      {"boundary on a later continuation line",
       Mail("Content-Type: multipart/mixed;\r\n\tcharset=x;\r\n\tboundary=\"=_gw_1\"\r\n",
            TextPart() + Rtf())},
      {"name on the first line after the delimiter",
       Mail(kMultipart, TextPart() + kOpen +
                            "Content-Type: application/rtf; name=\"RFB1.rtf\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\nx\r\n\r\n")},
      {"name after another parameter",
       Mail(kMultipart, TextPart() + kOpen + "Content-Type: application/rtf;\r\n"
                            " charset=x; name=\"RFB1.rtf\"\r\n\r\nx\r\n\r\n")},
      {"other names", Mail(kMultipart, TextPart() + NamedPart("a/b", "RFB4.rtf") +
                                           NamedPart("a/b", "U0000004.HTM") +
                                           NamedPart("a/b", "HEADER02.TXT"))},
      {"delimiter with trailing blanks is ordinary",
       Mail(kMultipart, TextPart() + "--=_gw_1 \r\nContent-Type: x;\r\n"
                            "\tname=\"RFB1.rtf\"\r\n\r\nx\r\n")},
      {"boundary too short to extract",
       Mail("Content-Type: multipart/mixed; boundary=\"\r\n", TextPart() + Rtf())},
      {"boundary too short on the continuation line",
       Mail("Content-Type: multipart/mixed;\r\n boundary=\r\n", TextPart() + Rtf())},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Strip(r.mail), r.mail);
  }
}

TEST(StripGateway, BoundaryFormsAndNameCase) {
  struct Row {
    const char* what;
    std::string header;
  } rows[] = {
      {"continuation form with a tab",
       "Content-Type: multipart/mixed;\r\n\tboundary=\"=_gw_1\"\r\n"},
      {"continuation form, case ignored",
       "content-type: Multipart/Mixed;\r\n   BOUNDARY=\"=_gw_1\"\r\n"},
      {"same-line form, case ignored",
       "CONTENT-TYPE: MULTIPART/MIXED; BOUNDARY=\"=_gw_1\"\r\n"},
      {"a later boundary line replaces the first",
       "Content-Type: multipart/mixed; boundary=\"old\"\r\n" + kMultipart},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // This second remaining part keeps the mail multipart, so the result must show the multipart
    // field in its original spelling and folding. With TextPart alone the field would be gone.
    std::string doc = NamedPart("application/pdf", "report.pdf");
    std::string rtf = NamedPart("application/rtf", "rfb1.RTF");  // any case
    std::string out = Strip(Mail(r.header, TextPart() + doc + rtf));
    EXPECT_EQ(out, kStatus + "From: a@b\r\n" + r.header + "MIME-Version: 1.0\r\n" +
                       kMarker + "\r\n" + kPreamble + TextPart() + doc + kClose +
                       kEpilogue);
  }
}

TEST(StripGateway, ExistingMarkerIsExtended) {
  // The two blanks that end the value are dropped before " / RTF" is joined on, and no second
  // marker field appears at the end of the header.
  std::string header = "X-Velmoran-Rariduzer-Plugin: Message-Id  \r\n" + kMultipart;
  std::string doc = NamedPart("application/pdf", "report.pdf");
  std::string out = Strip(Mail(header, TextPart() + doc + Htm()));
  EXPECT_EQ(out, kStatus + "From: a@b\r\nX-Velmoran-Rariduzer-Plugin: Message-Id / RTF\r\n" +
                     kMultipart + "MIME-Version: 1.0\r\n\r\n" + kPreamble +
                     TextPart() + doc + kClose + kEpilogue);
}

TEST(StripGateway, OverLongLinesGoWithTheirPart) {
  std::string big(6000, 'R');
  std::string doc = NamedPart("application/pdf", "report.pdf", big + "\r\n");
  // The line after the long one shows that dropping goes on to the next delimiter. The same long
  // line in doc has to come through whole.
  std::string rtf = NamedPart("application/rtf", "RFB1.rtf", big + "\r\nend\r\n");
  std::string out = Strip(Mail(kMultipart, TextPart() + doc + rtf));
  EXPECT_EQ(out, kStatus + "From: a@b\r\n" + kMultipart + "MIME-Version: 1.0\r\n" +
                     kMarker + "\r\n" + kPreamble + TextPart() + doc + kClose +
                     kEpilogue);
}

TEST(StripGateway, SecondPassDropsOverLongPreambleAndEpilogue) {
  std::string big(5000, 'P');
  // Removal leaves one part, so what stands outside it is dropped. Both long lines must go to
  // their last character, or a remainder would show before or after the part's lines.
  std::string mail = kStatus + kMultipart + "\r\n" + big + "\r\n" + TextPart() +
                     Rtf() + kClose + big + "\r\n";
  EXPECT_EQ(Strip(mail), "X-ALMail-Status: AABA\r\n" + kMarker +
                             "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
                             "Content-Transfer-Encoding: 7bit\r\n\r\nHello.\r\n\r\n");
}

TEST(StripGateway, ThreeLinesAfterAKeptDelimiterAreNotExamined) {
  // A delimiter among them is copied as an ordinary line, and the part it
  // would open is not tested.
  std::string doc = kOpen + "Content-Type: text/plain\r\n" + kOpen +
                    "Content-Type: application/rtf;\r\n\tname=\"RFB1.rtf\"\r\n\r\nx\r\n";
  // The three lines are the text/plain field, the inner delimiter and the rtf field, so the name
  // comes fourth and is not tested; otherwise the inner part would be removed. Nor does the inner
  // delimiter count as a part: doc with an rtf part removed leaves one, not two.
  std::string other = NamedPart("application/pdf", "report.pdf");
  std::string mail = Mail(kMultipart, doc + other);
  EXPECT_EQ(Strip(mail), mail);
  // Left as the one part, it is written with every line it has, that
  // delimiter too.
  EXPECT_EQ(Strip(Mail(kMultipart, doc + Rtf())),
            "X-ALMail-Status: AABA\r\nFrom: a@b\r\nMIME-Version: 1.0\r\n" + kMarker +
                doc.substr(kOpen.size()));
}

TEST(StripGateway, DamagedMailsLoseNothingOfARemainingPart) {
  struct Row {
    const char* what;
    // Filled in below, row by row. No closing delimiter is made up where the input has none.
    std::string mail, out;
  } rows[] = {
      {"ends right after a delimiter",
       kStatus + kMultipart + "\r\n" + Rtf() + TextPart() + kOpen, ""},
      {"ends after the first read-ahead line",
       kStatus + kMultipart + "\r\n" + Rtf() + kOpen + "Content-Type: text/plain\r\n", ""},
      {"ends inside the read-ahead, no line end",
       kStatus + kMultipart + "\r\n" + Rtf() + kOpen + "Content-Type: text/plain", ""},
      {"ends inside a removed part",
       kStatus + kMultipart + "\r\n" + TextPart() + TextPart() + kOpen +
           "Content-Type: application/rtf;\r\n name=\"RFB1.rtf\"\r\n", ""},
      {"over-long first line after the delimiter keeps the part",
       kStatus + kMultipart + "\r\n" + TextPart() + kOpen + std::string(5000, 'C') +
           "\r\n name=\"RFB1.rtf\"\r\n\r\nx\r\n" + Rtf(), ""},
      {"over-long name line of a gateway part is dropped whole",
       kStatus + kMultipart + "\r\n" + TextPart() + TextPart() + kOpen +
           "Content-Type: x;\r\n name=\"RFB1.rtf\"" + std::string(5000, 'N') +
           "\r\n\r\nx\r\n" + kClose, ""},
  };
  // What remains of each: every remaining part's lines, in order.
  // An empty part at the end counts as a part: the mail stays multipart.
  rows[0].out = kStatus + kMultipart + kMarker + "\r\n" + TextPart() + kOpen;
  // One part left: the second pass makes it the mail, with every line the
  // part has.
  rows[1].out = "X-ALMail-Status: AABA\r\n" + kMarker + "Content-Type: text/plain\r\n";
  rows[2].out = "X-ALMail-Status: AABA\r\n" + kMarker + "Content-Type: text/plain";
  // The part cut short is still recognised by its name line and removed; the two text parts before
  // it keep the mail multipart.
  rows[3].out = kStatus + kMultipart + kMarker + "\r\n" + TextPart() + TextPart();
  // After an over-long first line the name is not tested, so this part stays. The marker comes
  // from the removal of the rtf part behind it.
  rows[4].out = kStatus + kMultipart + kMarker + "\r\n" + TextPart() + kOpen +
                std::string(5000, 'C') + "\r\n name=\"RFB1.rtf\"\r\n\r\nx\r\n";
  // Here the name is found at the start of the over-long line, and the rest of that line must not
  // be left behind as text.
  rows[5].out = kStatus + kMultipart + kMarker + "\r\n" + TextPart() + TextPart() + kClose;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Strip(r.mail), r.out);
  }
}

TEST(PipelineWithRemoval, OnePartLeftAndUrgentGiveStatusAQB) {
  PluginSettings = Settings{};
  PluginSettings.adrcnv = 0;
  std::string path = NewFolder() + "mail.txt";
  WriteBytes(path, Mail("Priority: urgent\r\n" + kMultipart, TextPart() + Rtf() + Htm()));
  EXPECT_EQ(RecFilter(path.c_str()), 0);
  std::string out = ReadBytes(path);
  // 23 is the length of the status line with its line end. Urgent priority sets the second letter
  // to Q, the single part left sets the third to B, and neither change may undo the other.
  EXPECT_EQ(out.substr(0, 23), "X-ALMail-Status: AQBA\r\n");
  // RTF comes first because the removal has noted itself in the marker before Face is added to the
  // same field.
  EXPECT_NE(out.find("X-Velmoran-Rariduzer-Plugin: RTF / Face\r\n"), std::string::npos) << out;
}

TEST(PipelineWithRemoval, DeleteOffLeavesTheParts) {
  PluginSettings = Settings{};
  PluginSettings.del = 0;
  PluginSettings.mark = 0;
  PluginSettings.adrcnv = 0;
  // The mail holds a part that removal would take, so equal bytes show that it did not run.
  std::string mail = Mail(kMultipart, TextPart() + Rtf());
  std::string path = NewFolder() + "mail.txt";
  WriteBytes(path, mail);
  RecFilter(path.c_str());
  EXPECT_EQ(ReadBytes(path), mail);
}

}  // namespace
