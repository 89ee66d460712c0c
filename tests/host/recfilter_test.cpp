// APCRecFilter through the real DLL in the test host: the newsgroup import.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/wintest.h"

using namespace wintest;

namespace {

// Runs the host on a mailbox folder with `ini` and one mail; returns its
// output. The folder goes without its closing backslash (the host adds it).
std::string Receive(const std::string& ini, const std::string& mail,
                    std::string* mailPath, std::string* bytesAfter) {
  std::string folder = NewFolder();
  // NewFolder returns the path with its closing backslash, so file names can be appended to it
  // directly.
  WriteBytes(folder + "Mailbox.ini", ini);
  *mailPath = folder + "0001.txt";
  WriteBytes(*mailPath, mail);
  // Under the usual Windows argument rules a backslash right before the closing quote would make
  // that quote a literal character, and the words after it would run into the folder's name.
  std::string box = folder.substr(0, folder.size() - 1);
  // The host carries out its words in order and prints a line for them; the closing "imports"
  // prints how many imports it was asked for.
  Run r = RunProgram("\"" + kBin + "Almail.exe\" --mailbox \"" + box +
                     "\" load startup recfilter \"" + *mailPath +
                     "\" imports");
  *bytesAfter = ReadBytes(*mailPath);
  return r.output;
}

// Runs a host on the mailbox folder `folder` (with its backslash) with the
// commands after "load startup"; returns its output.
std::string Host(const std::string& folder, const std::string& commands) {
  return RunProgram("\"" + kBin + "Almail.exe\" --mailbox \"" +
                    folder.substr(0, folder.size() - 1) + "\" load startup " + commands)
      .output;
}

// One host process, two mails, the AL-Mail32 address book edited between
// them as a user edits it: the second mail gets the names of the new book,
// though the first one's book was kept in memory, and is what a fresh
// process writes for the book as it is then. Among the edits those that
// keep the size and the last-write time: a save by rename that keeps the
// time, and a write in place to the same size with the time set back.
TEST(RecFilter, AddressBookEditedBetweenTwoMailsIsSeen) {
  const std::string mail =
      "X-ALMail-Status: AAAA\r\nFrom: taro@x.jp\r\nTo: jiro@x.jp\r\n\r\nbody\r\n";
  struct Row {
    const char* what;
    std::string first, then;  // the books; then empty: the book is deleted
    const char* edit;         // the host's command that puts `then` in place
    std::vector<std::string> inFirst, inSecond, notInSecond;
  } rows[] = {
      {"an entry added", "Taro: taro@x.jp\r\n", "Taro: taro@x.jp\r\nJiro: jiro@x.jp\r\n", "copy",
       {"\"Taro\" <taro@x.jp>"}, {"\"Taro\" <taro@x.jp>", "\"Jiro\" <jiro@x.jp>"}, {}},
      {"an entry removed", "Taro: taro@x.jp\r\nJiro: jiro@x.jp\r\n", "Jiro: jiro@x.jp\r\n", "copy",
       {"\"Taro\" <taro@x.jp>", "\"Jiro\" <jiro@x.jp>"}, {"\"Jiro\" <jiro@x.jp>"},
       {"\"Taro\""}},
      {"replaced by a book of the same size a second later", "Taro: taro@x.jp\r\n",
       "Tarp: taro@x.jp\r\n", "copy", {"\"Taro\" <taro@x.jp>"}, {"\"Tarp\" <taro@x.jp>"},
       {"\"Taro\""}},
      {"saved by rename keeping its last-write time", "Taro: taro@x.jp\r\n",
       "Tarp: taro@x.jp\r\n", "saveover", {"\"Taro\" <taro@x.jp>"}, {"\"Tarp\" <taro@x.jp>"},
       {"\"Taro\""}},
      {"written in place to the same size, its time set back", "Taro: taro@x.jp\r\n",
       "Tarp: taro@x.jp\r\n", "writeover", {"\"Taro\" <taro@x.jp>"}, {"\"Tarp\" <taro@x.jp>"},
       {"\"Taro\""}},
      {"the book deleted", "Taro: taro@x.jp\r\n", "", "delete", {"\"Taro\" <taro@x.jp>"}, {},
       {"\"Taro\""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string folder = NewFolder();
    WriteBytes(folder + "Mailbox.ini", "[VMRN]\r\nADRCNV=1\r\nDELETE=0\r\nMARK=0\r\nLDAP=0\r\n");
    WriteBytes(folder + "address", r.first);
    WriteBytes(folder + "new-address", r.then);
    WriteBytes(folder + "0001.txt", mail);
    WriteBytes(folder + "0002.txt", mail);
    WriteBytes(folder + "0003.txt", mail);
    const std::string edit =
        r.then.empty() ? "delete \"" + folder + "address\""
                       : std::string(r.edit) + " \"" + folder + "new-address\" \"" + folder +
                             "address\"";
    const std::string output = Host(folder, "recfilter \"" + folder + "0001.txt\" sleep 1100 " +
                                                edit + " recfilter \"" + folder + "0002.txt\"");
    EXPECT_NE(output.find("recfilter: 0\r\nsleep: ok\r\n"), std::string::npos) << output;
    EXPECT_NE(output.find(": ok\r\nrecfilter: 0\r\n"), std::string::npos) << output;
    const std::string first = ReadBytes(folder + "0001.txt");
    const std::string second = ReadBytes(folder + "0002.txt");
    for (const std::string& n : r.inFirst) EXPECT_NE(first.find(n), std::string::npos) << first;
    for (const std::string& n : r.inSecond) EXPECT_NE(second.find(n), std::string::npos) << second;
    for (const std::string& n : r.notInSecond)
      EXPECT_EQ(second.find(n), std::string::npos) << second;
    // A fresh process, the book as it is now.
    const std::string fresh = Host(folder, "recfilter \"" + folder + "0003.txt\"");
    EXPECT_NE(fresh.find("recfilter: 0\r\n"), std::string::npos) << fresh;
    EXPECT_EQ(second, ReadBytes(folder + "0003.txt"));
  }
}

// The heap bytes of the last "counts:" line of a host's output; 0 when
// there is none.
unsigned long HeapOf(const std::string& output) {
  const std::size_t at = output.rfind("counts: heap ");
  return at == std::string::npos ? 0 : std::strtoul(output.c_str() + at + 13, nullptr, 10);
}

// One book file is read and kept once, whatever names it: the AL-Mail32
// book that is BOOKFILE too, under another spelling of its path, costs the
// process what the book alone does (a second copy would take more than
// the file's size), and the second mail gets what a fresh process gives.
TEST(RecFilter, OneBookFileIsKeptOnceWhateverNamesIt) {
  std::string book;
  for (int i = 0; book.size() < 300000; ++i)
    book += "Person " + std::to_string(i) + ": <person" + std::to_string(i) + "@x.jp>\r\n";
  book += "Taro: <taro@x.jp>\r\n";
  const std::string mail =
      "X-ALMail-Status: AAAA\r\nFrom: New One <new@x.jp>\r\nTo: taro@x.jp\r\n\r\nbody\r\n";
  const std::string settings = "[VMRN]\r\nADRCNV=1\r\nDELETE=0\r\nMARK=0\r\nLDAP=0\r\n";
  struct Run {
    std::string output, second, fresh, book;
  };
  auto run = [&](const std::string& more, const char* bookFile) {
    const std::string folder = NewFolder();
    std::string ini = settings + more;
    if (bookFile != nullptr) ini += "BOOKFILE=" + folder + bookFile + "\r\n";
    WriteBytes(folder + "Mailbox.ini", ini);
    WriteBytes(folder + "address", book);
    for (const char* name : {"0001.txt", "0002.txt", "0003.txt"}) WriteBytes(folder + name, mail);
    Run r;
    r.output = Host(folder, "recfilter \"" + folder + "0001.txt\" recfilter \"" + folder +
                                "0002.txt\" counts");
    r.second = ReadBytes(folder + "0002.txt");
    r.book = ReadBytes(folder + "address");
    Host(folder, "recfilter \"" + folder + "0003.txt\"");
    r.fresh = ReadBytes(folder + "0003.txt");
    return r;
  };
  const Run alone = run("BOOK=0\r\n", nullptr);
  const Run both = run("BOOK=1\r\n", "ADDRESS");
  const Run spelled = run("BOOK=1\r\n", ".\\address");
  ASSERT_NE(HeapOf(alone.output), 0u) << alone.output;
  for (const Run* r : {&both, &spelled}) {
    SCOPED_TRACE(r == &both ? "BOOKFILE in capitals" : "BOOKFILE through \".\\\"");
    EXPECT_NE(r->second.find("\"Taro\" <taro@x.jp>"), std::string::npos) << r->second;
    EXPECT_EQ(r->second, r->fresh);
    // The sender went to BOOKFILE once, and is the host book's now too.
    EXPECT_TRUE(r->book.compare(0, book.size(), book) == 0);
    EXPECT_EQ(r->book.substr(book.size()), "New One: <new@x.jp>\r\n");
    ASSERT_NE(HeapOf(r->output), 0u) << r->output;
    EXPECT_LT(HeapOf(r->output), HeapOf(alone.output) + book.size() / 2)
        << alone.output << "\n" << r->output;
  }
}

// Shared by the next two tests, so that the settings alone decide what becomes of it.
const std::string kPosting =
    "X-ALMail-Status: AAA\r\nV-OVAD-Azovivudo: velmoran.general\r\n"
    "Message-ID: <abc@x>\r\n\r\nbody\r\n";

TEST(RecFilter, NewsgroupPostingIsImportedAndLeftAlone) {
  std::string path, after;
  std::string out = Receive("[VMRN]\r\nVOVU=1\r\nMailBox=News\\Inbox.box\r\n",
                            kPosting, &path, &after);
  // An imported posting returns 4, where an ordinary mail returns 0.
  EXPECT_NE(out.find("recfilter: 4\r\n"), std::string::npos) << out;
  // The host was handed the mail's full path and the MailBox value exactly as the settings spell
  // it.
  EXPECT_NE(out.find("import: " + path + " -> News\\Inbox.box (0)\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("imports: 1\r\n"), std::string::npos) << out;
  EXPECT_EQ(after, kPosting);
}

TEST(RecFilter, WithoutVovuThePostingIsAnOrdinaryMail) {
  std::string path, after;
  // MailBox stays set, which shows that a target mailbox without VOVU=1 starts no import.
  std::string out = Receive("[VMRN]\r\nMailBox=News\\Inbox.box\r\n", kPosting,
                            &path, &after);
  EXPECT_NE(out.find("recfilter: 0\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("imports: 0\r\n"), std::string::npos) << out;
}

TEST(RecFilter, RepairedIdAndHighImportanceThroughTheDll) {
  std::string path, after;
  std::string mail =
      "X-ALMail-Status: AAAA\r\nMessage-ID: <20261220.0001>\r\n"
      "Importance: High\r\n\r\nbody\r\n";
  std::string out = Receive("[VMRN]\r\nDELETE=0\r\nADRCNV=0\r\n", mail, &path,
                            &after);
  EXPECT_NE(out.find("recfilter: 0\r\n"), std::string::npos) << out;
  // rfind from position 0 is a test for a prefix: it gives 0 on a match there and npos otherwise.
  // The id has no "@", so it is quoted and gets "@MHS"; the importance turns AAAA into BAAA. The
  // prefix stops at "X-Face: ", leaving that value unchecked.
  EXPECT_EQ(after.rfind("X-ALMail-Status: BAAA\r\n"
                        "Message-ID: <\"20261220.0001\"@MHS>\r\n"
                        "Importance: High\r\n"
                        "X-Velmoran-Rariduzer-Plugin: Message-Id / Face\r\n"
                        "X-Face: ",
                        0),
            0u)
      << after;
  EXPECT_NE(after.find("\r\n\r\nbody\r\n"), std::string::npos) << after;
}

TEST(RecFilter, GatewayPartsLeaveAndTheMailBecomesPlain) {
  std::string path, after;
  std::string mail =
      "X-ALMail-Status: AAAA\r\nMessage-ID: <a@b>\r\nPriority: urgent\r\n"
      "Content-Type: multipart/mixed; boundary=\"gw\"\r\n\r\npreamble\r\n"
      "--gw\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n"
      "\r\nHello.\r\n"
      "--gw\r\nContent-Type: application/rtf;\r\n\tname=\"RFB1.rtf\"\r\n\r\ne1xy\r\n"
      "--gw\r\nContent-Type: text/html;\r\n\tname=\"U0000001.HTM\"\r\n\r\nPGh0\r\n"
      "--gw--\r\n";
  // Only ADRCNV is given, so the parts are removed under the default settings.
  std::string out = Receive("[VMRN]\r\nADRCNV=0\r\n", mail, &path, &after);
  EXPECT_NE(out.find("recfilter: 0\r\n"), std::string::npos) << out;
  // Single-part status, then the urgent mark over its first two characters.
  EXPECT_EQ(after.rfind("X-ALMail-Status: AQBA\r\nMessage-ID: <a@b>\r\n"
                        "Priority: urgent\r\n"
                        "X-Velmoran-Rariduzer-Plugin: RTF / Face\r\n"
                        "Content-Type: text/plain\r\n"
                        "Content-Transfer-Encoding: 7bit\r\nX-Face: ",
                        0),
            0u)
      << after;
  // The blank line must stand directly before the text, so none of the part's own header lines may
  // remain in the body.
  EXPECT_NE(after.find("\r\n\r\nHello.\r\n"), std::string::npos) << after;
  // This covers the separators between the parts as well as the closing "--gw--".
  EXPECT_EQ(after.find("--gw"), std::string::npos) << after;
}

TEST(RecFilter, MarkOffInTheSettingsLeavesThePriorityAlone) {
  std::string path, after;
  std::string mail =
      "X-ALMail-Status: AAAA\r\nMessage-ID: <a@b>\r\nImportance: High\r\n\r\nb\r\n";
  // The id already has its "@" and there are no addresses to name, so the importance is the one
  // thing here that could change the mail.
  Receive("[VMRN]\r\nMARK=0\r\n", mail, &path, &after);
  EXPECT_EQ(after, mail);
}

}  // namespace
