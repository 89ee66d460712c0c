// Sender and recipient rewriting over whole mail files, with real address
// book files and a fake directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "address/address_book.h"
#include "address/rewrite.h"
#include "directory/directory_api.h"
#include "plugin/settings.h"
#include "tests/support/settings_forms.h"
#include "tests/unit/fake_directory.h"
#include "tests/unit/mail_files.h"

using namespace vmrn;
using namespace fake_directory;
using namespace testing_files;

namespace {

// Writes a book. The books are kept across mails while their size and
// last-write time stay; these tests rewrite a book faster than the file
// system's time stamps step, so the kept copies are forgotten with it.
void WriteBook(const std::string& path, const std::string& bytes) {
  WriteBytes(path, bytes);
  TestHookKeptBooks(KeptBooksHook::kForget);
}

const std::string S = "X-ALMail-Status: AAAA\r\n";
const std::string M = "X-Velmoran-Rariduzer-Plugin: Address\r\n";
const std::string B = "\r\nFrom: body@x.jp\r\n";  // never rewritten

// UTF-8 values of the fake directory and their Shift-JIS forms.
const std::string kYamadaUtf8 = "\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e";
const std::string kYamadaSjis = "\x8e\x52\x93\x63 \x91\xbe\x98\x59";
const std::string kSalesUtf8 = "\xe5\x96\xb6\xe6\xa5\xad\xe9\x83\xa8";
const std::string kSalesSjis = "\x89\x63\x8b\xc6\x95\x94";

class Rewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = NewFolder();
    PluginSettings = Settings{};
    std::snprintf(PluginSettings.addressBookPath, kPathSize, "%saddress", folder_.c_str());
    std::snprintf(PluginSettings.ldapCn, kPathSize, "cn");
    fake = Fake{};
    DirectoryApi = DirectoryFunctions{};
    fake.entries = {
        {"taro@velmoran.jp",
         {{"cn", {kYamadaUtf8}},
          {"nerolandepartmentname;lang-ja-jp", {kSalesUtf8}},
          {"title;lang-ja-jp", {"Manager"}}}},
        {"hanako@velmoran.jp", {{"cn", {"Hanako Sato"}}}},
        {"sub@nerolan.jp", {{"cn", {"Nerolan Sub"}}}},
    };
  }
  void TearDown() override {
    EXPECT_EQ(fake_directory::Unfreed(), "");
    DirectoryApi = DirectoryFunctions{};
    PluginSettings = Settings{};
  }
  void UseDirectory() {
    BindFake();
    PluginSettings.ldap = 1;
  }
  std::string Run(const std::string& mail) {
    std::string path = folder_ + "mail.txt";
    WriteBytes(path, mail);
    RewriteAddresses(path.c_str());
    return ReadBytes(path);
  }
  // The filter over its own output, a header it rewrote: that mail stays
  // as it is.
  void ExpectOwnOutputKept(const std::string& rewrittenHeader) {
    SCOPED_TRACE("second run");
    const std::string once = S + rewrittenHeader + M + B;
    EXPECT_EQ(Run(once), once);
  }
  // And with a line in front that changes the mail, so that every line is
  // written anew: the lines it rewrote come back as they were.
  void ExpectOwnLinesRewrittenAsTheyAre(const std::string& rewrittenHeader) {
    SCOPED_TRACE("second run, changed");
    EXPECT_EQ(Run(S + "To: z@x.jp\r\n" + rewrittenHeader + M + B),
              S + "To: \"Z\" <z@x.jp>\r\n" + rewrittenHeader +
                  "X-Velmoran-Rariduzer-Plugin: Address / Address\r\n" + B);
  }
  std::string folder_;
};

TEST_F(Rewrite, LinesAndTheirNames) {
  // Incomplete lines, each short enough once trimmed, joined past a line
  // buffer as the mail has them.
  const std::string kTaroYamada = "From: Taro" + std::string(3000, ' ') + "\r\n Yamada" +
                                  std::string(1500, ' ') + "\r\n";
  const std::string kThreeLong = "To: Taro" + std::string(4000, ' ') + "\r\n Jiro" +
                                 std::string(4000, '\t') + "\r\n Saburo" +
                                 std::string(4000, ' ') + "\r\n";
  struct Row {
    const char* what;
    std::string header, out;  // out empty: the mail stays as it was
  } rows[] = {
      {"names from the mail: rewritten, but nothing changed",
       "From: \"Taro\" <taro@x.jp>\r\nTo: Hanako <h@x.jp>\r\nCc: c@x.jp (Cee)\r\n", ""},
      {"Return-Path without @ stops everything",
       "Return-Path: <>\r\nFrom: taro@x.jp\r\n", ""},
      {"three addresses on a To line",
       "To: a@x.jp, b@x.jp, c@x.jp\r\n",
       "To: \"A\" <a@x.jp>,\r\n\t \"B\" <b@x.jp>,\r\n\t \"C\" <c@x.jp>\r\n" + M},
      {"a line ending in a comma keeps it on its last element",
       "To: a@x.jp, b@x.jp,\r\n c@x.jp\r\n",
       "To: \"A\" <a@x.jp>,\r\n\t \"B\" <b@x.jp>,\r\n\t \"C\" <c@x.jp>\r\n" + M},
      {"local part on Cc only: no change", "Cc: c@x.jp\r\n", ""},
      {"a name of punctuation only given again: no change",
       "To: \"---\" <---@x.jp>\r\n", ""},
      {"FROM: and cc: recognised, labels as written",
       "FROM: taro@x.jp\r\ncc: \"C\" <c@x.jp>\r\n",
       "From: \"TARO\" <taro@x.jp>\r\nCc: \"C\" <c@x.jp>\r\n" + M},
      {"Reply-To, Bcc, Resent-From untouched",
       "Reply-To: r@x.jp\r\n r2@x.jp\r\nBcc: b@x.jp\r\nResent-From: f@x.jp\r\n", ""},
      {"existing marker extended, no second one",
       "X-Velmoran-Rariduzer-Plugin: Message-Id \t\r\nTo: a@x.jp\r\n",
       "X-Velmoran-Rariduzer-Plugin: Message-Id / Address\r\nTo: \"A\" <a@x.jp>\r\n"},
      {"folded display name joined",
       "To: \"Taro\r\n Yamada\" <t@x.jp>\r\nFrom: f@x.jp\r\n",
       "To: \"Taro Yamada\" <t@x.jp>\r\nFrom: \"F\" <f@x.jp>\r\n" + M},
      {"blank-only continuation dropped",
       "To: a@x.jp\r\n   \r\nSubject: s\r\n", "To: \"A\" <a@x.jp>\r\nSubject: s\r\n" + M},
      {"angle address and comment: the comment would be an element, the field stays",
       "To: Taro <t@x.jp> (sales)\r\nFrom: f@x.jp\r\n",
       "To: Taro <t@x.jp> (sales)\r\nFrom: \"F\" <f@x.jp>\r\n" + M},
      {"continuation lines of From are recipients",
       "From: f@x.jp,\r\n g@x.jp\r\n",
       "From: \"F\" <f@x.jp>,\r\n\t \"G\" <g@x.jp>\r\n" + M},
      {"incomplete line before another field: kept, the next one on its own",
       "To: Taro\r\nFrom: f@x.jp\r\n", "To: Taro\r\nFrom: \"F\" <f@x.jp>\r\n" + M},
      {"incomplete line before the end of the header",
       "From: f@x.jp\r\nTo: \"Taro\r\n", "From: \"F\" <f@x.jp>\r\nTo: \"Taro\r\n" + M},
      {"joined lines that stay incomplete keep their blanks, together past a line",
       kTaroYamada + "To: d@x.example\r\n", kTaroYamada + "To: \"D\" <d@x.example>\r\n" + M},
      {"Return-Path ends the field: no continuation after it",
       "To: a@x.jp\r\nReturn-Path: <r@x.jp>\r\n b@x.jp\r\n",
       "To: \"A\" <a@x.jp>\r\nReturn-Path: <r@x.jp>\r\n b@x.jp\r\n" + M},
      {"and past several lines",
       "From: f@x.jp\r\n" + kThreeLong, "From: \"F\" <f@x.jp>\r\n" + kThreeLong + M},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string mail = S + r.header + B;
    EXPECT_EQ(Run(mail), r.out.empty() ? mail : S + r.out + B);
  }
}

TEST_F(Rewrite, DoubleByteCharactersAreReadWhole) {
  // ソ and 表 end in 0x5C, a backslash; ア (83 41) ends in a letter; the
  // full-width space (81 40) in an "@".
  const std::string so = "\x83\x5c", hyou = "\x95\x5c", a = "\x83\x41", space = "\x81\x40";
  const std::string f = "From: f@x.example\r\n", fOut = "From: \"F\" <f@x.example>\r\n";
  struct Row {
    const char* what;
    std::string header, out;  // out without the marker; empty: the mail stays
  } rows[] = {
      {"a name of the mail's own right before the bracket",
       "From: " + hyou + "<a@x.example>\r\n", ""},
      {"a quoted name in a list: nothing but names of its own",
       "To: \"" + so + "\" <b@x.example>, c@x.example\r\n", ""},
      {"the same, rewritten", f + "To: \"" + so + "\" <b@x.example>, c@x.example\r\n",
       fOut + "To: \"" + so + "\" <b@x.example>,\r\n\t \"C\" <c@x.example>\r\n"},
      {"a line ending in a double-byte character waits for its continuation",
       f + "To: a@x.example (" + a + "\r\n " + a + ")\r\n",
       fOut + "To: \"" + a + " " + a + "\" <a@x.example>\r\n"},
      {"a full-width space is no @",
       f + "To: " + space + "Taro\r\n <t@x.example>\r\n",
       fOut + "To: \"" + space + "Taro\" <t@x.example>\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string mail = S + r.header + B;
    EXPECT_EQ(Run(mail), r.out.empty() ? mail : S + r.out + M + B);
    if (r.out.empty()) continue;
    ExpectOwnOutputKept(r.out);
    ExpectOwnLinesRewrittenAsTheyAre(r.out);
  }
}

TEST_F(Rewrite, NamesFromABookOrTheDirectoryAreQuotedPairs) {
  struct Row {
    const char* what;
    std::string name, written;  // in the book, in the rewritten line
  } rows[] = {
      {"double quotes", "Taro \"TJ\" Yamada", "Taro \\\"TJ\\\" Yamada"},
      {"a backslash", "Back\\Slash", "Back\\\\Slash"},
      {"double-byte characters ending in 0x5C as they are", "\x95\x5c\x83\x5c",
       "\x95\x5c\x83\x5c"},
      {"a backslash before one", "A\\\x95\x5c", "A\\\\\x95\x5c"},
      {"a lone lead byte goes", "Ta\x83 ro\x83", "Ta ro"},
      {"a run of ISO-2022-JP as it is, its 0x22 and 0x5C too",
       "\x1b$B\"!\\!\x1b(B \"", "\x1b$B\"!\\!\x1b(B \\\""},
      {"a run of JIS X 0212 and of katakana too", "\x1b$(D\"\x1b(B\x1b(I\\\x1b(B",
       "\x1b$(D\"\x1b(B\x1b(I\\\x1b(B"},
      // What names leave out when they are read is not written.
      {"control bytes and bytes that are no characters go", "Ta\x01ro\x1b\xff\x80\xa0",
       "Taro"},
      {"a run left open is closed before the quote", "\x1b$B;3", "\x1b$B;3\x1b(B"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WriteBook(folder_ + "address", r.name + ": tj@x.example\r\n");
    const std::string out = "To: \"" + r.written + "\" <tj@x.example>\r\n";
    EXPECT_EQ(Run(S + "To: tj@x.example\r\n" + B), S + out + M + B);
    ExpectOwnOutputKept(out);
  }

  // A name of nothing but such bytes names nothing: the local part does.
  WriteBook(folder_ + "address", "\xff\x01: tj@x.example\r\n");
  EXPECT_EQ(Run(S + "To: tj@x.example\r\n" + B),
            S + "To: \"TJ\" <tj@x.example>\r\n" + M + B);

  // From the directory: 表 "Q" and a backslash at the end.
  UseDirectory();
  WriteBook(folder_ + "address", "");
  fake.entries.push_back({"q@x.example", {{"cn", {"\xe8\xa1\xa8 \"Q\" \\"}}}});
  const std::string out = "To: \"\x95\x5c \\\"Q\\\" \\\\\" <q@x.example>\r\n";
  EXPECT_EQ(Run(S + "To: q@x.example\r\n" + B), S + out + M + B);
  ExpectOwnOutputKept(out);

  // The line-length limit counts the escaped form: the line is the name
  // and 16 bytes, and fits up to 4095 bytes.
  for (size_t nameLength : {size_t{4078}, size_t{4079}}) {
    SCOPED_TRACE(nameLength);
    const std::string n(nameLength - 2, 'n');
    WriteBook(folder_ + "address", n + "\"n: a@x.jp\r\n");
    std::string got = Run(S + "To: a@x.jp\r\n" + B);
    if (nameLength == 4078) {
      EXPECT_TRUE(got == S + "To: \"" + n + "\\\"n\" <a@x.jp>\r\n" + M + B);
    } else {
      EXPECT_TRUE(got == S + "To: a@x.jp\r\n" + B);
    }
  }
}

TEST_F(Rewrite, HeaderThatNeverEndsIsStillReplaced) {
  EXPECT_EQ(Run(S + "To: a@x.jp\r\nTo: Taro"), S + "To: \"A\" <a@x.jp>\r\nTo: Taro");
}

TEST_F(Rewrite, LocalPartNamesWithExp) {
  PluginSettings.exp = 1;
  EXPECT_EQ(Run(S + "From: taro_yamada@x.jp\r\n" + B),
            S + "From: \"Taro.Yamada\" <taro_yamada@x.jp>\r\n" + M + B);
}

TEST_F(Rewrite, HostBookNameAndThePluginBookLeftAlone) {
  WriteBook(folder_ + "address", "Taro Yamada: taro@x.jp\r\n");
  PluginSettings.book = 1;
  std::snprintf(PluginSettings.bookFile, kPathSize, "%sbook.txt", folder_.c_str());
  EXPECT_EQ(Run(S + "From: taro@x.jp\r\n" + B),
            S + "From: \"Taro Yamada\" <taro@x.jp>\r\n" + M + B);
  EXPECT_EQ(ReadBytes(folder_ + "book.txt"), "<missing>");
}

// A name the parsing would not read back (punctuation only) names nothing:
// the next source does, so that a second run finds the mail as it is.
TEST_F(Rewrite, ABookNameOfPunctuationOnlyNamesNothing) {
  WriteBook(folder_ + "address", "---: t@x.jp\r\n");
  const std::string out = "To: \"T\" <t@x.jp>\r\n";
  EXPECT_EQ(Run(S + "To: t@x.jp\r\n" + B), S + out + M + B);
  ExpectOwnOutputKept(out);
  UseDirectory();
  WriteBook(folder_ + "address", "");
  fake.entries.push_back({"p@x.jp", {{"cn", {"-- "}}}});
  EXPECT_EQ(Run(S + "To: p@x.jp\r\n" + B), S + "To: \"P\" <p@x.jp>\r\n" + M + B);
}

// The entry after the 0x1A line is found; the 0x1A inside its name, a
// control byte that names leave out when they are read, is not written.
TEST_F(Rewrite, HostBookIsReadPastAnEndOfFileByte) {
  WriteBook(folder_ + "address", "Other: o@x.jp\r\n\x1a\r\nTaro \x1a Yamada: taro@x.jp\r\n");
  const std::string out = "To: \"Taro  Yamada\" <taro@x.jp>\r\n";
  EXPECT_EQ(Run(S + "To: taro@x.jp\r\n" + B), S + out + M + B);
  ExpectOwnOutputKept(out);
}

TEST_F(Rewrite, SenderNamedByTheMailGoesToThePluginBook) {
  WriteBook(folder_ + "address", "Other: o@x.jp\r\n");
  PluginSettings.book = 1;
  std::snprintf(PluginSettings.bookFile, kPathSize, "%sbook.txt", folder_.c_str());
  std::string mail = S + "From: \"Taro\" <taro@x.jp>\r\nTo: \"H\" <h@x.jp>\r\n" + B;
  EXPECT_EQ(Run(mail), mail);
  EXPECT_EQ(ReadBytes(folder_ + "book.txt"), "Taro: <taro@x.jp>\r\n");
}

TEST_F(Rewrite, DirectoryNamesForSenderAndRecipients) {
  UseDirectory();
  PluginSettings.book = 1;
  std::snprintf(PluginSettings.bookFile, kPathSize, "%sbook.txt", folder_.c_str());
  for (int nerolan : {1, 0}) {
    SCOPED_TRACE(nerolan);
    PluginSettings.nerolan = nerolan;
    std::string extra = nerolan ? "X-Nerolan-Organization: " + kSalesSjis +
                                      "\r\nX-Nerolan-Title: Manager\r\n"
                                : "";
    EXPECT_EQ(Run(S + "From: taro@velmoran.jp\r\nTo: taro@velmoran.jp, hanako@velmoran.jp\r\n" + B),
              S + "From: \"" + kYamadaSjis + "\" <taro@velmoran.jp>\r\n" + extra +
                  "To: \"" + kYamadaSjis + (nerolan ? " \x81\x79" + kSalesSjis + "\x81\x7a" : "") +
                  "\" <taro@velmoran.jp>,\r\n\t \"Hanako Sato\" <hanako@velmoran.jp>\r\n" + M + B);
  }
  // Offered to the plug-in book without the host book (which is missing).
  EXPECT_EQ(ReadBytes(folder_ + "book.txt"), kYamadaSjis + ": <taro@velmoran.jp>\r\n");
  // One connection for the mail, closed at its end.
  EXPECT_EQ(fake.openConnections, 0);
}

// The addresses the mail and the book leave unnamed go to the directory
// together, each once, before a line is written; the names are those that
// one search per address gave.
TEST_F(Rewrite, OneDirectoryRoundForWhatTheMailAndTheBookLeaveUnnamed) {
  UseDirectory();
  WriteBook(folder_ + "address", "Hanako From Book: <hanako@velmoran.jp>\r\n");
  EXPECT_EQ(Run(S + "From: taro@velmoran.jp\r\n"
                    "To: \"Named\" <named@x.jp>, hanako@velmoran.jp, sub@nerolan.jp\r\n"
                    "Cc: TARO@velmoran.jp, taro@velmoran.jp\r\n" + B),
            S + "From: \"" + kYamadaSjis + "\" <taro@velmoran.jp>\r\n"
                "To: \"Named\" <named@x.jp>,\r\n\t \"Hanako From Book\" <hanako@velmoran.jp>,\r\n"
                "\t \"Nerolan Sub\" <sub@nerolan.jp>\r\n"
                "Cc: \"" + kYamadaSjis + "\" <TARO@velmoran.jp>,\r\n"
                "\t \"" + kYamadaSjis + "\" <taro@velmoran.jp>\r\n" + M + B);
  EXPECT_EQ(fake.filters, (std::vector<std::string>{
                              "(|(mail=taro@velmoran.jp)(mail=sub@nerolan.jp))"}));

  // More addresses than one search holds: two searches, one round.
  fake.filters.clear();
  std::string to = "To: taro@velmoran.jp";
  for (int i = 0; i < 60; ++i) to += ", p" + std::to_string(i) + "@velmoran.jp";
  std::string out = Run(S + to + "\r\n" + B);
  EXPECT_EQ(fake.filters.size(), 2u);
  EXPECT_NE(out.find("To: \"" + kYamadaSjis + "\" <taro@velmoran.jp>,\r\n"), std::string::npos);
  EXPECT_NE(out.find("\t \"P59\" <p59@velmoran.jp>\r\n"), std::string::npos);
}

TEST_F(Rewrite, DirectoryLinesOfSendersFollowTheirWholeFromField) {
  UseDirectory();
  PluginSettings.nerolan = 1;
  fake.entries.push_back({"taro@dev.nerolan.example",
                          {{"cn", {"Taro"}},
                           {"title;lang-ja-jp", {"Manager"}},
                           {"telephonenumber", {"03-1111"}}}});
  fake.entries.push_back({"jiro@dev.nerolan.example",
                          {{"cn", {"Jiro"}}, {"telephonenumber", {"03-2222"}}}});
  const std::string taro = "\"Taro\" <taro@dev.nerolan.example>";
  const std::string jiro = "\"Jiro\" <jiro@dev.nerolan.example>";
  const std::string taroLines =
      "X-Nerolan-Title: Manager\r\nX-Nerolan-telephonenumber: 03-1111\r\n";
  const std::string jiroLines = "X-Nerolan-telephonenumber: 03-2222\r\n";
  struct Row {
    const char* what;
    std::string header, out;
  } rows[] = {
      {"after the continuation line",
       "From: taro@dev.nerolan.example,\r\n jiro@dev.nerolan.example\r\nSubject: s\r\n",
       "From: " + taro + ",\r\n\t " + jiro + "\r\n" + taroLines + "Subject: s\r\n" + M},
      {"after the rest of the list, before the marker",
       "From: taro@dev.nerolan.example, jiro@dev.nerolan.example\r\n",
       "From: " + taro + ",\r\n\t " + jiro + "\r\n" + taroLines + M},
      {"each From field's own, after it",
       "From: taro@dev.nerolan.example,\r\n jiro@dev.nerolan.example\r\n"
       "From: jiro@dev.nerolan.example\r\nTo: taro@dev.nerolan.example\r\n",
       "From: " + taro + ",\r\n\t " + jiro + "\r\n" + taroLines + "From: " + jiro + "\r\n" +
           jiroLines + "To: " + taro + "\r\n" + M},
      {"before an over-long line, which ends the field",
       "From: taro@dev.nerolan.example\r\n " + std::string(5000, 'l') + "\r\n",
       "From: " + taro + "\r\n" + taroLines + " " + std::string(5000, 'l') + "\r\n" + M},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Run(S + r.header + B), S + r.out + B);
  }
  // A header that ends with the file: the lines come last.
  EXPECT_EQ(Run(S + "From: taro@dev.nerolan.example,\r\n jiro@dev.nerolan.example"),
            S + "From: " + taro + ",\r\n\t " + jiro + "\r\n" + taroLines);
}

TEST_F(Rewrite, ShortenedDomainsAreTriedWithExpAndWithoutAlias) {
  UseDirectory();
  PluginSettings.exp = 1;
  EXPECT_EQ(Run(S + "To: sub@a.b.nerolan.jp\r\n" + B),
            S + "To: \"Nerolan Sub\" <sub@a.b.nerolan.jp>\r\n" + M + B);
  // The address first; then every shortened form in one more round.
  EXPECT_EQ(fake.filters,
            (std::vector<std::string>{"(mail=sub@a.b.nerolan.jp)",
                                      "(|(mail=sub@b.nerolan.jp)(mail=sub@nerolan.jp))"}));
  fake.filters.clear();
  std::snprintf(PluginSettings.convert, kConvertSize, "a.b.nerolan.jp,c.nerolan.jp");
  EXPECT_EQ(Run(S + "To: sub@a.b.nerolan.jp\r\n" + B),
            S + "To: \"Sub\" <sub@a.b.nerolan.jp>\r\n" + M + B);
  EXPECT_EQ(fake.filters, (std::vector<std::string>{"(mail=sub@c.nerolan.jp)"}));
}

TEST_F(Rewrite, NoDirectoryConnectionWhenNothingNeedsIt) {
  UseDirectory();
  std::string mail = S + "From: \"Taro\" <taro@velmoran.jp>\r\n" + B;
  EXPECT_EQ(Run(mail), mail);
  EXPECT_TRUE(fake.calls.empty());
}

// Encoded words are decoded by readers only outside quotes.
TEST_F(Rewrite, NamesOfEncodedWordsGoWithoutQuotes) {
  const std::string ew = "=?ISO-2022-JP?B?GyRCOzNFRBsoQg==?=";
  struct Row {
    const char* what;
    std::string name, written;  // in the book, in the rewritten line
  } rows[] = {
      {"one encoded word", ew, ew},
      {"with atoms beside it", "Dr. " + ew + " Jr", "\"Dr. " + ew + " Jr\""},
      {"with an atom", ew + " san", ew + " san"},
      {"Q encoding in lower case", "=?utf-8?q?Taro_Y?=", "=?utf-8?q?Taro_Y?="},
      {"a word that is neither", ew + " (x)", "\"" + ew + " (x)\""},
      {"no encoded word: quoted", "Taro Yamada", "\"Taro Yamada\""},
      {"no encoding letter", "=?ISO-2022-JP?X?abc?=", "\"=?ISO-2022-JP?X?abc?=\""},
      {"no encoded text", "=?ISO-2022-JP?B?" "?=", "\"=?ISO-2022-JP?B?" "?=\""},
      {"a blank in the encoded text", "=?a?Q?b c?=", "\"=?a?Q?b c?=\""},
      {"no charset", "=?" "?B?abc?=", "\"=?" "?B?abc?=\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WriteBook(folder_ + "address", r.name + ": e@x.example\r\n");
    const std::string out = "To: " + r.written + " <e@x.example>\r\n";
    EXPECT_EQ(Run(S + "To: e@x.example\r\n" + B), S + out + M + B);
    ExpectOwnOutputKept(out);
  }
}

// A field kept as the mail has it asks nobody for names, adds nothing to
// the plug-in's book and gets no directory lines.
TEST_F(Rewrite, AKeptFieldTouchesNothing) {
  UseDirectory();
  PluginSettings.nerolan = 1;
  PluginSettings.book = 1;
  std::snprintf(PluginSettings.bookFile, kPathSize, "%sbook.txt", folder_.c_str());
  const std::string from = "From: Taro (Sales) <taro@velmoran.jp>\r\n";
  EXPECT_EQ(Run(S + from + "To: hanako@velmoran.jp\r\n" + B),
            S + from + "To: \"Hanako Sato\" <hanako@velmoran.jp>\r\n" + M + B);
  EXPECT_EQ(fake.filters, (std::vector<std::string>{"(mail=hanako@velmoran.jp)"}));
  EXPECT_EQ(ReadBytes(folder_ + "book.txt"), "<missing>");
  // Alone it is no change.
  const std::string alone = S + "From: <\"taro\"@velmoran.jp>\r\n" + B;
  EXPECT_EQ(Run(alone), alone);
}

TEST_F(Rewrite, LongNamesAndAddressesAtTheLimits) {
  // A name from the host book (its entry line still fits the book's line
  // buffer) makes a rewritten line of the name and 16 bytes: 4079 fits the
  // line buffer exactly, 4080 does not and the line stays as it was.
  for (size_t nameLength : {size_t{4079}, size_t{4080}}) {
    SCOPED_TRACE(nameLength);
    std::string name(nameLength, 'n');
    WriteBook(folder_ + "address", name + ": a@x.jp\r\n");
    std::string out = Run(S + "To: a@x.jp\r\n" + B);
    if (nameLength == 4079) {
      EXPECT_TRUE(out == S + "To: \"" + name + "\" <a@x.jp>\r\n" + M + B);
    } else {
      EXPECT_TRUE(out == S + "To: a@x.jp\r\n" + B);
    }
  }
  // Joined, and too long once rewritten: its lines go as they were.
  WriteBook(folder_ + "address", std::string(4080, 'n') + ": a@x.jp\r\n");
  std::string out0 = Run(S + "From: f@x.jp\r\nTo: \r\n a@x.jp \r\n" + B);
  EXPECT_TRUE(out0 == S + "From: \"F\" <f@x.jp>\r\nTo: \r\n a@x.jp \r\n" + M + B);
  // Lines joined past the buffer go as the mail has them, and the next
  // field is handled on its own.
  std::string longName(3000, 'q');
  const std::string longField =
      "To: \"" + longName + "\r\n \"" + longName + "\" <a@x.jp>\r\n";
  std::string out = Run(S + longField + "From: f@x.jp\r\n" + B);
  EXPECT_TRUE(out == S + longField + "From: \"F\" <f@x.jp>\r\n" + M + B);
}

}  // namespace
