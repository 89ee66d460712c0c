// Faults around the received-mail pipeline of the real DLL, run through the
// test host Almail.exe: each fault of the table is tried on each sample mail
// (a mail or a copy held by another program, odd folders, paths past
// MAX_PATH, books, settings, the directory).
// After every run the mail must be byte for byte what it was or byte for
// byte the complete result (the sample filtered without the fault, in a
// fresh folder); no temporary file may be left beside the mail, in the
// host's temporary folder or in the system's; the host must end by itself,
// with exit code 0, having printed "recfilter: 0". Each row prints one line:
// fault, sample, outcome, PASS or FAIL. Then the host is killed at random
// moments while it filters a big mail.
//
// Runs through tests/host/with_fault_folders.sh, tests/host/with_full_disk.sh
// and tests/directory/with_directory.sh, which provide the odd folders and
// the directory servers.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/wintest.h"

using namespace wintest;

namespace {

// The host gets this long to end by itself; a directory that never answers
// costs it LDAP-TIMEOUT (2 s) per mail.
constexpr DWORD kTimeoutMs = 60000;

// A folder named by a variable of the wrapper scripts, with "\" added.
std::string FolderFrom(const char* variable) {
  std::string v = Env(variable);
  return v.empty() ? v : v + "\\";
}

std::string Without(std::string folder) {
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}

std::string Replaced(std::string text, const std::string& what,
                     const std::string& by) {
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos;
       at += by.size())
    text.replace(at, what.size(), by);
  return text;
}

// ---- Folders -------------------------------------------------------------

// Through the wide names: a folder may be past MAX_PATH.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(WidePath(folder + "*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string n = AnsiText(d.cFileName);
    if (n != "." && n != "..") names.insert(n);
  } while (FindNextFileW(h, &d));
  FindClose(h);
  return names;
}

// A filter's new file: its prefix, four upper-case hex digits, "-", the
// mail's name and ".tmp"; or of the earlier naming, without "-" and the
// mail's name.
bool IsTemporaryName(const std::string& n) {
  if (n.size() < 11 || n.compare(n.size() - 4, 4, ".tmp") != 0) return false;
  if (n.compare(0, 3, "GRD") != 0 && n.compare(0, 3, "GFA") != 0) return false;
  for (size_t i = 3; i < 7; ++i)
    if (!std::strchr("0123456789ABCDEF", n[i])) return false;
  return n.size() == 11 || (n[7] == '-' && n.size() > 12);
}

std::set<std::string> TemporaryNames(const std::string& folder) {
  std::set<std::string> out;
  for (const std::string& n : Names(folder))
    if (IsTemporaryName(n)) out.insert(n);
  return out;
}

void RemoveFile(const std::string& path) {
  SetFileAttributesW(WidePath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(WidePath(path).c_str());
}

void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(WidePath(folder + "*").c_str(), &d);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string n = AnsiText(d.cFileName);
      if (n == "." || n == "..") continue;
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(folder + n + "\\");
      else
        RemoveFile(folder + n);
    } while (FindNextFileW(h, &d));
    FindClose(h);
  }
  RemoveDirectoryW(WidePath(Without(folder)).c_str());
}

std::string SystemTemp() {
  char temp[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof temp, temp);
  return std::string(temp, n);
}

// ---- The host ------------------------------------------------------------

// The environment of this process with TMP and TEMP naming `temp`.
std::vector<char> EnvironmentWithTemp(const std::string& temp) {
  std::vector<char> block;
  char* env = GetEnvironmentStringsA();
  for (char* p = env; *p; p += std::strlen(p) + 1) {
    if (_strnicmp(p, "TMP=", 4) == 0 || _strnicmp(p, "TEMP=", 5) == 0) continue;
    block.insert(block.end(), p, p + std::strlen(p) + 1);
  }
  FreeEnvironmentStringsA(env);
  for (const char* name : {"TMP=", "TEMP="}) {
    std::string v = name + Without(temp);
    block.insert(block.end(), v.c_str(), v.c_str() + v.size() + 1);
  }
  block.push_back('\0');
  return block;
}

// One Almail.exe on one mail, its output in a file of its own; `first`
// are commands it runs right before the mail ("waitfor MARKER").
class Host {
 public:
  Host(const std::string& box, const std::string& mail,
       const std::string& temp, const std::string& first = "") {
    outputFolder_ = NewFolder();
    outputPath_ = outputFolder_ + "output.txt";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    out_ = CreateFileA(outputPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                       &sa, CREATE_ALWAYS, 0, nullptr);
    std::string line = "\"" + kBin + "Almail.exe\" --mailbox \"" +
                       Without(box) + "\" load startup " + first + " recfilter \"" +
                       mail + "\"";
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    std::vector<char> env = EnvironmentWithTemp(temp);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out_;
    si.hStdError = out_;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                              0, env.data(), nullptr, &si, &pi_) != 0;
    start_ = GetTickCount();
  }

  ~Host() {
    if (started_) {
      if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(pi_.hProcess, 1);
        WaitForSingleObject(pi_.hProcess, INFINITE);
      }
      CloseHandle(pi_.hThread);
      CloseHandle(pi_.hProcess);
    }
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
    DeleteFileA(outputPath_.c_str());
    RemoveDirectoryA(Without(outputFolder_).c_str());
  }

  bool started() const { return started_; }
  // True when the host ended within `ms`.
  bool Wait(DWORD ms) {
    return started_ && WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0;
  }
  // Ends the host at once; false when it had ended already.
  bool Kill() {
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0) return false;
    TerminateProcess(pi_.hProcess, 99);
    WaitForSingleObject(pi_.hProcess, INFINITE);
    return true;
  }
  DWORD ExitCode() const {
    DWORD code = ~0ul;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }
  double Seconds() const { return (GetTickCount() - start_) / 1000.0; }
  std::string Output() const { return ReadBytes(outputPath_); }

 private:
  std::string outputFolder_, outputPath_;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
  DWORD start_ = 0;
};

// What is wrong with a run of the host that was left to end by itself;
// empty when nothing is.
std::string HostProblem(Host& host) {
  if (!host.started()) return "host did not start";
  if (!host.Wait(kTimeoutMs))
    return "host did not return within " + std::to_string(kTimeoutMs / 1000) +
           " s";
  std::string out = host.Output();
  if (host.ExitCode() != 0)
    return "host ended with code " + std::to_string(host.ExitCode()) + ": " +
           out;
  if (out.find("recfilter: 0\r\n") == std::string::npos)
    return "no \"recfilter: 0\" from the host: " + out;
  return "";
}

// ---- What a run is given -------------------------------------------------

// The plug-in book's file, as BOOKFILE names it in the mailbox folder.
const char* const kPluginBook = "plugin-book.txt";
const char* const kMailName = "0001.txt";

// The files of one run. "{box}" in the settings stands for the mailbox
// folder (with its closing backslash).
struct Files {
  std::optional<std::string> ini = std::string("[VMRN]\r\n");
  std::optional<std::string> hostBook;    // the host's "address"
  std::optional<std::string> pluginBook;  // kPluginBook
  std::string mail;

  std::string Key() const {
    auto part = [](const std::optional<std::string>& s) {
      return s ? "+" + std::to_string(s->size()) + ":" + *s : std::string("-");
    };
    return part(ini) + part(hostBook) + part(pluginBook) + mail;
  }
};

void WriteFiles(const Files& s, const std::string& box) {
  if (s.ini) WriteBytes(box + "Mailbox.ini", Replaced(*s.ini, "{box}", box));
  if (s.hostBook) WriteBytes(box + "address", *s.hostBook);
  if (s.pluginBook) WriteBytes(box + kPluginBook, *s.pluginBook);
}

// The mail as the filters leave it with these files and no fault, from a
// fresh folder; worked out once per setup.
const std::string& Complete(const Files& s) {
  static std::map<std::string, std::string> done;
  std::string key = s.Key();
  auto it = done.find(key);
  if (it != done.end()) return it->second;
  std::string box = NewFolder(), temp = NewFolder();
  WriteFiles(s, box);
  WriteBytes(box + kMailName, s.mail);
  std::string result;
  {
    Host host(box, box + kMailName, temp);
    std::string problem = HostProblem(host);
    EXPECT_EQ(problem, "") << "working out a complete result";
    result = ReadBytes(box + kMailName);
  }
  RemoveTree(box);
  RemoveTree(temp);
  return done.emplace(key, result).first->second;
}

// ---- The sample mails ------------------------------------------------------

const std::string kFixtures = VMRN_FIXTURES;

struct Sample {
  const char* name;
  std::string mail;
  // Filler goes right after this line: into a part that stays, or into
  // one the filters remove (empty: the one that stays).
  const char* keptLine;
  const char* removedLine;
};

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = {
      // RTF and HTML parts of the gateway, a Message-ID to repair,
      // "Importance: High", a bare From address.
      {"gateway", ReadBytes(kFixtures + "gateway.in"),
       "Hello, here is the weekly report.\r\n", "e1xydGYxXGFuc2kgSGVsbG99\r\n"},
      // Names in the mail, a good Message-ID: no filter changes it.
      {"plain",
       "X-ALMail-Status: AAAA\r\n"
       "Message-ID: <plain.0003@velmoran.example.jp>\r\n"
       "From: \"Taro\" <taro.yamada@velmoran.example.jp>\r\n"
       "To: hanako.sato@velmoran.example.jp (Hanako)\r\n"
       "Subject: lunch\r\n"
       "\r\n"
       "Shall we have lunch at noon?\r\n",
       "Shall we have lunch at noon?\r\n", ""},
      // A gateway RTF part goes, a drawing stays: still multipart. The
      // recipient's name comes from the book, the directory or the address.
      {"multipart",
       "X-ALMail-Status: AAAA\r\n"
       "Message-ID: <kept.0002@velmoran.example.jp>\r\n"
       "From: \"Taro Yamada\" <taro.yamada@velmoran.example.jp>\r\n"
       "To: hanako.sato@velmoran.example.jp\r\n"
       "Subject: minutes with the drawing\r\n"
       "MIME-Version: 1.0\r\n"
       "Content-Type: multipart/mixed; boundary=\"=_gw_0002\"\r\n"
       "\r\n"
       "This is a multi-part message in MIME format.\r\n"
       "\r\n"
       "--=_gw_0002\r\n"
       "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
       "Content-Transfer-Encoding: 7bit\r\n"
       "\r\n"
       "The minutes are attached.\r\n"
       "\r\n"
       "--=_gw_0002\r\n"
       "Content-Type: application/rtf;\r\n"
       "\tname=\"RFB1.rtf\"\r\n"
       "Content-Transfer-Encoding: base64\r\n"
       "\r\n"
       "e1xydGYxXGFuc2kgTWludXRlc30=\r\n"
       "--=_gw_0002\r\n"
       "Content-Type: application/pdf;\r\n"
       "\tname=\"drawing.pdf\"\r\n"
       "Content-Transfer-Encoding: base64\r\n"
       "\r\n"
       "JVBERi0xLjQKJcfsj6IK\r\n"
       "--=_gw_0002--\r\n",
       "The minutes are attached.\r\n", "e1xydGYxXGFuc2kgTWludXRlc30=\r\n"},
  };
  return samples;
}

// The mail with at least `bytes` of filler lines after `line`: text in a
// text part, base64 in an attachment.
std::string Padded(const std::string& mail, const std::string& line,
                   size_t bytes) {
  const bool attachment = line.find(' ') == std::string::npos;
  const std::string filler =
      attachment ? "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJz"
                   "dHV2d3h5ejAxMjM0\r\n"
                 : "The report goes on, line after line, as the gateway "
                   "sent it to us here.\r\n";
  std::string fill;
  while (fill.size() < bytes) fill += filler;
  size_t at = mail.find(line);
  if (at == std::string::npos) return mail + fill;
  std::string out = mail;
  out.insert(at + line.size(), fill);
  return out;
}

// ---- The table -------------------------------------------------------------

// The scene of one row: where things are and what the run is given.
struct Scene {
  Files setup;
  std::string box;          // mailbox folder, ending in "\"
  std::string mailFolder;   // where the host finds the mail
  std::string writeFolder;  // where the test puts it (differs for a read-only view)
  std::string temp;         // the host's temporary folder
  bool ownTemp = true;      // the temporary folder is this row's, to remove
  std::vector<HANDLE> held;           // closed after the run
  std::vector<std::unique_ptr<Holder>> holders;  // waited for after the run
  std::string hostFirst;  // commands the host runs right before the mail
  std::string logFolder;  // with LOG: the log's folder, else empty
  std::vector<std::string> ownFiles;  // the test's own files, removed after the run
  std::string Mail() const { return mailFolder + kMailName; }
};

struct Expected {
  std::string name;
  Files setup;
};

struct Fault {
  const char* name;
  // The fault may keep the filters from changing the mail at all.
  bool mayStayOriginal;
  // Folders, settings, books and the mail of the scene, for the sample.
  std::function<void(Scene&, const Sample&)> arrange = nullptr;
  // With the files in place, right before the host runs.
  std::function<void(Scene&)> before = nullptr;
  // The results that count as complete; none: the scene's own files.
  std::function<std::vector<Expected>(const Scene&)> complete = nullptr;
  // While the host runs, from its start.
  std::function<void(Scene&)> whileRunning = nullptr;
  // With LOG set, the mail's line must say what became of it: "changed",
  // "left unchanged: replacing it failed" at some step, or "unchanged" for a
  // sample no filter changes.
  bool checkLog = false;
  // With checkLog: what the line must say instead, whatever the sample.
  const char* logSays = nullptr;
  // Checks of the row's own once the host has ended and the holders have
  // let go, before the mail's attributes are reset; with the mail's log
  // line (empty without LOG).
  std::function<void(const Scene&, const std::string& line,
                     std::vector<std::string>& problems)>
      afterRun = nullptr;
};

std::string FirstLine(const std::string& mail) {
  return mail.substr(0, mail.find("\r\n"));
}

// The filters that ran by the marker line they extend, as in
// "Message-Id / RTF / Face / Address"; "none" without one.
std::string MarkerTags(const std::string& mail) {
  const std::string name = "X-Velmoran-Rariduzer-Plugin: ";
  size_t at = mail.find("\r\n" + name);
  if (at == std::string::npos) return "none";
  at += 2 + name.size();
  return mail.substr(at, mail.find("\r\n", at) - at);
}

// Says how a mail that is neither result stands against the two.
std::string Describe(const std::string& after, const std::string& original,
                     const std::string& complete) {
  size_t diff = 0;
  while (diff < after.size() && diff < complete.size() &&
         after[diff] == complete[diff])
    ++diff;
  std::string d = std::to_string(after.size()) + " bytes, marker '" +
                  MarkerTags(after) + "', first line '" + FirstLine(after) +
                  "' (original '" + FirstLine(original) + "', complete '" +
                  FirstLine(complete) + "')";
  if (after.compare(FirstLine(after).size(), std::string::npos, original,
                    FirstLine(original).size(), std::string::npos) == 0)
    d += ", the rest as the original";
  else
    d += ", differs from the complete result at byte " + std::to_string(diff);
  return d;
}

// One line of the table; `seconds` is how long the host took (not a goal,
// but a wait on the directory shows there).
void PrintRow(const std::string& fault, const std::string& sample,
              const std::string& outcome, const std::string& seconds,
              const char* verdict) {
  std::printf("%-44s %-12s %-34s %6s  %s\n", fault.c_str(), sample.c_str(),
              outcome.c_str(), seconds.c_str(), verdict);
  std::fflush(stdout);
}

const char* Verdict(const std::vector<std::string>& problems) {
  return problems.empty() ? "PASS" : "FAIL";
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

// Runs one fault on one sample; prints its row and records its failures.
void RunRow(const Fault& fault, const Sample& sample) {
  SCOPED_TRACE(std::string(fault.name) + " / " + sample.name);
  Scene s;
  s.setup.mail = sample.mail;
  s.box = NewFolder();
  s.mailFolder = s.writeFolder = s.box;
  s.temp = NewFolder();
  if (fault.arrange) fault.arrange(s, sample);
  if (::testing::Test::HasFatalFailure()) return;

  std::vector<Expected> expected =
      fault.complete ? fault.complete(s)
                     : std::vector<Expected>{{"complete", s.setup}};
  std::vector<std::string> results;
  for (const Expected& e : expected) results.push_back(Complete(e.setup));

  if (fault.checkLog && s.setup.ini) {
    s.logFolder = NewFolder();
    *s.setup.ini += "LOG=" + s.logFolder + "vmrn.log\r\n";
  }
  WriteFiles(s.setup, s.box);
  WriteBytes(s.writeFolder + kMailName, s.setup.mail);
  if (fault.before) fault.before(s);

  const std::string systemTemp = SystemTemp();
  const std::set<std::string> boxBefore = Names(s.box),
                              mailFolderBefore = Names(s.mailFolder),
                              tempBefore = Names(s.temp),
                              systemBefore = TemporaryNames(systemTemp);
  std::vector<std::string> problems;
  double seconds = 0;
  {
    Host host(s.box, s.Mail(), s.temp, s.hostFirst);
    if (fault.whileRunning) fault.whileRunning(s);
    std::string p = HostProblem(host);
    if (!p.empty()) problems.push_back(p);
    seconds = host.Seconds();
  }
  for (HANDLE h : s.held) CloseHandle(h);
  for (auto& holder : s.holders) holder->Wait();
  if (fault.afterRun)
    fault.afterRun(s, s.logFolder.empty() ? "" : ReadBytes(s.logFolder + "vmrn.log"),
                   problems);
  SetFileAttributesW(WidePath(s.Mail()).c_str(), FILE_ATTRIBUTE_NORMAL);

  // The mail.
  const std::string after = ReadBytes(s.Mail());
  const std::string& original = s.setup.mail;
  std::string outcome;
  for (size_t i = 0; i < expected.size() && outcome.empty(); ++i)
    if (after == results[i]) outcome = expected[i].name;
  if (outcome.empty() && after == original) {
    outcome = "original";
    if (!fault.mayStayOriginal)
      problems.push_back("the filters did not change the mail");
  }
  if (!outcome.empty() && after == original && original == results[0])
    outcome += " (unchanged)";
  if (outcome.empty()) {
    outcome = "NEITHER";
    problems.push_back("the mail is neither the original nor the complete "
                       "result: " + Describe(after, original, results[0]));
  }

  // The log's line for the mail.
  if (!s.logFolder.empty()) {
    const std::string line = ReadBytes(s.logFolder + "vmrn.log");
    // A result that could not replace the mail: the step that failed is
    // named before the changes, and differs from fault to fault.
    const bool notReplaced =
        fault.logSays == nullptr && original != results[0] && after == original;
    const char* wanted = fault.logSays != nullptr ? fault.logSays
                         : original == results[0] ? ": unchanged;"
                         : notReplaced            ? ": left unchanged: replacing it failed "
                                                  : ": changed (";
    if (std::count(line.begin(), line.end(), '\n') != 1 ||
        line.find(wanted) == std::string::npos ||
        (notReplaced && line.find(" (changes of ") == std::string::npos))
      problems.push_back("the log does not say \"" + std::string(wanted) + "\" in one line: " +
                         line);
    RemoveTree(s.logFolder);
  }

  // Nothing left behind, nothing taken away.
  if (s.mailFolder != s.box && Names(s.mailFolder) != mailFolderBefore)
    problems.push_back("the mail folder holds other files than before");
  std::set<std::string> boxAfter = Names(s.box);
  boxAfter.erase(kPluginBook);  // the plug-in book may be made
  std::set<std::string> boxWanted = boxBefore;
  boxWanted.erase(kPluginBook);
  if (boxAfter != boxWanted)
    problems.push_back("the mailbox folder holds other files than before");
  for (const std::string& n : Names(s.box))
    if (IsTemporaryName(n)) problems.push_back("left beside the mail: " + n);
  if (Names(s.temp) != tempBefore)
    problems.push_back("left in the host's temporary folder");
  if (TemporaryNames(systemTemp) != systemBefore)
    problems.push_back("left in the system temporary folder");

  // The host's book is only read; the plug-in book only grows.
  if (s.setup.hostBook && ReadBytes(s.box + "address") != *s.setup.hostBook)
    problems.push_back("the host's address book changed");
  if (s.setup.pluginBook &&
      ReadBytes(s.box + kPluginBook).compare(0, s.setup.pluginBook->size(),
                                             *s.setup.pluginBook) != 0)
    problems.push_back("the plug-in book lost bytes");

  PrintRow(fault.name, sample.name, outcome, Seconds(seconds),
           Verdict(problems));
  for (const std::string& p : problems) {
    std::printf("    %s\n", p.c_str());
    ADD_FAILURE() << p;
  }
  std::fflush(stdout);

  for (const std::string& f : s.ownFiles) RemoveFile(f);
  RemoveFile(s.writeFolder + kMailName);
  RemoveTree(s.box);
  if (s.ownTemp) RemoveTree(s.temp);
}

void RunTable(const std::vector<Fault>& faults) {
  for (const Fault& f : faults)
    for (const Sample& sample : Samples()) RunRow(f, sample);
}

// ---- Faults of the mail's file and folder ------------------------------------

// The mail elsewhere than in the mailbox folder: a folder of the wrapper's.
void MailIn(Scene& s, const std::string& folder) {
  ASSERT_FALSE(folder.empty()) << "run through tests/host/with_fault_folders.sh";
  s.mailFolder = s.writeFolder = folder;
}

// Another program (a second test host) holds the mail open for `ms`
// milliseconds, as a virus scanner does, from right before the host
// handles the mail: the host waits for the holder's marker.
Fault HeldFor(const char* name, unsigned long ms, const char* share) {
  return {name, ms > 1000,
          [](Scene& s, const Sample&) {
            s.ownFiles.push_back(NewFolder() + "held");
            s.hostFirst = "waitfor \"" + s.ownFiles.back() + "\"";
          },
          nullptr, nullptr,
          [ms, share](Scene& s) {
            s.holders.push_back(
                std::make_unique<Holder>(s.Mail(), ms, share, s.ownFiles.back()));
          },
          true};
}

// The milliseconds of the "; total N ms" at the end of a log line; -1
// without one.
long TotalMs(const std::string& line) {
  const size_t at = line.rfind("; total ");
  return at == std::string::npos ? -1 : std::strtol(line.c_str() + at + 8, nullptr, 10);
}

// The mail with the read-only attribute, as a user or a sync tool sets it,
// held by a second host for `ms` milliseconds (none: not held) without
// sharing. It is the user's word: the mail stays as it was and keeps the
// attribute, and its line says so. Nothing is waited for: a read-only mail
// is tried once, so a holder costs it nothing of the bound.
Fault ReadOnly(const char* name, unsigned long ms) {
  Fault f = {name, true, nullptr, nullptr, nullptr, nullptr, true,
             ": left unchanged: the mail is read-only; total "};
  if (ms > 0) {
    f.arrange = [](Scene& s, const Sample&) {
      s.ownFiles.push_back(NewFolder() + "held");
      s.hostFirst = "waitfor \"" + s.ownFiles.back() + "\"";
    };
  }
  f.before = [ms](Scene& s) {
    EXPECT_TRUE(SetFileAttributesA(s.Mail().c_str(), FILE_ATTRIBUTE_READONLY));
    if (ms > 0)
      s.holders.push_back(std::make_unique<Holder>(s.Mail(), ms, "-", s.ownFiles.back()));
  };
  f.afterRun = [](const Scene& s, const std::string& line,
                  std::vector<std::string>& problems) {
    const DWORD attributes = GetFileAttributesW(WidePath(s.Mail()).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
      problems.push_back("the mail lost its read-only attribute");
    if (ReadBytes(s.Mail()) != s.setup.mail) problems.push_back("the mail changed");
    // Not a speed goal: a wait would spend the whole bound on the holder.
    const long total = TotalMs(line);
    if (total < 0 || total >= 1000)
      problems.push_back("the mail was waited for: " + line);
  };
  return f;
}

// The mail in a folder whose path is `length` characters long, within the
// mailbox folder; TMP and TEMP name a folder that is not there, so that no
// copy can be made anywhere but beside the mail.
Fault LongFolder(const char* name, std::size_t length) {
  return {name, false,
          [length](Scene& s, const Sample&) {
            std::string f = s.box;
            while (f.size() - 1 < length) {
              std::size_t part = length - (f.size() - 1);
              if (part > 100) part = 100;
              if (part < 2) part = 2;
              f += std::string(part - 1, static_cast<char>('a' + f.size() % 26)) + "\\";
              CreateDirectoryW(WidePath(Without(f)).c_str(), nullptr);
            }
            ASSERT_TRUE(Exists(f)) << f;
            s.mailFolder = s.writeFolder = f;
            RemoveTree(s.temp);
            s.temp = NewFolder() + "missing\\";
          },
          nullptr, nullptr, nullptr, true};
}

// The mail held open by this test's process for the whole run: past the
// bound.
Fault HeldOpen(const char* name, DWORD share) {
  return {name, true, nullptr,
          [share](Scene& s) {
            HANDLE h = CreateFileA(s.Mail().c_str(), GENERIC_READ, share,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_NE(h, INVALID_HANDLE_VALUE);
            s.held.push_back(h);
          },
          nullptr, nullptr, true};
}

// Fills the file system of the mail's folder, then frees `spare` bytes.
void FillDisk(Scene& s, size_t spare) {
  std::string filler = s.mailFolder + "filler.bin";
  s.ownFiles.push_back(filler);
  HANDLE h = CreateFileA(filler.c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  static const std::string block(4096, 'f');
  DWORD written = 0, total = 0;
  while (WriteFile(h, block.data(), block.size(), &written, nullptr) &&
         written == block.size())
    total += written;
  total += written;
  EXPECT_GT(total, spare);
  SetFilePointer(h, total > spare ? total - spare : 0, nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  CloseHandle(h);
}

// The mail grown to a third of the small file system, with room for less
// than half of a copy of it.
Fault FullDisk(const char* name, bool inRemovedPart) {
  return {name, true,
          [inRemovedPart](Scene& s, const Sample& sample) {
            MailIn(s, FolderFrom("VMRN_FULL_DISK"));
            const char* line = inRemovedPart && sample.removedLine[0]
                                   ? sample.removedLine
                                   : sample.keptLine;
            s.setup.mail = Padded(sample.mail, line, 20 * 1024);
          },
          [](Scene& s) { FillDisk(s, 8 * 1024); }};
}

// Rows here once showed a pipeline that replaced the mail once for each
// filter: a status code written over the mail's line by a filter whose own
// pass could not replace the mail ("BAAA" over "AAAA"), and a mail left
// filtered part-way when one pass failed and a later one did not (a full
// disk with a big part to remove). With one working copy that replaces the
// mail once, each row now wants the original or the complete result.
const std::vector<Fault>& FileFaults() {
  static const std::vector<Fault> faults = {
      HeldOpen("mail held open, sharing read+write",
               FILE_SHARE_READ | FILE_SHARE_WRITE),
      HeldOpen("mail held open, sharing read+write+delete",
               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE),
      HeldOpen("mail held open, sharing read only", FILE_SHARE_READ),
      // Held by a second host for a while: waited out within the bound of
      // 1 s, or left as it was past it.
      HeldFor("mail held 0.3 s, sharing read+write", 300, "rw"),
      HeldFor("mail held 0.3 s, sharing read+write+delete", 300, "rwd"),
      HeldFor("mail held 5 s, sharing read+write", 5000, "rw"),
      HeldFor("mail held 5 s, sharing read+write+delete", 5000, "rwd"),
      // Not even for reading: opening the mail waits it out too. Sharing
      // reading only: the mail is read at once and replaced once the
      // holder has let go.
      HeldFor("mail held 0.3 s, no sharing", 300, "-"),
      HeldFor("mail held 0.3 s, sharing read only", 300, "r"),
      LongFolder("mail folder path of 250 characters, no TEMP", 250),
      LongFolder("mail folder path of 300 characters, no TEMP", 300),
      // Wine (as root) would replace a read-only mail like any other, and
      // Windows refuses the move with access denied, as for a held file:
      // the attribute is asked first.
      ReadOnly("mail with the read-only attribute", 0),
      ReadOnly("mail with the read-only attribute, held 5 s", 5000),
      {"mail folder on a read-only mount", true,
       [](Scene& s, const Sample&) {
         MailIn(s, FolderFrom("VMRN_READ_ONLY"));
         s.writeFolder = FolderFrom("VMRN_READ_ONLY_SOURCE");
       }},
      // No copy can be made beside the mail, and none is made anywhere
      // else: the mail stays as it was.
      {"mail folder takes no new file", true,
       [](Scene& s, const Sample&) {
         MailIn(s, FolderFrom("VMRN_NO_NEW_FILES"));
       }},
      // The same, with the host's temporary folder on the mail's own file
      // system, where a copy could be made: it is not.
      {"every temporary name beside the mail taken", true,
       [](Scene& s, const Sample&) {
         MailIn(s, FolderFrom("VMRN_NAMES_TAKEN"));
         RemoveTree(s.temp);
         s.temp = FolderFrom("VMRN_NAMES_TAKEN_TEMP");
         s.ownTemp = false;
       }},
      FullDisk("full disk, copy fails half-way", false),
      FullDisk("full disk, big part to remove", true),
  };
  return faults;
}

// ---- Faults of the address books ---------------------------------------------

const char* const kBookSettings =
    "[VMRN]\r\nBOOK=1\r\nBOOKFILE={box}plugin-book.txt\r\n";
// Books that know none of the samples' people.
const char* const kHostBook =
    "Jiro Suzuki: <jiro.suzuki@example.jp>\r\nGroup Friends\r\n"
    "Saburo: <saburo@example.jp>\r\nEnd group\r\n";
const char* const kPluginBookText = "Shiro: <shiro@example.jp>\r\n";

// Bytes of every value, NUL, 0x1A and lone CRs among them, from a fixed seed.
std::string Binary(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// Lines of 100 KB, one of them with the look of an entry.
std::string HundredKilobyteLines() {
  const std::string k100(100 * 1024, 'x');
  return k100 + "\r\nBig: <" + k100 + "@example.jp>\r\nGroup " + k100 +
         "\r\nEnd group\r\n" + k100;
}

// A locked book: opened here without sharing while the host runs.
void Lock(Scene& s, const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
  s.held.push_back(h);
}

Fault BookFault(const char* name, std::optional<std::string> hostBook,
                std::optional<std::string> pluginBook,
                std::function<void(Scene&)> before = nullptr) {
  return {name, false,
          [hostBook, pluginBook](Scene& s, const Sample&) {
            s.setup.ini = kBookSettings;
            s.setup.hostBook = hostBook;
            s.setup.pluginBook = pluginBook;
          },
          before,
          [](const Scene& s) {
            Files reference = s.setup;
            reference.hostBook = kHostBook;
            reference.pluginBook = kPluginBookText;
            return std::vector<Expected>{{"complete", reference}};
          }};
}

const std::vector<Fault>& BookFaults() {
  static const std::vector<Fault> faults = {
      BookFault("address books missing", std::nullopt, std::nullopt),
      BookFault("host address book locked", kHostBook, kPluginBookText,
                [](Scene& s) { Lock(s, s.box + "address"); }),
      BookFault("plug-in address book locked", kHostBook, kPluginBookText,
                [](Scene& s) { Lock(s, s.box + kPluginBook); }),
      BookFault("host address book of binary bytes", Binary(64 * 1024, 1),
                kPluginBookText),
      BookFault("plug-in address book of binary bytes", kHostBook,
                Binary(64 * 1024, 2)),
      BookFault("host address book with 100 KB lines", HundredKilobyteLines(),
                kPluginBookText),
      BookFault("plug-in address book with 100 KB lines", kHostBook,
                HundredKilobyteLines()),
  };
  return faults;
}

// ---- Faults of Mailbox.ini ---------------------------------------------------

// A broken settings file: every setting takes its default.
Fault SettingsFault(const char* name, std::optional<std::string> ini) {
  return {name, false,
          [ini](Scene& s, const Sample&) { s.setup.ini = ini; },
          nullptr,
          [](const Scene& s) {
            Files reference = s.setup;
            reference.ini = "[VMRN]\r\n";
            return std::vector<Expected>{{"complete", reference}};
          }};
}

std::string HundredKilobyteValues() {
  const std::string k100(100 * 1024, 'x'), zeros(100 * 1024, '0');
  std::string ini = "[VMRN]\r\n";
  for (const char* key : {"CONVERT", "MailBox", "LDAP-HOST", "LDAP-BASE",
                          "LDAP-CN", "BOOKFILE"})
    ini += std::string(key) + "=" + k100 + "\r\n";
  // Flags that are off by default stay off however many zeros they have.
  for (const char* key : {"TREE", "EXP", "VOVU", "NEROLAN", "LDAP", "BOOK"})
    ini += std::string(key) + "=" + zeros + "\r\n";
  return ini;
}

const std::vector<Fault>& SettingsFaults() {
  const std::string k100(100 * 1024, 'x');
  static const std::vector<Fault> faults = {
      SettingsFault("Mailbox.ini missing", std::nullopt),
      SettingsFault("Mailbox.ini empty", std::string()),
      SettingsFault("Mailbox.ini of binary bytes", Binary(16 * 1024, 3)),
      SettingsFault("Mailbox.ini with values of 100 KB",
                    HundredKilobyteValues()),
      SettingsFault("Mailbox.ini with names and lines of 100 KB",
                    "[VMRN]\r\n" + k100 + "\r\n" + k100 + "=1\r\n[" + k100 +
                        "]\r\nDELETE=0\r\n"),
      // Whether the byte-order mark hides the section is the system's
      // profile reader's choice; either way the mail is one of the two.
      {"Mailbox.ini with a UTF-8 byte-order mark", false,
       [](Scene& s, const Sample&) {
         s.setup.ini = "\xEF\xBB\xBF[VMRN]\r\nMARK=0\r\n";
       },
       nullptr,
       [](const Scene& s) {
         Files read = s.setup, hidden = s.setup;
         read.ini = "[VMRN]\r\nMARK=0\r\n";
         hidden.ini = "[VMRN]\r\n";
         return std::vector<Expected>{{"complete (BOM skipped)", read},
                                      {"complete (section hidden)", hidden}};
       }},
  };
  return faults;
}

// ---- Faults of the directory -------------------------------------------------

std::string DirectorySettings(const std::string& port, const std::string& base) {
  return "[VMRN]\r\nLDAP=1\r\nNEROLAN=1\r\nLDAP-CN=cn\r\nLDAP-TIMEOUT=2\r\n"
         "LDAP-HOST=127.0.0.1:" + port + "\r\nLDAP-BASE=" + base + "\r\n";
}

// The directory at `port` under `base`; the mail must come out as from the
// settings `reference` (port and base variables, or LDAP off when empty).
Fault DirectoryFault(const char* name, const char* portVariable,
                     std::string base, const char* referencePort,
                     std::string referenceBase) {
  return {name, false,
          [portVariable, base](Scene& s, const Sample&) {
            ASSERT_FALSE(Env(portVariable).empty())
                << "run through tests/directory/with_directory.sh";
            s.setup.ini = DirectorySettings(Env(portVariable), base);
          },
          nullptr,
          [referencePort, referenceBase](const Scene& s) {
            Files reference = s.setup;
            reference.ini = referencePort
                                ? DirectorySettings(Env(referencePort),
                                                    referenceBase)
                                : "[VMRN]\r\nNEROLAN=1\r\n";
            return std::vector<Expected>{{"complete", reference}};
          }};
}

const std::vector<Fault>& DirectoryFaults() {
  const std::string base = Env("VMRN_LDAP_BASE");
  auto in = [&](const char* subtree) {
    return std::string("o=") + subtree + "," + base;
  };
  // An unreachable directory gives the mail as without one.
  static const std::vector<Fault> faults = {
      DirectoryFault("directory: closed port", "VMRN_LDAP_CLOSED_PORT", base,
                     nullptr, ""),
      DirectoryFault("directory: server never answers", "VMRN_LDAP_SILENT_PORT",
                     base, nullptr, ""),
      DirectoryFault("directory: silent after the bind",
                     "VMRN_LDAP_BIND_SILENT_PORT", base, nullptr, ""),
      DirectoryFault("directory: server gone after the bind",
                     "VMRN_LDAP_BIND_CLOSE_PORT", base, nullptr, ""),
      // A name of 1 MB is a name too long for its line, like one of 4096
      // bytes; a value of 1 MB for the extra lines is left out.
      DirectoryFault("directory: names of 1 MB", "VMRN_LDAP_EXTRA_PORT",
                     in("hugename"), "VMRN_LDAP_EXTRA_PORT", in("longname")),
      DirectoryFault("directory: other values of 1 MB", "VMRN_LDAP_EXTRA_PORT",
                     in("hugeline"), "VMRN_LDAP_EXTRA_PORT", in("noline")),
      DirectoryFault("directory: a thousand attributes", "VMRN_LDAP_EXTRA_PORT",
                     in("many"), "VMRN_LDAP_PORT", base),
  };
  return faults;
}

// ---- The tests ---------------------------------------------------------------

class Faults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrintRow("fault", "sample", "outcome", "time", "pass");
    for (const Sample& sample : Samples())
      ASSERT_FALSE(sample.mail.empty()) << sample.name;
  }
};

TEST_F(Faults, TheSamplesAreWhatTheTableNeeds) {
  // The plain sample is one that no filter changes; the others change.
  for (const Sample& sample : Samples()) {
    Files s;
    s.mail = sample.mail;
    EXPECT_EQ(Complete(s) == sample.mail, std::string(sample.name) == "plain")
        << sample.name;
  }
}

TEST_F(Faults, TheDirectoryRowsCompareWithTheDirectorysAnswers) {
  // Each directory row that must come out as from another directory has a
  // result unlike the one without a directory, so a directory that fails
  // outright cannot pass it.
  const std::string base = Env("VMRN_LDAP_BASE");
  Files f;
  f.mail = Samples()[0].mail;
  f.ini = "[VMRN]\r\nNEROLAN=1\r\n";
  const std::string without = Complete(f);
  for (const auto& [port, subtree] :
       {std::pair<const char*, std::string>{"VMRN_LDAP_EXTRA_PORT", "o=longname,"},
        {"VMRN_LDAP_EXTRA_PORT", "o=noline,"},
        {"VMRN_LDAP_PORT", ""}}) {
    ASSERT_FALSE(Env(port).empty()) << port;
    f.ini = DirectorySettings(Env(port), subtree + base);
    EXPECT_NE(Complete(f), without) << subtree;
  }
}

TEST_F(Faults, MailFileAndFolder) { RunTable(FileFaults()); }

// A mail whose only change is its status (a mark, with a picture of its
// own), which goes over its status line in place: held a moment by a
// second host, its status is still written once the holder lets go,
// whatever it shares; held past the bound, it stays as it was; read-only,
// it is left alone.
TEST_F(Faults, StatusOnlyMail) {
  const Sample statusOnly = {
      "status only",
      "X-ALMail-Status: AAAA\r\n"
      "Message-ID: <status.0004@velmoran.example.jp>\r\n"
      "From: \"Taro Yamada\" <taro.yamada@velmoran.example.jp>\r\n"
      "Subject: at once\r\n"
      "Priority: urgent\r\n"
      "X-Face: \"#Bh1m:_~:v~Q1`:o?3q*j8R%}c4;]JEw1f!ePBF^8@8+FGr<zM5C\r\n"
      "\r\n"
      "Please call me back.\r\n",
      "Please call me back.\r\n", ""};
  Files f;
  f.mail = statusOnly.mail;
  const std::string& complete = Complete(f);
  // Only the status differs.
  ASSERT_NE(FirstLine(complete), FirstLine(statusOnly.mail));
  ASSERT_EQ(complete.substr(FirstLine(complete).size()),
            statusOnly.mail.substr(FirstLine(statusOnly.mail).size()));
  for (const Fault& fault : {
           HeldFor("mail held 0.3 s, sharing read only", 300, "r"),
           HeldFor("mail held 0.3 s, no sharing", 300, "-"),
           HeldFor("mail held 0.3 s, sharing read+write", 300, "rw"),
           HeldFor("mail held 5 s, sharing read only", 5000, "r"),
           ReadOnly("mail with the read-only attribute", 0),
       })
    RunRow(fault, statusOnly);
}
TEST_F(Faults, AddressBooks) { RunTable(BookFaults()); }
TEST_F(Faults, Settings) { RunTable(SettingsFaults()); }
TEST_F(Faults, Directory) { RunTable(DirectoryFaults()); }

// ---- The host killed during the filter ---------------------------------------

// A gateway mail of 15 MB: 7.5 MB of text that stays and 7.5 MB of RTF
// that goes, so that every pass over it takes a while.
std::string BigGatewayMail() {
  const Sample& g = Samples()[0];
  return Padded(Padded(g.mail, g.keptLine, 7500 * 1024), g.removedLine,
                7500 * 1024);
}

// A file's last-write time, as the file system keeps it (100 ns units).
ULONGLONG WriteTimeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &d)) return 0;
  return (static_cast<ULONGLONG>(d.ftLastWriteTime.dwHighDateTime) << 32) |
         d.ftLastWriteTime.dwLowDateTime;
}

void SetWriteTime(const std::string& path, ULONGLONG time) {
  HANDLE h = CreateFileW(WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  FILETIME t{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t)) << path;
  CloseHandle(h);
}

constexpr ULONGLONG kMinute = 60ull * 10000000;

// Waits until the host has printed `text`; false when it ends first or the
// time-out passes.
bool WaitForOutput(Host& host, const char* text) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < kTimeoutMs;) {
    if (host.Output().find(text) != std::string::npos) return true;
    if (host.Wait(1)) return host.Output().find(text) != std::string::npos;
  }
  return false;
}

// The states the mail goes through between the passes of a run without
// faults, each the result with the later filters off, by name.
std::vector<std::pair<std::string, std::string>> PassStates(
    const std::string& mail) {
  auto with = [&](const char* ini) {
    Files f;
    f.ini = ini;
    f.mail = mail;
    return Complete(f);
  };
  std::string afterId = with("[VMRN]\r\nDELETE=0\r\nMARK=0\r\nADRCNV=0\r\n");
  std::string afterParts = with("[VMRN]\r\nMARK=0\r\nADRCNV=0\r\n");
  std::string afterMarks = with("[VMRN]\r\nADRCNV=0\r\n");
  // No setting stops between the two attachment passes: the first leaves
  // out the gateway's parts (between the delimiters of the gateway
  // sample's boundary), extends the marker and writes the one-part status;
  // the mail between them is worked out here.
  std::string firstOfTwo = afterId;
  for (const char* part : {"--=_gw_0001\r\nContent-Type: application/rtf",
                           "--=_gw_0001\r\nContent-Type: text/html"}) {
    size_t at = firstOfTwo.find(part);
    size_t end = firstOfTwo.find("--=_gw_0001", at + 2);
    if (at != std::string::npos && end != std::string::npos)
      firstOfTwo.erase(at, end - at);
  }
  firstOfTwo = Replaced(firstOfTwo, "Plugin: Message-Id\r\n",
                        "Plugin: Message-Id / RTF\r\n");
  firstOfTwo.replace(0, 20, "X-ALMail-Status: AAB");
  // The priority pass replaces the mail, then writes the status over it.
  std::string beforeStatus =
      FirstLine(afterParts) + afterMarks.substr(FirstLine(afterMarks).size());
  return {{"after the Message-ID pass", afterId},
          {"after the first attachment pass", firstOfTwo},
          {"after the attachment passes", afterParts},
          {"after the priority pass, before its status", beforeStatus},
          {"after the priority marks", afterMarks}};
}

// What the kills left in `box`, looked through when one more mail comes,
// dated ten minutes after the last of them (by the folder's clock: that is
// ahead of this machine's): every leftover of the mail 0001.txt goes, each
// with its line in the log. Beside them, files that must stay: a fresh
// leftover, one that a second host holds open (as a virus scanner, sharing
// even deletion), one whose mail is gone (it may be that mail's only copy),
// one of the earlier naming, and files of other names.
void LookThroughTheKillsLeftovers(const std::string& box, const std::string& temp) {
  const std::set<std::string> leftovers = TemporaryNames(box);
  ULONGLONG latest = 0, bytes = 0;
  for (const std::string& n : leftovers) {
    latest = std::max(latest, WriteTimeOf(box + n));
    bytes += ReadBytes(box + n).size();
  }
  std::printf("the kills left %zu new files of %llu bytes beside the mail\n",
              leftovers.size(), static_cast<unsigned long long>(bytes));
  ASSERT_FALSE(leftovers.empty()) << "no kill left a new file: the look shows nothing";
  const ULONGLONG mailTime = latest + 10 * kMinute;

  // Names of ours that no kill took (the file system ignores letter case).
  auto unused = [&](const char* form) {
    const std::set<std::string> names = Names(box);
    for (unsigned i = 0;; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, form, i);
      bool taken = false;
      for (const std::string& n : names) taken = taken || _stricmp(n.c_str(), name) == 0;
      if (!taken) return std::string(name);
    }
  };
  struct Kept {
    std::string name;
    ULONGLONG time;
  };
  const std::vector<Kept> kept = {
      {unused("GRD%04X-0001.txt.tmp"), mailTime - 5 * kMinute},  // fresh
      {unused("GRD%04X-0001.txt.tmp"), latest},                 // held, below
      {unused("GFA%04X-0099.txt.tmp"), latest - 60 * kMinute},  // its mail is gone
      {unused("GRD%04X.tmp"), latest - 60 * kMinute},           // the earlier naming
      {"notes.txt", latest - 60 * kMinute},
      {unused("grd%04x-0001.txt.tmp"), latest - 60 * kMinute},
      {unused("GRD%04X-0001.txt.tmp.bak"), latest - 60 * kMinute},
  };
  // Made one at a time: each name is one that no earlier one took.
  for (const Kept& k : kept) {
    WriteBytes(box + k.name, "kept\r\n");
    SetWriteTime(box + k.name, k.time);
  }
  const std::string& held = kept[1].name;
  const std::string& gone = kept[2].name;
  const std::string& earlier = kept[3].name;
  const std::string next = "0002.txt";
  const std::string plain = Samples()[1].mail;
  WriteBytes(box + next, plain);
  SetWriteTime(box + next, mailTime);
  const std::string logFolder = NewFolder();
  WriteBytes(box + "Mailbox.ini", "[VMRN]\r\nLOG=" + logFolder + "vmrn.log\r\n");
  const std::string mailBefore = ReadBytes(box + kMailName);
  std::set<std::string> wanted = Names(box);
  for (const std::string& n : leftovers) wanted.erase(n);

  {
    Holder holder(box + held, 10000, "rwd");
    Host host(box, box + next, temp);
    EXPECT_EQ(HostProblem(host), "");
  }
  EXPECT_EQ(Names(box), wanted);
  EXPECT_EQ(ReadBytes(box + next), plain);
  EXPECT_EQ(ReadBytes(box + kMailName), mailBefore);
  for (const Kept& k : kept) EXPECT_EQ(ReadBytes(box + k.name), "kept\r\n") << k.name;

  // A line for each leftover removed and for the two kept that say why,
  // then the mail's own; none for the others.
  std::vector<std::string> lines;
  const std::string log = ReadBytes(logFolder + "vmrn.log");
  for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(log.substr(at + 20, end - at - 20));  // past the time
  std::set<std::string> told(lines.begin(), lines.end());
  std::set<std::string> expected;
  for (const std::string& n : leftovers)
    expected.insert(box + n + ": removed, a new file that a stopped run left beside its mail");
  expected.insert(box + gone + ": kept, the mail it was made for is not there: it may "
                               "be that mail's only copy");
  expected.insert(box + earlier + ": kept, a new file of an earlier version, whose name "
                                  "does not say which mail it was made for");
  ASSERT_FALSE(lines.empty()) << log;
  EXPECT_EQ(lines.back().rfind(next + ": unchanged; total ", 0), 0u) << lines.back();
  told.erase(lines.back());
  EXPECT_EQ(told, expected);
  EXPECT_EQ(lines.size(), expected.size() + 1) << log;
  std::printf("one more mail, ten minutes on: the %zu left removed, the %zu others kept, "
              "%zu lines in the log\n",
              leftovers.size(), kept.size(), lines.size());
  RemoveTree(logFolder);
}

// The host killed at random moments of APCRecFilter on a big mail, then
// run again on what the kill left. A kill can leave a temporary file (the
// host cannot remove it), never under the name of a mail.
//
// The host killed at random moments while it filters a big mail, 30 times
// in one folder as a user's mailbox: the mail is always whole (as it was,
// or the complete result: the working copy replaces it in one step), and
// what a kill may leave is a new file under our name beside it. The look
// through the folder that a later mail makes is LookThroughTheKillsLeftovers.
TEST_F(Faults, HostKilledDuringTheFilter) {
  const int kRuns = 30;
  const unsigned kSeed = 11;
  Files files;
  files.mail = BigGatewayMail();
  const std::string& original = files.mail;
  const std::string& complete = Complete(files);
  ASSERT_NE(complete, original);
  const auto states = PassStates(original);

  // How long the filter takes here, from the host's start-up line to its end.
  DWORD span = 0;
  {
    std::string box = NewFolder(), temp = NewFolder();
    WriteFiles(files, box);
    WriteBytes(box + kMailName, original);
    Host host(box, box + kMailName, temp);
    ASSERT_TRUE(WaitForOutput(host, "startup: "));
    DWORD start = GetTickCount();
    ASSERT_EQ(HostProblem(host), "");
    span = GetTickCount() - start;
    EXPECT_EQ(ReadBytes(box + kMailName), complete);
    RemoveTree(box);
    RemoveTree(temp);
  }
  std::printf("the filter takes about %lu ms on the %zu-byte mail; kills at "
              "random moments within %lu ms of its start (seed %u)\n",
              static_cast<unsigned long>(span), original.size(),
              static_cast<unsigned long>(span + span / 4), kSeed);

  // Every run in one folder, as a user's mailbox: what the kills leave
  // stays there for the look at the end.
  std::mt19937 random(kSeed);
  std::map<std::string, int> landed;
  const std::string box = NewFolder(), temp = NewFolder();
  WriteFiles(files, box);
  for (int run = 0; run < kRuns; ++run) {
    const DWORD delay = random() % (span + span / 4 + 1);
    WriteBytes(box + kMailName, original);
    const std::set<std::string> before = Names(box);
    std::vector<std::string> problems;
    bool killed = false, returned = false;
    {
      Host host(box, box + kMailName, temp);
      if (!WaitForOutput(host, "startup: ")) problems.push_back("no start-up");
      Sleep(delay);
      killed = host.Kill();
      returned = host.Output().find("recfilter: ") != std::string::npos;
      if (!killed && !returned) problems.push_back(HostProblem(host));
    }

    // A killed host cannot clean up: a temporary file may stay, but only
    // under a temporary name, beside a mail that is still whole.
    std::vector<std::string> stale;
    for (const std::string& n : Names(box))
      if (!before.count(n)) {
        if (IsTemporaryName(n)) stale.push_back(n);
        else problems.push_back("a file that is not a temporary one: " + n);
      }
    for (const std::string& n : Names(temp))
      if (!IsTemporaryName(n))
        problems.push_back("in the temporary folder: " + n);
    const std::string after = ReadBytes(box + kMailName);
    std::string state;
    if (after == original) state = "original";
    else if (after == complete) state = "complete";
    for (const auto& [name, bytes] : states)
      if (state.empty() && after == bytes) state = "partial: " + name;
    if (state.empty())
      state = "mixed: " + Describe(after, original, complete);
    if (after != original && after != complete)
      problems.push_back("the mail is neither the original nor the complete "
                         "result (" + state + ")");

    std::string when = !killed || returned ? "after the call returned"
                       : !stale.empty()    ? "mid-pass"
                       : after == original ? "before the first copy"
                       : after == complete ? "after the last pass"
                                           : "between passes";
    ++landed[when];

    // Filtering the mail again, beside the stale files, finishes it. It
    // leaves every file as it was, but may remove what kills left ten
    // minutes before the mail was written, should the loop take so long.
    std::string again;
    {
      const std::set<std::string> beforeAgain = Names(box);
      Host host(box, box + kMailName, temp);
      std::string p = HostProblem(host);
      if (!p.empty()) problems.push_back("run again: " + p);
      const std::set<std::string> afterAgain = Names(box);
      for (const std::string& n : afterAgain)
        if (!beforeAgain.count(n)) problems.push_back("the run again left " + n);
      for (const std::string& n : beforeAgain)
        if (!afterAgain.count(n) && !IsTemporaryName(n))
          problems.push_back("the run again removed " + n);
      const std::string finished = ReadBytes(box + kMailName);
      again = finished == complete
                  ? "complete"
                  : "not complete: " + Describe(finished, original, complete);
      if (finished != complete && (after == original || after == complete))
        problems.push_back("running again after the kill did not give the "
                           "complete result");
    }

    std::string notes = state;
    for (const std::string& n : stale) notes += "; left " + n;
    notes += "; filtered again: " + again;
    PrintRow("host killed " + when, "gateway 15 MB",
             state.substr(0, state.find(':')), std::to_string(delay) + " ms",
             Verdict(problems));
    std::printf("    %s\n", notes.c_str());
    for (const std::string& p : problems) {
      std::printf("    %s\n", p.c_str());
      ADD_FAILURE() << "run " << run << ": " << p;
    }
    std::fflush(stdout);
  }
  std::printf("kills:");
  for (const auto& [when, count] : landed)
    std::printf(" %s %d;", when.c_str(), count);
  std::printf("\n");
  LookThroughTheKillsLeftovers(box, temp);
  RemoveTree(box);
  RemoveTree(temp);
}

}  // namespace
