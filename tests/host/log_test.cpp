// The received-mail log of the real DLL in the test host: the line each
// kind of mail leaves, the log renamed at 1 MB (at any length of its
// path), a line that a full disk cuts short taken back, two hosts sharing
// one log (also as they pass 1 MB together), a log that cannot be
// written, and never the stored password in a line.
// The Log.* tests run through with_full_disk.sh.
// The Directory* tests need the servers of tests/directory/with_directory.sh
// and the directory round's report.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/wintest.h"

using namespace wintest;

namespace {

// A value of LDAP-PASSWORD as the setup dialog stores it (Base64 of a
// protected blob); no line may hold it or a piece of it.
const char kStoredPassword[] =
    "AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAAGpY1ZDLqv0uyYvR1c2VyLXNlY3JldA==";

std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(log.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// "YYYY-MM-DD hh:mm:ss " in front, "; total N ms" at the end: the line
// between them, with N as "#"; "<bad line>" and the line when it is not so.
std::string Body(const std::string& line) {
  const char* shape = "dddd-dd-dd dd:dd:dd ";
  bool ok = line.size() > 20;
  for (int i = 0; ok && i < 20; ++i)
    ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                         : line[i] == shape[i];
  size_t total = line.rfind("; total ");
  ok = ok && total != std::string::npos && line.size() > total + 11 &&
       line.compare(line.size() - 3, 3, " ms") == 0;
  for (size_t i = total + 8; ok && i < line.size() - 3; ++i)
    ok = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
  if (!ok) return "<bad line> " + line;
  return line.substr(20, total - 20) + "; total # ms";
}

// One mailbox folder with its settings and a log, LOG relative to it.
class Mailbox {
 public:
  // With `storedPassword`, the settings hold a password text that no line
  // may show (not one this user can unprotect: a directory round refuses
  // it as a setting error).
  explicit Mailbox(const std::string& settings, bool storedPassword = true) {
    WriteBytes(folder + "Mailbox.ini",
               "[VMRN]\r\nLOG=vmrn.log\r\n" +
                   (storedPassword ? "LDAP-PASSWORD=" + std::string(kStoredPassword) + "\r\n"
                                   : std::string()) +
                   settings);
  }
  // Puts each mail into the folder under its name and runs one host on all
  // of them in order; returns the host's output.
  std::string Receive(const std::vector<std::pair<std::string, std::string>>& mails) {
    std::string command = "\"" + kBin + "Almail.exe\" --close-boxes --mailbox \"" +
                          Box() + "\" load startup";
    for (const auto& [name, bytes] : mails) {
      WriteBytes(folder + name, bytes);
      command += " recfilter \"" + folder + name + "\"";
    }
    wintest::Run r = RunProgram(command);
    EXPECT_EQ(r.exitCode, 0u) << r.output;
    return r.output;
  }
  std::string Box() const { return folder.substr(0, folder.size() - 1); }
  std::string Log() const { return ReadBytes(log); }
  std::vector<std::string> Bodies() const {
    std::vector<std::string> out;
    for (const std::string& l : Lines(Log())) out.push_back(Body(l));
    return out;
  }

  std::string folder = NewFolder();
  std::string log = folder + "vmrn.log";
};

// Message-ID without a domain: the first filter changes it.
const std::string kRepaired =
    "X-ALMail-Status: AAAA\r\nMessage-ID: <20261220.0001>\r\n"
    "From: \"Taro\" <taro.yamada@velmoran.example.jp>\r\n\r\nbody\r\n";
// Every filter on, none changes it.
const std::string kPlain =
    "X-ALMail-Status: AAAA\r\nMessage-ID: <p.1@velmoran.example.jp>\r\n"
    "From: \"Taro\" <taro.yamada@velmoran.example.jp>\r\n\r\nbody\r\n";
// Every filter but the attachments' changes it: the Message-ID, the mark
// and the sender's name from the address.
const std::string kMarked =
    "X-ALMail-Status: AAAA\r\nMessage-ID: <20261220.0002>\r\n"
    "Importance: High\r\nFrom: taro.yamada@velmoran.example.jp\r\n\r\nbody\r\n";
const std::string kPosting =
    "X-ALMail-Status: AAA\r\nV-OVAD-Azovivudo: velmoran.general\r\n"
    "Message-ID: <abc@x>\r\n\r\nbody\r\n";

void ExpectNoPassword(const std::string& log) {
  EXPECT_EQ(log.find(kStoredPassword), std::string::npos) << log;
  EXPECT_EQ(log.find("AQAAANCM"), std::string::npos) << log;
}

TEST(Log, ALineForEachMail) {
  Mailbox box("VOVU=1\r\nMailBox=News\\Inbox.box\r\n");
  std::string out = box.Receive({{"0001.txt", kRepaired},
                                 {"0002.txt", kPlain},
                                 {"0003.txt", kPosting},
                                 {"0004.txt", kMarked}});
  EXPECT_EQ(out.find("box caption"), std::string::npos) << out;
  EXPECT_EQ(box.Bodies(), (std::vector<std::string>{
                              "0001.txt: changed (Message-Id); total # ms",
                              "0002.txt: unchanged; total # ms",
                              "0003.txt: imported into News\\Inbox.box; total # ms",
                              "0004.txt: changed (Message-Id, Face, Address); total # ms",
                          }))
      << box.Log();
  ExpectNoPassword(box.Log());
}

// A mail held open by another program cannot be replaced (Wine refuses to
// move a file over an open one): left as it was, and the line says so.
TEST(Log, AFailedReplacement) {
  Mailbox box("");
  const std::string mail = kMarked;
  WriteBytes(box.folder + "0001.txt", mail);
  HANDLE held = CreateFileA((box.folder + "0001.txt").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string command = "\"" + kBin + "Almail.exe\" --close-boxes --mailbox \"" +
                        box.Box() + "\" load startup recfilter \"" +
                        box.folder + "0001.txt\"";
  wintest::Run r = RunProgram(command);
  CloseHandle(held);
  EXPECT_NE(r.output.find("recfilter: 0\r\n"), std::string::npos) << r.output;
  EXPECT_EQ(ReadBytes(box.folder + "0001.txt"), mail);
  EXPECT_EQ(box.Bodies(),
            (std::vector<std::string>{
                "0001.txt: left unchanged: replacing it failed when moving the new "
                "file over it (changes of Message-Id, Face, Address); total # ms"}))
      << box.Log();
}

// At 1 MB the log becomes vmrn.log.old, replacing an older one, and a new
// log starts with the line that did not fit.
TEST(Log, RenamedAtOneMegabyte) {
  Mailbox box("");
  const std::string full((1u << 20) - 10, 'a');
  WriteBytes(box.log, full);
  WriteBytes(box.log + ".old", "an older generation\r\n");
  box.Receive({{"0001.txt", kPlain}});
  EXPECT_EQ(ReadBytes(box.log + ".old"), full);
  EXPECT_EQ(box.Bodies(),
            std::vector<std::string>{"0001.txt: unchanged; total # ms"});
  // Below the limit the log just grows.
  box.Receive({{"0002.txt", kPlain}});
  EXPECT_EQ(box.Bodies().size(), 2u);
  EXPECT_EQ(ReadBytes(box.log + ".old"), full);
}

// At any length of the log's path the log is renamed at 1 MB: also where
// the old name passes MAX_PATH (a log of 256 to 259 characters, whose
// ".old" name takes 260 to 263). The log's own name is made long.
TEST(Log, RenamedAtAnyPathLength) {
  constexpr std::size_t kLogLineSize = 4096;  // no line is longer
  for (std::size_t length : {250u, 256u, 257u, 259u}) {
    SCOPED_TRACE(std::to_string(length) + " characters");
    Mailbox box("");
    const std::size_t name = length - box.folder.size();
    box.log = box.folder + "vmrn" + std::string(name - 8, 'l') + ".log";
    ASSERT_EQ(box.log.size(), length);
    WriteBytes(box.folder + "Mailbox.ini", "[VMRN]\r\nLOG=" + box.log + "\r\n");
    const std::string full((1u << 20) - 10, 'a');
    WriteBytes(box.log, full);
    WriteBytes(box.log + ".old", "an older generation\r\n");
    box.Receive({{"0001.txt", kPlain}});
    EXPECT_EQ(ReadBytes(box.log + ".old").size(), full.size());
    if (box.Log().size() > kLogLineSize) {
      ADD_FAILURE() << "not renamed: " << box.Log().size() << " bytes";
      continue;
    }
    EXPECT_EQ(box.Bodies(), std::vector<std::string>{"0001.txt: unchanged; total # ms"});
    box.Receive({{"0002.txt", kPlain}});
    EXPECT_EQ(box.Bodies().size(), 2u);
  }
}

// On a full disk (with_full_disk.sh) a line that does not fit leaves the
// log as it was: no piece of it is left for the next line to be glued
// to. The log's last block has room for a part of the line, and the file
// system none for another block; once there is room again, the next
// mail's line follows the last whole one.
TEST(Log, ALineCutShortIsTakenBack) {
  const std::string disk = Env("VMRN_FULL_DISK");
  ASSERT_FALSE(disk.empty()) << "run through tests/host/with_full_disk.sh";
  constexpr std::size_t kBlock = 4096;  // the file system's (tmpfs: a page)
  Mailbox box("");
  box.log = disk + "\\vmrn.log";
  WriteBytes(box.folder + "Mailbox.ini", "[VMRN]\r\nLOG=" + box.log + "\r\n");
  const std::string start = std::string(2 * kBlock - 20 - 2, 'x') + "\r\n";
  WriteBytes(box.log, start);
  // Every block left, taken a block at a time.
  const std::string filler = disk + "\\filler";
  HANDLE f = CreateFileA(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  const std::string block(kBlock, 'f');
  DWORD written = 0;
  while (WriteFile(f, block.data(), kBlock, &written, nullptr) && written == kBlock) {
  }
  CloseHandle(f);
  box.Receive({{"a.txt", kRepaired}});
  EXPECT_EQ(box.Log().size(), start.size());
  EXPECT_TRUE(box.Log() == start) << box.Log().substr(start.size() - 2);
  ASSERT_TRUE(DeleteFileA(filler.c_str()));
  box.Receive({{"b.txt", kPlain}});
  const std::string log = box.Log();
  ASSERT_EQ(log.compare(0, start.size(), start), 0);
  std::vector<std::string> bodies;
  for (const std::string& l : Lines(log.substr(start.size()))) bodies.push_back(Body(l));
  EXPECT_EQ(bodies, std::vector<std::string>{"b.txt: unchanged; total # ms"});
  DeleteFileA(box.log.c_str());
}

// Runs two hosts at once on one mailbox, each filtering its own mail
// (a.txt, b.txt) `mails` times, and waits for both.
void TwoHostsAtOnce(const Mailbox& box, int mails) {
  std::vector<std::string> commands;
  for (const char* name : {"a.txt", "b.txt"}) {
    WriteBytes(box.folder + name, kPlain);
    std::string command = "\"" + kBin + "Almail.exe\" --close-boxes --mailbox \"" +
                          box.Box() + "\" load startup";
    for (int i = 0; i < mails; ++i)
      command += " recfilter \"" + box.folder + name + "\"";
    commands.push_back(command);
  }
  for (unsigned long code : RunAtOnce(commands, 60000)) EXPECT_EQ(code, 0u);
}

void ExpectEachHostsLines(const std::vector<std::string>& bodies, int mails,
                          const std::string& log) {
  EXPECT_EQ(bodies.size(), 2u * mails) << log;
  for (const char* line : {"a.txt: unchanged; total # ms", "b.txt: unchanged; total # ms"})
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), line), mails) << line << "\n" << log;
}

// Two hosts filtering at once into one log: every line whole, none lost
// (appends that are not one step each lose lines here).
TEST(Log, TwoHostsShareALog) {
  Mailbox box("");
  constexpr int kMails = 150;
  TwoHostsAtOnce(box, kMails);
  ExpectEachHostsLines(box.Bodies(), kMails, box.Log());
}

// Two hosts that pass the 1 MB mark together rename the log once: one old
// log, the full one of about 1 MB, and a new log; every line in one of
// the two, none lost or doubled. (Were the size read and the rename done
// outside the appenders' turns, the second host could rename the new log,
// a line long, over the full one.) The log starts short of the mark by
// about half the lines the two hosts write.
TEST(Log, TwoHostsPassTheMarkTogether) {
  Mailbox box("");
  constexpr int kMails = 150;
  constexpr std::size_t kLongestLine = 100;  // of these mails
  std::string start;
  for (int i = 0; start.size() < (1u << 20) - kMails * 50; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "filler %06d\r\n", i);
    start += line;
  }
  WriteBytes(box.log, start);
  WriteBytes(box.log + ".old", "an older generation\r\n");
  TwoHostsAtOnce(box, kMails);
  const std::string old = ReadBytes(box.log + ".old");
  const std::string log = box.Log();
  ASSERT_EQ(old.compare(0, start.size(), start), 0)
      << "the old log: " << old.size() << " bytes, " << old.substr(0, 60);
  EXPECT_LE(old.size(), 1u << 20);
  EXPECT_GT(old.size(), (1u << 20) - kLongestLine);
  EXPECT_LT(log.size(), kMails * 2 * kLongestLine);
  std::vector<std::string> bodies;
  for (const std::string& l : Lines(old.substr(start.size()) + log))
    bodies.push_back(Body(l));
  ExpectEachHostsLines(bodies, kMails, old.substr(start.size()) + log);
  // Nothing else of the log's name beside them.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((box.log + "*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::string> names;
  do names.push_back(found.cFileName);
  while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"vmrn.log", "vmrn.log.old"}));
}

// A log in a folder that is not there, or one that is a folder: the mail
// is handled exactly as without a log, and no box is shown.
TEST(Log, ALogThatCannotBeWrittenCostsNothing) {
  Mailbox plain("");
  WriteBytes(plain.folder + "Mailbox.ini", "[VMRN]\r\n");
  plain.Receive({{"0001.txt", kRepaired}});
  const std::string expected = ReadBytes(plain.folder + "0001.txt");
  ASSERT_NE(expected, kRepaired);
  for (const char* log : {"missing\\vmrn.log", "folder"}) {
    SCOPED_TRACE(log);
    Mailbox box("");
    CreateDirectoryA((box.folder + "folder").c_str(), nullptr);
    WriteBytes(box.folder + "Mailbox.ini",
               std::string("[VMRN]\r\nLOG=") + log + "\r\n");
    std::string out = box.Receive({{"0001.txt", kRepaired}});
    EXPECT_NE(out.find("recfilter: 0\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("box caption"), std::string::npos) << out;
    EXPECT_EQ(ReadBytes(box.folder + "0001.txt"), expected);
    EXPECT_FALSE(Exists(box.folder + "missing"));
  }
}

// ---- The directory's part (with_directory.sh, the round's report) ---------

std::string DirectorySettings(const char* portVariable) {
  return "LDAP=1\r\nLDAP-CN=cn\r\nLDAP-TIMEOUT=2\r\nLDAP-HOST=127.0.0.1:" +
         Env(portVariable) + "\r\nLDAP-BASE=" + Env("VMRN_LDAP_BASE") + "\r\n";
}

const std::string kBareRecipients =
    "X-ALMail-Status: AAAA\r\nMessage-ID: <a@b>\r\nFrom: \"Taro\" <t@x.jp>\r\n"
    "To: taro.yamada@velmoran.example.jp, nobody@velmoran.example.jp\r\n"
    "\r\nbody\r\n";

TEST(DirectoryLog, NamesFromAServer) {
  ASSERT_FALSE(Env("VMRN_LDAP_PORT").empty()) << "run through with_directory.sh";
  Mailbox box(DirectorySettings("VMRN_LDAP_PORT"), false);
  box.Receive({{"0001.txt", kBareRecipients}});
  std::vector<std::string> bodies = box.Bodies();
  ASSERT_EQ(bodies.size(), 1u) << box.Log();
  const std::string head = "0001.txt: changed (Address); directory 127.0.0.1:" +
                           Env("VMRN_LDAP_PORT") + ": connect and bind ";
  EXPECT_EQ(bodies[0].rfind(head, 0), 0u) << bodies[0];
  EXPECT_NE(bodies[0].find(" ms, 1 search, 2 asked, 1 named (named: "
                           "taro.yamada@velmoran.example.jp; unnamed: "
                           "nobody@velmoran.example.jp); total # ms"),
            std::string::npos)
      << bodies[0];
  EXPECT_EQ(bodies[0].find("error"), std::string::npos) << bodies[0];
  ExpectNoPassword(box.Log());
}

// Nothing listens on the port: the mail is named from the addresses, and
// the line says that the connection failed, in the library's words.
TEST(DirectoryLog, AConnectionThatFails) {
  ASSERT_FALSE(Env("VMRN_LDAP_CLOSED_PORT").empty())
      << "run through with_directory.sh";
  Mailbox box(DirectorySettings("VMRN_LDAP_CLOSED_PORT"), false);
  box.Receive({{"0001.txt", kBareRecipients}});
  std::vector<std::string> bodies = box.Bodies();
  ASSERT_EQ(bodies.size(), 1u) << box.Log();
  const std::string head = "0001.txt: changed (Address); directory 127.0.0.1:" +
                           Env("VMRN_LDAP_CLOSED_PORT") + ": ";
  EXPECT_EQ(bodies[0].rfind(head, 0), 0u) << bodies[0];
  size_t error = bodies[0].find(", error: ");
  ASSERT_NE(error, std::string::npos) << bodies[0];
  std::string text = bodies[0].substr(error + 9);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(text.find("connect"), std::string::npos) << bodies[0];
  EXPECT_GT(text.size(), std::string("connect; total # ms").size()) << bodies[0];
}

// A bind DN with the stored password: whatever becomes of the bind (here
// a text this user cannot unprotect, a setting error), no line holds the
// password.
TEST(DirectoryLog, NoPasswordInAnyLine) {
  ASSERT_FALSE(Env("VMRN_LDAP_PORT").empty()) << "run through with_directory.sh";
  Mailbox box(DirectorySettings("VMRN_LDAP_PORT") +
              "LDAP-BINDDN=cn=reader,o=velmoran\r\n");
  box.Receive({{"0001.txt", kBareRecipients}, {"0002.txt", kBareRecipients}});
  EXPECT_EQ(Lines(box.Log()).size(), 2u) << box.Log();
  ExpectNoPassword(box.Log());
  EXPECT_NE(box.Log().find("error: "), std::string::npos) << box.Log();
}

}  // namespace
