// Every allocation failing in turn, in the shape of SQLite's malloc tests:
// a mail is handled once with nothing failing (the complete result), then
// again with its 1st, 2nd, ... allocation failing, until a run makes no
// failing call. Each time the mail must be its input or hold, field by
// field, what the complete run wrote; the lines a filter adds only with the
// change they belong to; the marker and the log line naming exactly the
// changes that are in; the plug-in's book as it was or with the whole
// entry; no file of ours left; nothing leaked (AddressSanitizer at exit,
// and the fake directory's blocks after every run).
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "address/address_book.h"
#include "directory/directory_api.h"
#include "directory/directory_round.h"
#include "mail/leftovers.h"
#include "mail/line_io.h"
#include "platform/growing_buffer.h"
#include "platform/held_files.h"
#include "plugin/profile_write.h"
#include "plugin/receive.h"
#include "plugin/settings.h"
#include "send/options.h"
#include "tests/unit/failing_allocations.h"
#include "tests/unit/fake_directory.h"
#include "tests/unit/mail_files.h"

using namespace vmrn;
using namespace fake_directory;
using namespace testing_files;

namespace {

// --- The fake directory, outside the count --------------------------------
// The directory library's own memory is not ours to fail: each call of the
// fake runs quiet.

AnyFunction fakeCalls[kDirFnCount];

template <DirFn F, typename T>
struct QuietCall;
template <DirFn F, typename R, typename... A>
struct QuietCall<F, R (*)(A...)> {
  static R Call(A... a) {
    failing_allocations::Quiet quiet;
    return reinterpret_cast<R (*)(A...)>(fakeCalls[F])(a...);
  }
};

void BindQuietFake() {
  BindFake();
#define VMRN_QUIET_SLOT(slot, name, required, result, parameters)           \
  fakeCalls[slot] = DirectoryApi.fn[slot];                                  \
  if (fakeCalls[slot] != nullptr && fakeCalls[slot] != &Unused)             \
    DirectoryApi.Set<slot>(&QuietCall<slot, DirFnType<slot>::type>::Call);
  VMRN_DIRECTORY_FUNCTIONS(VMRN_QUIET_SLOT)
#undef VMRN_QUIET_SLOT
}

const std::string kYamadaUtf8 = "\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e";
const std::string kSalesUtf8 = "\xe5\x96\xb6\xe6\xa5\xad\xe9\x83\xa8";

std::vector<Entry> DirectoryEntries() {
  return {
      {"taro.yamada@velmoran.example.jp",
       {{"cn", {kYamadaUtf8}},
        {"nerolandepartmentname;lang-ja-jp", {kSalesUtf8}},
        {"title;lang-ja-jp", {"Manager"}},
        {"telephonenumber", {"+81 3 1234 5678"}}}},
      {"taro.yamada@mail.velmoran.example.co.jp", {{"cn", {"Taro Yamada"}}}},
      {"bob@y.example", {{"cn", {"Bob Example"}}}},
      {"jiro.tanaka@partner.example.com", {{"cn", {"Jiro Tanaka"}}}},
      {"r07@nerolan.example.jp", {{"cn", {"Seven Nerolan"}}}},
      {"r21@partner.example.com", {{"cn", {"Twenty One"}}}},
  };
}

// --- A mail taken apart ----------------------------------------------------

struct Parsed {
  std::string status;               // the host's status line
  std::vector<std::string> fields;  // the other fields, continuation lines in
  std::string body;                 // from the empty line on
};

Parsed Parse(const std::string& mail) {
  Parsed p;
  std::size_t at = 0;
  bool first = true;
  while (at < mail.size()) {
    std::size_t end = mail.find('\n', at);
    end = end == std::string::npos ? mail.size() : end + 1;
    const std::string line = mail.substr(at, end - at);
    if (line == "\r\n" || line == "\n") break;
    if (first) {
      p.status = line;
      first = false;
    } else if ((line[0] == ' ' || line[0] == '\t') && !p.fields.empty()) {
      p.fields.back() += line;
    } else {
      p.fields.push_back(line);
    }
    at = end;
  }
  p.body = mail.substr(at);
  return p;
}

std::string NameOf(const std::string& field) {
  std::string name = field.substr(0, field.find(':'));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool IsMarker(const std::string& f) { return NameOf(f) == "x-velmoran-rariduzer-plugin"; }
bool IsAddressField(const std::string& f) {
  const std::string n = NameOf(f);
  return n == "from" || n == "to" || n == "cc" || n.rfind("x-nerolan-", 0) == 0;
}

long Count(const std::vector<std::string>& v, const std::string& s) {
  return std::count(v.begin(), v.end(), s);
}
bool Has(const std::vector<std::string>& v, const std::string& s) { return Count(v, s) > 0; }

// The tags of the changes a mail holds against its input, in the marker's
// order.
std::vector<std::string> TagsIn(const Parsed& in, const Parsed& out) {
  bool id = false, face = false, address = false;
  for (const std::string& f : out.fields) {
    if (Has(in.fields, f)) continue;
    const std::string n = NameOf(f);
    id = id || n == "message-id";
    face = face || n == "x-face";
    address = address || IsAddressField(f);
  }
  std::vector<std::string> tags;
  if (id) tags.push_back("Message-Id");
  if (out.body != in.body) tags.push_back("RTF");
  if (face) tags.push_back("Face");
  if (address) tags.push_back("Address");
  return tags;
}

std::string Join(const std::vector<std::string>& v, const char* between) {
  std::string s;
  for (const std::string& t : v) s += (s.empty() ? "" : between) + t;
  return s;
}

// --- One mail, failed at every allocation -----------------------------------

struct RunResult {
  std::string mail, book, log;
  std::vector<std::string> files;
  long calls = 0;
  bool failed = false;
};

const char kBookStart[] = "Someone Else: <someone@else.example>\r\n";

class AllocationFailure : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    folder_ = NewFolder();
    mailPath_ = folder_ + "mail.txt";
    bookPath_ = folder_ + "book.txt";
    logPath_ = folder_ + "vmrn.log";
    hostBook_ = ReadBytes(std::string(VMRN_SOURCE_DIR) + "/examples/mailbox/address");
    ASSERT_NE(hostBook_, "<missing>");
    WriteBytes(folder_ + "address", hostBook_);
    Settings s;
    s.del = s.mark = s.adrcnv = 1;
    s.tree = s.book = s.nerolan = s.ldap = 1;
    s.exp = GetParam();
    std::snprintf(s.addressBookPath, kPathSize, "%saddress", folder_.c_str());
    std::snprintf(s.bookFile, kPathSize, "%s", bookPath_.c_str());
    std::snprintf(s.logPath, kPathSize, "%s", logPath_.c_str());
    std::snprintf(s.ldapHost, kPathSize, "127.0.0.1");
    std::snprintf(s.ldapBase, kPathSize, "o=velmoran");
    std::snprintf(s.ldapCn, kPathSize, "cn");
    snapshot_ = s;
    PluginSettings = s;  // the fake checks its searches against it
  }
  void TearDown() override {
    DirectoryApi = DirectoryFunctions{};
    PluginSettings = Settings{};
    TestHookKeptBooks(KeptBooksHook::kForget);
    DirectoryRoundTestHook::ForgetFailedServers();
  }

  RunResult Run(const std::string& input, long failAt) {
    WriteBytes(mailPath_, input);
    WriteBytes(bookPath_, kBookStart);
    std::remove(logPath_.c_str());
    TestHookKeptBooks(KeptBooksHook::kForget);
    DirectoryRoundTestHook::ForgetFailedServers();
    // Every run looks through the folder, so that the look's allocations
    // fail in turn too.
    TestHookForgetLookedFolders();
    fake = Fake{};
    fake.entries = DirectoryEntries();
    BindQuietFake();
    RunResult r;
    failing_allocations::Arm(failAt);
    ReceiveMail(mailPath_.c_str(), snapshot_);
    r.calls = failing_allocations::Disarm();
    r.failed = failing_allocations::Failed();
    r.mail = ReadBytes(mailPath_);
    r.book = ReadBytes(bookPath_);
    r.log = ReadBytes(logPath_);
    r.files = List(folder_);
    EXPECT_EQ(Unfreed(), "") << "directory blocks, failing call " << failAt;
    return r;
  }

  // "" when the run's result is sound against the input and the complete
  // result; else what is wrong.
  std::string Check(const std::string& input, const RunResult& full, const RunResult& r) {
    const Parsed in = Parse(input), all = Parse(full.mail), out = Parse(r.mail);
    std::vector<std::string> files = {"address", "book.txt", "mail.txt"};
    if (r.log != "<missing>") files.push_back("vmrn.log");
    std::sort(files.begin(), files.end());
    if (r.files != files) return "files left: " + Join(r.files, " ");
    if (r.book != kBookStart && r.book != full.book) return "book: " + r.book;
    const std::vector<std::string> tags = TagsIn(in, out);
    // The log: one line or none, naming what is in.
    if (r.log != "<missing>") {
      if (std::count(r.log.begin(), r.log.end(), '\n') != 1) return "log: " + r.log;
      const bool claims = r.log.find(": changed (") != std::string::npos;
      if (r.mail == input ? claims
                          : r.log.find(": changed (" + Join(tags, ", ") + ")") ==
                                std::string::npos)
        return "log: " + r.log;
    }
    if (r.mail == input) return "";
    if (out.body != in.body && out.body != all.body) return "body";
    // Each field as the input has it or as the complete run writes it.
    std::string marker;
    for (const std::string& f : out.fields) {
      if (IsMarker(f)) {
        marker += f;
        continue;
      }
      if (Count(out.fields, f) > std::max(Count(in.fields, f), Count(all.fields, f)))
        return "field: " + f;
    }
    const std::string wanted =
        tags.empty() ? "" : "X-Velmoran-Rariduzer-Plugin: " + Join(tags, " / ") + "\r\n";
    if (marker != wanted) return "marker: " + marker + " for " + Join(tags, ", ");
    // The fields the attachment removal drops or adds (the mail header of
    // a gateway mail made plain) go with its body.
    const bool rtf = out.body != in.body;
    for (const std::string& f : in.fields)
      if (!IsAddressField(f) && NameOf(f) != "message-id" && !Has(all.fields, f) &&
          Has(out.fields, f) == rtf)
        return "header against the body: " + f;
    // The status characters with the changes they belong to.
    const bool face = std::find(tags.begin(), tags.end(), "Face") != tags.end();
    const bool fullFace = all.fields.size() > 0 &&
                          std::any_of(all.fields.begin(), all.fields.end(), [&](auto& f) {
                            return NameOf(f) == "x-face" && !Has(in.fields, f);
                          });
    const bool fullRtf = all.body != in.body;
    if (face == fullFace && rtf == fullRtf) {
      if (out.status != all.status) return "status: " + out.status;
    } else if (!face && !rtf) {
      if (out.status != in.status) return "status: " + out.status;
    } else {
      return "status with part of its changes: " + out.status;
    }
    // The directory's lines only below the sender they came with.
    const auto fromOf = [](const Parsed& p) {
      for (const std::string& f : p.fields)
        if (NameOf(f) == "from") return f;
      return std::string();
    };
    for (const std::string& f : out.fields)
      if (NameOf(f).rfind("x-nerolan-", 0) == 0 && fromOf(out) != fromOf(all))
        return "directory line without its sender: " + f;
    return "";
  }

  void FailEveryAllocation(const std::string& name, const std::string& input) {
    SCOPED_TRACE(name);
    const Parsed in = Parse(input);
    ASSERT_TRUE(std::none_of(in.fields.begin(), in.fields.end(), IsMarker));
    const RunResult full = Run(input, 0);
    ASSERT_FALSE(full.failed);
    ASSERT_NE(full.mail, input) << "the complete run changes the mail";
    ASSERT_NE(full.log.find(": changed ("), std::string::npos) << full.log;
    long n = 1;
    for (;; ++n) {
      const RunResult r = Run(input, n);
      if (!r.failed) {
        EXPECT_EQ(r.mail, full.mail) << "no call failed";
        EXPECT_EQ(r.calls, full.calls);
        break;
      }
      const std::string wrong = Check(input, full, r);
      if (!wrong.empty()) {
        // The first fault tells most.
        ADD_FAILURE() << wrong << "\nfailing call " << n << " of " << full.calls << "\n"
                      << r.mail << "\nlog: " << r.log;
        return;
      }
    }
    EXPECT_GT(n, 1);
    // Whatever a failing run left allocated shows here, by its mail.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  }

  std::string folder_, mailPath_, bookPath_, logPath_, hostBook_;
  Settings snapshot_;
};

std::string Source(const std::string& relative) {
  const std::string bytes = ReadBytes(std::string(VMRN_SOURCE_DIR) + "/" + relative);
  EXPECT_NE(bytes, "<missing>") << relative;
  return bytes;
}

// A gateway mail to 50 recipients: named in the mail, in the host's book,
// in the directory (one under a longer domain, for EXP), or by their local
// part, folded over continuation lines.
std::string FiftyRecipients() {
  std::string to = "To: ";
  for (int i = 1; i <= 50; ++i) {
    char address[64];
    if (i == 7)
      std::snprintf(address, sizeof address, "r07@dept.nerolan.example.jp");
    else if (i == 13)
      std::snprintf(address, sizeof address, "kyoko.suzuki@partner.example.com");
    else if (i % 5 == 0)
      std::snprintf(address, sizeof address, "\"Name %02d\" <r%02d@partner.example.com>", i, i);
    else
      std::snprintf(address, sizeof address, "r%02d@partner.example.com", i);
    to += address;
    to += i == 50 ? "\r\n" : i % 4 == 0 ? ",\r\n\t" : ", ";
  }
  return "X-ALMail-Status: AAAA\r\n"
         "Message-ID: <20261222.0050>\r\n"
         "From: taro.yamada@velmoran.example.jp\r\n" +
         to +
         "Cc: jiro.tanaka@partner.example.com, hanako.sato@velmoran.example.jp\r\n"
         "Subject: to everyone\r\n"
         "X-Priority: 1\r\n"
         "\r\n"
         "Hello, everyone.\r\n";
}

// A gateway mail whose plain part keeps its own encoding field.
const char kTwoParts[] =
    "X-ALMail-Status: AAAA\r\n"
    "Message-ID: <20261223.0003>\r\n"
    "From: bob@y.example\r\n"
    "To: \"Hanako Sato\" <hanako.sato@velmoran.example.jp>\r\n"
    "Sensitivity: Private\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n"
    "Text.\r\n"
    "--b1\r\n"
    "Content-Type: text/html;\r\n"
    "\tname=\"U0000001.HTM\"\r\n"
    "\r\n"
    "<html/>\r\n"
    "--b1--\r\n";

TEST_P(AllocationFailure, ExampleMails) {
  for (const char* name : {"examples/mail/gateway.txt", "examples/mail/japanese.txt",
                           "examples/mail/newsgroup.txt", "tests/fixtures/road/gateway.in"})
    FailEveryAllocation(name, Source(name));
}

TEST_P(AllocationFailure, ReaderSamples) {
  for (const char* name :
       {"tests/fixtures/reader/group.txt", "tests/fixtures/reader/encoded-words-folded.txt",
        "tests/fixtures/reader/name-beside-bare-address.txt",
        "tests/fixtures/reader/comment-after-address.txt"})
    FailEveryAllocation(name, Source(name));
}

TEST_P(AllocationFailure, GatewayAndManyRecipients) {
  FailEveryAllocation("two parts", kTwoParts);
  FailEveryAllocation("50 recipients", FiftyRecipients());
}

// A growth that cannot be had refuses the append whole: the buffer holds
// what it held and takes the items once memory is there again; a piece
// list refuses a piece the same way.
TEST(GrowingBufferAllocationFailure, ARefusedAppendAddsNoPart) {
  GrowingBuffer<char> b(4);
  ASSERT_TRUE(b.Append("1234", 4));  // its first memory
  failing_allocations::Arm(1);
  const bool grown = b.Append("5678", 4);
  failing_allocations::Disarm();
  EXPECT_TRUE(failing_allocations::Failed());
  EXPECT_FALSE(grown);
  EXPECT_EQ(std::string(b.data(), b.size()), "1234");
  ASSERT_TRUE(b.Append("5678", 4));
  EXPECT_EQ(std::string(b.data(), b.size()), "12345678");

  GrowingBuffer<char> none;
  failing_allocations::Arm(1);
  const bool added = none.Add('x');
  failing_allocations::Disarm();
  EXPECT_FALSE(added);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.data(), nullptr);

  static const char text[] = "abcdef";
  PieceList pieces;
  MailPiece first;
  first.memory = text;
  first.length = 2;
  failing_allocations::Arm(1);
  EXPECT_FALSE(AddPiece(pieces, first));
  failing_allocations::Disarm();
  EXPECT_TRUE(pieces.empty());
  ASSERT_TRUE(AddPiece(pieces, first));
  MailPiece behind = first;
  behind.memory = text + 2;
  failing_allocations::Arm(1);
  EXPECT_TRUE(AddPiece(pieces, behind));  // joined: no memory asked
  failing_allocations::Disarm();
  EXPECT_FALSE(failing_allocations::Failed());
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].length, 4u);
}

// The send window: the copy handed back is the complete one, or there is
// none and the host's header is as it was.
TEST(SendWindowAllocationFailure, HostHeaderUntouched) {
  const std::string header =
      "To: a@x.example\r\n"
      "X-Velmoran-Rariduzer-Plugin-Opt: 3\r\n"
      "Priority: urgent\r\n"
      "X-Priority: 1\r\n"
      "Sensitivity: Private\r\n"
      "Subject: s\r\n";
  struct Row {
    const char* what;
    HostText (*make)(const char* header);
  } rows[] = {
      {"priority removed, importance added",
       [](const char* h) { return HeaderForOption(h, kUrgent | kImportant); }},
      {"at sending", [](const char* h) { return HeaderForSending(h); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string host = header;  // the host's buffer
    const HostText full = row.make(host.c_str());
    ASSERT_NE(full, nullptr);
    ASSERT_NE(std::string(full.get()), header);
    for (long n = 1;; ++n) {
      failing_allocations::Arm(n);
      const HostText text = row.make(host.c_str());
      failing_allocations::Disarm();
      EXPECT_EQ(host, header) << "failing call " << n;
      if (!failing_allocations::Failed()) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text.get(), full.get());
        break;
      }
      EXPECT_EQ(text, nullptr) << "failing call " << n;
    }
  }
}

bool NoSystemWriter(const char*, const char*, const char*, const char*) { return false; }

// The settings file: as it was, with no file of ours beside it, or with
// every key written, and the answer says which.
TEST(SettingsFileAllocationFailure, TheFileAsItWasOrWhole) {
  const std::string folder = NewFolder(), file = folder + "Mailbox.ini";
  const std::string before = "[AL]\r\nX=\xED\x40\r\n[VMRN]\r\nDELETE=1\r\nLDAP-PASSWORD=AA\r\n";
  const ProfileKey keys[] = {{"DELETE", "0"}, {"MARK", "0"}, {"LDAP-PASSWORD", nullptr}};
  const std::string whole = "[AL]\r\nX=\xED\x40\r\n[VMRN]\r\nDELETE=0\r\nMARK=0\r\n";
  for (long n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "failing call " << n);
    WriteBytes(file, before);
    failing_allocations::Arm(n);
    const ProfileWrite result = WriteProfileKeys(file.c_str(), "VMRN", keys, 3, NoSystemWriter);
    failing_allocations::Disarm();
    EXPECT_EQ(ReadBytes(file), result == ProfileWrite::kWritten ? whole : before);
    EXPECT_EQ(List(folder), std::vector<std::string>{"Mailbox.ini"});
    if (!failing_allocations::Failed()) {
      EXPECT_EQ(result, ProfileWrite::kWritten);
      EXPECT_GT(n, 4);  // the name, the file's text and each key's edit
      break;
    }
    EXPECT_EQ(result, ProfileWrite::kFailed);
  }
}

INSTANTIATE_TEST_SUITE_P(Exp, AllocationFailure, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
