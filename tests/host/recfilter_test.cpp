// APCRecFilter through the real DLL in the test host: the newsgroup import.
#include <gtest/gtest.h>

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

// One host process, two mails, the AL-Mail32 address book edited between
// them as a user edits it: the second mail gets the names of the new book,
// though the first one's book was kept in memory.
TEST(RecFilter, AddressBookEditedBetweenTwoMailsIsSeen) {
  // Both addresses are bare, so a display name in the result must have come from an address book.
  const std::string mail =
      "X-ALMail-Status: AAAA\r\nFrom: taro@x.jp\r\nTo: jiro@x.jp\r\n\r\nbody\r\n";
  struct Row {
    const char* what;
    std::string first, then;  // the books; then empty: the book is deleted
    // Wanted names are looked for together with their address, unwanted ones by the quoted name
    // alone, so a leftover name is found whatever follows it.
    std::vector<std::string> inFirst, inSecond, notInSecond;
  } rows[] = {
      {"an entry added", "Taro: taro@x.jp\r\n", "Taro: taro@x.jp\r\nJiro: jiro@x.jp\r\n",
       {"\"Taro\" <taro@x.jp>"}, {"\"Taro\" <taro@x.jp>", "\"Jiro\" <jiro@x.jp>"}, {}},
      {"an entry removed", "Taro: taro@x.jp\r\nJiro: jiro@x.jp\r\n", "Jiro: jiro@x.jp\r\n",
       {"\"Taro\" <taro@x.jp>", "\"Jiro\" <jiro@x.jp>"}, {"\"Jiro\" <jiro@x.jp>"},
       {"\"Taro\""}},
      {"replaced by a book of the same size a second later", "Taro: taro@x.jp\r\n",
       "Tarp: taro@x.jp\r\n", {"\"Taro\" <taro@x.jp>"}, {"\"Tarp\" <taro@x.jp>"},
       {"\"Taro\""}},
      {"the book deleted", "Taro: taro@x.jp\r\n", "", {"\"Taro\" <taro@x.jp>"}, {},
       {"\"Taro\""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string folder = NewFolder();
    // LDAP=0 keeps the directory from supplying names, which leaves the address book as their
    // source.
    WriteBytes(folder + "Mailbox.ini", "[VMRN]\r\nADRCNV=1\r\nDELETE=0\r\nMARK=0\r\nLDAP=0\r\n");
    WriteBytes(folder + "address", r.first);
    // The second book waits under another name until the host copies it over the first between the
    // two mails.
    WriteBytes(folder + "new-address", r.then);
    WriteBytes(folder + "0001.txt", mail);
    WriteBytes(folder + "0002.txt", mail);
    // The edit is a command of the same host run, because a new process would start without the
    // book held in memory.
    const std::string edit = r.then.empty()
                                 ? "delete \"" + folder + "address\""
                                 : "copy \"" + folder + "new-address\" \"" + folder + "address\"";
    // The pause puts the edit more than a second after the first mail. In the same-size row both
    // books have 17 bytes, so their size cannot tell them apart.
    wintest::Run run = RunProgram("\"" + kBin + "Almail.exe\" --mailbox \"" +
                         folder.substr(0, folder.size() - 1) + "\" load startup recfilter \"" +
                         folder + "0001.txt\" sleep 1100 " + edit + " recfilter \"" + folder +
                         "0002.txt\"");
    EXPECT_NE(run.output.find("recfilter: 0\r\nsleep: ok\r\n"), std::string::npos) << run.output;
    // The edit's own line begins with "copy" or "delete", so only its end is matched; the second
    // mail's result must follow it directly.
    EXPECT_NE(run.output.find(": ok\r\nrecfilter: 0\r\n"), std::string::npos) << run.output;
    const std::string first = ReadBytes(folder + "0001.txt");
    const std::string second = ReadBytes(folder + "0002.txt");
    for (const std::string& n : r.inFirst) EXPECT_NE(first.find(n), std::string::npos) << first;
    for (const std::string& n : r.inSecond) EXPECT_NE(second.find(n), std::string::npos) << second;
    // When an entry is removed or the book deleted, a stale book would still pass the loop above;
    // only this one notices it.
    for (const std::string& n : r.notInSecond)
      EXPECT_EQ(second.find(n), std::string::npos) << second;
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
