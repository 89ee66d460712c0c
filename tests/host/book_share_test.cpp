// The plug-in book that two mail clients share: two hosts at once, each
// on its own mailbox, both with BOOK on and one BOOKFILE, each adding
// senders that only it sees. Every sender must be in the book once, on a
// line of its own, with no blank or torn line (an append that is not one
// step, or an "already there" check made apart from the append, loses or
// doubles entries here). The book starts with a last line without a line
// end, as Notepad saves it: that entry must stay whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/host/wintest.h"

using namespace wintest;

namespace {

constexpr int kSendersEach = 150;
const std::string kOldLine = "Old: <old@x.jp>";

// The entry line the plug-in writes for sender i of host h.
std::string EntryOf(int host, int i) {
  return "Sender " + std::to_string(host) + "-" + std::to_string(i) + ": <h" +
         std::to_string(host) + ".s" + std::to_string(i) + "@x.example>";
}

// One host's command line: a mailbox with the shared book, and a mail for
// each of its senders, whose names come from the mail.
std::string HostFor(int host, const std::string& book) {
  const std::string folder = NewFolder();
  WriteBytes(folder + "Mailbox.ini", "[VMRN]\r\nBOOK=1\r\nBOOKFILE=" + book + "\r\n");
  WriteBytes(folder + "address", "");  // AL-Mail32's own book, empty
  std::string command = "\"" + kBin + "Almail.exe\" --close-boxes --mailbox \"" +
                        folder.substr(0, folder.size() - 1) + "\" load startup";
  for (int i = 0; i < kSendersEach; ++i) {
    const std::string mail = folder + "m" + std::to_string(i) + ".txt";
    const std::string tag = std::to_string(host) + "-" + std::to_string(i);
    WriteBytes(mail, "X-ALMail-Status: AAAA\r\nMessage-ID: <" + tag +
                         "@x.example>\r\nFrom: \"Sender " + tag + "\" <h" +
                         std::to_string(host) + ".s" + std::to_string(i) +
                         "@x.example>\r\n\r\nbody\r\n");
    command += " recfilter \"" + mail + "\"";
  }
  return command;
}

TEST(SharedBook, TwoHostsKeepEveryEntryOnce) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string book = NewFolder() + "shared-book.txt";
    WriteBytes(book, kOldLine);
    const std::vector<unsigned long> codes =
        RunAtOnce({HostFor(1, book), HostFor(2, book)}, 120000);
    for (unsigned long code : codes) EXPECT_EQ(code, 0u);

    const std::string bytes = ReadBytes(book);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.compare(bytes.size() - 2, 2, "\r\n"), 0) << "the book ends in a torn line";
    std::map<std::string, int> seen;
    std::vector<std::string> odd;  // blank, torn or unknown lines
    std::map<std::string, bool> expected{{kOldLine, true}};
    for (int host = 1; host <= 2; ++host)
      for (int i = 0; i < kSendersEach; ++i) expected[EntryOf(host, i)] = true;
    for (size_t at = 0; at < bytes.size();) {
      size_t end = bytes.find("\r\n", at);
      if (end == std::string::npos) end = bytes.size();
      const std::string line = bytes.substr(at, end - at);
      if (expected.count(line) != 0)
        ++seen[line];
      else
        odd.push_back(line);
      at = end + 2;
    }
    EXPECT_TRUE(odd.empty()) << odd.size() << " odd lines, the first: \"" << (odd.empty() ? "" : odd.front()) << "\"";
    EXPECT_EQ(seen.size(), expected.size()) << "entries lost";
    for (const auto& [line, count] : seen) EXPECT_EQ(count, 1) << line;
    EXPECT_EQ(bytes.compare(0, kOldLine.size() + 2, kOldLine + "\r\n"), 0)
        << "the first entry was glued to the old last line";
  }
}

}  // namespace
