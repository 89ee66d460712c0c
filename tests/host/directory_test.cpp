// The directory code with Wine's real Wldap32.dll against real LDAP servers
// and silent endpoints, started by tests/directory/with_directory.sh.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "directory/directory_api.h"
#include "directory/person_lookup.h"
#include "platform/win32/system.h"
#include "plugin/settings.h"
#include "tests/support/settings_forms.h"
#include "tests/host/wintest.h"

using namespace vmrn;
using namespace wintest;

namespace {

class Directory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(Env("VMRN_LDAP_PORT").empty())
        << "run through tests/directory/with_directory.sh";
    ASSERT_TRUE(StartDirectoryClient(QuietModuleLoader()));
  }
  void SetUp() override {
    PluginSettings = Settings{};
    PluginSettings.ldap = 1;
    PluginSettings.ldapTimeout = 2;
    std::snprintf(PluginSettings.ldapCn, kPathSize, "cn");
    UseServer("VMRN_LDAP_PORT", "VMRN_LDAP_BASE");
  }
  void UseServer(const char* portVariable, const char* baseVariable) {
    std::snprintf(PluginSettings.ldapHost, kPathSize, "127.0.0.1:%s",
                  Env(portVariable).c_str());
    std::snprintf(PluginSettings.ldapBase, kPathSize, "%s", Env(baseVariable).c_str());
  }
  struct Answer {
    bool found;
    std::string name, extra;
  };
  Answer Ask(const char* address, int isFrom) {
    DirectoryConnection* c = OpenDirectory();
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return {false, "", ""};
    char extra[kExtraSize];
    char* name = LookupPerson(c, isFrom, address, extra);
    Answer a{name != nullptr, name ? name : "", extra};
    std::free(name);
    CloseDirectory(c);
    return a;
  }
};

TEST_F(Directory, SecondBindLoadsNothing) {
  void* module = DirectoryApi.module;
  EXPECT_TRUE(StartDirectoryClient(QuietModuleLoader()));
  EXPECT_EQ(DirectoryApi.module, module);
}

TEST_F(Directory, LookupsAgainstTheGatewayDirectory) {
  const std::string yamada = Sjis("山田 太郎");
  const std::string sales = Sjis("営業部");
  const std::string chief = Sjis("課長");
  // The Shift_JIS bytes of the opening and closing black lenticular brackets, which enclose the
  // department after a recipient's name. They are the same two-byte forms the code under test has
  // to produce.
  const std::string open = "\x81\x79", close = "\x81\x7a";
  struct Row {
    const char* what;
    const char* address;
    // With isFrom 1 the name comes alone and the other values go to the extra lines. With 0 the
    // department follows the name in brackets and the extra text is empty; without a department
    // the space after the name still stays.
    int isFrom, nerolan;
    Answer want;
  } rows[] = {
      {"sender, NEROLAN off: the department before the name only",
       "taro.yamada@velmoran.example.jp", 1, 0,
       {true, yamada, "X-Nerolan-Organization: " + sales + "\n"}},
      {"sender, NEROLAN on: every line in directory order",
       "taro.yamada@velmoran.example.jp", 1, 1,
       {true, yamada, "X-Nerolan-Organization: " + sales + "\nX-Nerolan-Title: " + chief +
                          "\nX-Nerolan-telephonenumber: 03-1234-5678\n"}},
      {"recipient with department", "taro.yamada@velmoran.example.jp", 0, 1,
       {true, yamada + " " + open + sales + close, ""}},
      {"recipient without department", "hanako.sato@velmoran.example.jp", 0, 1,
       {true, Sjis("佐藤 花子") + " ", ""}},
      {"mail compared without case; NEROLAN off keeps what came before the name",
       "TARO.YAMADA@velmoran.example.jp", 0, 0,
       {true, yamada + " " + open + sales + close, ""}},
      {"several entries: the first", "dup@velmoran.example.jp", 1, 0, {true, "First Dup", ""}},
      {"several values: the first", "multi@velmoran.example.jp", 0, 1,
       {true, "Multi One " + open + "Dept A" + close, ""}},
      {"special characters searched literally", "a*b(c)\\d@velmoran.example.jp", 1, 0,
       {true, "Special Chars", ""}},
      {"a pattern finds nothing", "a*", 1, 0, {false, "", ""}},
      {"unknown", "nobody@velmoran.example.jp", 1, 1, {false, "", ""}},
      {"a line feed in a value becomes a space", "ctrl@velmoran.example.jp", 1, 0,
       {true, "Bad Name", ""}},
      {"a character the code page lacks", "snowman@velmoran.example.jp", 1, 0,
       {true, "Snow ? Man", ""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    PluginSettings.nerolan = r.nerolan;
    Answer a = Ask(r.address, r.isFrom);
    EXPECT_EQ(a.found, r.want.found);
    EXPECT_EQ(a.name, r.want.name);
    // The extra text is compared for found people only; what it holds after a failed lookup is
    // left open here.
    if (r.want.found) {
      EXPECT_EQ(a.extra, r.want.extra);
    }
  }
}

// The department is 300 times 10 characters, so its line takes 24 + 3000 + 1 = 3025 bytes with the
// field name and the line feed. The extra text must end right there, with no piece of a further
// line that did not fit.
TEST_F(Directory, ExtraTextStopsAtTheLastWholeLine) {
  PluginSettings.nerolan = 1;
  Answer a = Ask("long@velmoran.example.jp", 1);
  EXPECT_EQ(a.name, "Long Values");
  std::string department;
  for (int i = 0; i < 300; ++i) department += "0123456789";
  EXPECT_EQ(a.extra, "X-Nerolan-Organization: " + department + "\n");
}

// The directory whose schema spells nerolanDepartmentName and
// telephoneNumber answers as the lower-case one does: the same name, the same
// X-Nerolan lines in their own spelling, the same bracketed department; and
// LDAP-CN names its attribute in either case against both.
TEST_F(Directory, NamesInOtherCaseAsInLowerCase) {
  const std::string yamada = Sjis("山田 太郎");
  const std::string lines = "X-Nerolan-Organization: " + Sjis("営業部") +
                            "\nX-Nerolan-Title: " + Sjis("課長") +
                            "\nX-Nerolan-telephonenumber: 03-1234-5678\n";
  struct Row {
    const char* cn;
    int isFrom, nerolan;
    Answer want;
  } rows[] = {
      {"cn", 1, 1, {true, yamada, lines}},
      {"CN", 1, 1, {true, yamada, lines}},
      {"CN", 1, 0, {true, yamada, "X-Nerolan-Organization: " + Sjis("営業部") + "\n"}},
      {"cn", 0, 1, {true, Sjis("山田 太郎 【営業部】"), ""}},
      {"CN", 0, 0, {true, Sjis("山田 太郎 【営業部】"), ""}},
  };
  const struct {
    const char* port;
    const char* base;
  } servers[] = {{"VMRN_LDAP_OTHERCASE_PORT", "VMRN_LDAP_OTHERCASE_BASE"},
                 {"VMRN_LDAP_PORT", "VMRN_LDAP_BASE"}};
  for (const auto& server : servers) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(server.port) + ", LDAP-CN=" + r.cn +
                   (r.isFrom ? ", sender" : ", recipient") +
                   ", NEROLAN=" + std::to_string(r.nerolan));
      UseServer(server.port, server.base);
      std::snprintf(PluginSettings.ldapCn, kPathSize, "%s", r.cn);
      PluginSettings.nerolan = r.nerolan;
      Answer a = Ask("taro.yamada@velmoran.example.jp", r.isFrom);
      EXPECT_EQ(a.found, r.want.found);
      EXPECT_EQ(a.name, r.want.name);
      EXPECT_EQ(a.extra, r.want.extra);
    }
  }
}

// The address is one that the gateway directory answers with the default settings, so the emptied
// name setting alone accounts for the missing result.
TEST_F(Directory, EmptyNameSettingFindsNothing) {
  PluginSettings.ldapCn[0] = '\0';
  EXPECT_FALSE(Ask("taro.yamada@velmoran.example.jp", 1).found);
}

// Every case returns; the wait is bounded by LDAP-TIMEOUT (2 s here). The
// test fails only far past the bound.
TEST_F(Directory, ServersThatRefuseOrDoNotAnswer) {
  struct Row {
    const char* what;
    const char* port;
    // Whether OpenDirectory is expected to give a connection. Only a server that answers the bind
    // gets as far as the lookups below.
    bool opens;
  } rows[] = {
      {"refuses anonymous binds", "VMRN_LDAP_REFUSING_PORT", false},
      {"accepts and stays silent", "VMRN_LDAP_SILENT_PORT", false},
      {"nothing listens", "VMRN_LDAP_CLOSED_PORT", false},
      {"answers the bind, then goes silent", "VMRN_LDAP_BIND_SILENT_PORT", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    UseServer(r.port, "VMRN_LDAP_BASE");
    // Tick counts are unsigned, so the differences below stay right even when the counter wraps to
    // 0 between the two readings.
    DWORD start = GetTickCount();
    DirectoryConnection* c = OpenDirectory();
    EXPECT_EQ(c != nullptr, r.opens);
    if (c != nullptr) {
      char extra[kExtraSize];
      // This first lookup uses up the 2 s that the second one then finds spent.
      EXPECT_EQ(LookupPerson(c, 1, "taro.yamada@velmoran.example.jp", extra), nullptr);
      // The mail's time is used up: the next lookup does not wait again.
      DWORD before = GetTickCount();
      EXPECT_EQ(LookupPerson(c, 1, "hanako.sato@velmoran.example.jp", extra), nullptr);
      // A second full wait would take about 2000 ms, so 500 ms tells the two cases apart with room
      // for a slow machine.
      EXPECT_LT(GetTickCount() - before, 500u);
      CloseDirectory(c);
    }
    DWORD waited = GetTickCount() - start;
    std::printf("[ wait     ] %s: %lu ms\n", r.what, static_cast<unsigned long>(waited));
    EXPECT_LT(waited, 6000u);
  }
}

// A directory whose every search also refers to a server that never answers
// (the referring one of with_directory.sh). The library chases referrals
// unless told not to, and then waits for that server past the search's
// time-out (Wine's: until the server lets go, after 5 s) and names
// nothing; on the plug-in's connections it does not chase, and the entry
// is there at once.
TEST_F(Directory, AReferenceToASilentServerIsNotChased) {
  UseServer("VMRN_LDAP_REFERRING_PORT", "VMRN_LDAP_BASE");
  // The option's value is passed as the pointer itself, not as the address of a variable holding
  // 1.
  const void* const kOn = reinterpret_cast<const void*>(1);  // LDAP_OPT_ON
  for (bool chased : {false, true}) {
    SCOPED_TRACE(chased ? "chased, as the library does by default" : "as the plug-in connects");
    // A new connection for each pass, so the option set in the chasing pass cannot affect the
    // other.
    DirectoryConnection* c = OpenDirectory();
    ASSERT_NE(c, nullptr);
    if (chased) {
      // Overrides, on this connection alone, the setting OpenDirectory made. It has to come after
      // the connection is opened and before the search is sent.
      ASSERT_EQ(Dir<kLdapSetOption>()(c->ld, kLdapOptReferrals, kOn), kLdapSuccess);
    }
    DWORD start = GetTickCount();
    char extra[kExtraSize];
    char* name = LookupPerson(c, 1, "taro.yamada@velmoran.example.jp", extra);
    DWORD ms = GetTickCount() - start;
    std::printf("[ referral ] %s: %lu ms\n", chased ? "chased" : "not chased",
                static_cast<unsigned long>(ms));
    if (chased) {
      EXPECT_EQ(name, nullptr);
      EXPECT_GE(ms, 1900u);  // at least the search's whole time (2 s)
    } else {
      // "(none)" stands in for a null name, because a std::string must not be built from a null
      // pointer.
      EXPECT_EQ(name != nullptr ? std::string(name) : "(none)", Sjis("山田 太郎"));
      EXPECT_LT(ms, 1000u);
    }
    std::free(name);
    CloseDirectory(c);
  }
}

// The library calls one round of many addresses relies on, each result
// checked: searches sent before any is collected and collected in any
// order, every entry of a result in the server's order, the status of a
// search cut short, abandoning, and a wait that ends at its time-out.
TEST_F(Directory, TheLibraryCallsOfOneRound) {
  ASSERT_TRUE(DirBound(kLdapSearchA) && DirBound(kLdapResult) && DirBound(kLdapResult2Error) &&
              DirBound(kLdapAbandon));
  // The search call returns -1 when it could not send, which reads as this value in an unsigned
  // message number.
  constexpr uint32_t kFailed = 0xFFFFFFFFu;
  // Gives one name per entry, in the order the library walks them; an entry without the attribute
  // counts as "(none)", so the size is still the number of entries. The entries belong to the
  // result, so call this before the result is freed. The value arrays are separate and are freed
  // here.
  auto cnOf = [](void* c, void* result) {
    std::vector<std::string> names;
    for (void* e = Dir<kLdapFirstEntry>()(c, result); e != nullptr;
         e = Dir<kLdapNextEntry>()(c, e)) {
      char** v = Dir<kLdapGetValuesA>()(c, e, "cn");
      names.push_back(v != nullptr && v[0] != nullptr ? v[0] : "(none)");
      if (v != nullptr) Dir<kLdapValueFreeA>()(v);
    }
    return names;
  };
  // Returns a message number at once, without waiting for the answer. The null attribute list asks
  // for all attributes, and the final 0 asks for their values as well as their names.
  auto search = [&](void* c, const char* filter) {
    return Dir<kLdapSearchA>()(c, PluginSettings.ldapBase, kLdapScopeSubtree, filter, nullptr, 0);
  };
  // What ldap_result gives for a whole search result is a kind of message:
  // Wine's library gives an entry (0x64) or the result (0x65), which one
  // varies. 0 is no answer in time.
  auto collect = [&](void* c, uint32_t id, int32_t ms, void** result) {
    LdapTimeval tv = DirectoryTimeval(ms);
    *result = nullptr;
    // The 1 asks for the whole answer of this search in one piece, so one ldap_msgfree releases
    // all its entries.
    uint32_t kind = Dir<kLdapResult>()(c, id, 1, &tv, result);
    // Folds both kinds of success into 1. A time-out stays 0 and a failure stays 0xFFFFFFFF, so
    // callers can tell the three apart.
    return kind == 0x64 || kind == 0x65 ? 1u : kind;
  };

  DirectoryConnection* open = OpenDirectory();
  ASSERT_NE(open, nullptr);
  void* c = open->ld;
  uint32_t both = search(c, "(|(mail=hanako.sato@velmoran.example.jp)(mail=dup@velmoran.example.jp))");
  uint32_t one = search(c, "(mail=SECOND.MAIL@velmoran.example.jp)");
  ASSERT_NE(both, kFailed);
  ASSERT_NE(one, kFailed);
  EXPECT_NE(both, one);
  void* result;
  // Collects the later search first. The earlier one's answer must be kept for its own message
  // number and not be lost or handed over here.
  ASSERT_EQ(collect(c, one, 5000, &result), 1u);
  // The last argument 0 leaves the result alive, as cnOf still has to read it; it is freed
  // separately afterwards.
  EXPECT_EQ(Dir<kLdapResult2Error>()(c, result, 0), kLdapSuccess);
  EXPECT_EQ(cnOf(c, result), (std::vector<std::string>{"Two Mails"}));
  Dir<kLdapMsgfree>()(result);
  ASSERT_EQ(collect(c, both, 5000, &result), 1u);
  EXPECT_EQ(Dir<kLdapResult2Error>()(c, result, 0), kLdapSuccess);
  // One entry for the first address of the filter and two for the second, so a single result
  // carries the entries of several addresses.
  EXPECT_EQ(cnOf(c, result),
            (std::vector<std::string>{Sjis("佐藤 花子"), "First Dup", "Second Dup"}));
  Dir<kLdapMsgfree>()(result);
  // Given up before it is collected.
  uint32_t dropped = search(c, "(mail=taro.yamada@velmoran.example.jp)");
  ASSERT_NE(dropped, kFailed);
  EXPECT_EQ(Dir<kLdapAbandon>()(c, dropped), kLdapSuccess);
  CloseDirectory(open);

  // Cut short at the size limit: sizeLimitExceeded, with the entries so far.
  UseServer("VMRN_LDAP_LIMITED_PORT", "VMRN_LDAP_BASE");
  open = OpenDirectory();
  ASSERT_NE(open, nullptr);
  // The previous handle went with the connection closed above, so it must be taken again from the
  // new one.
  c = open->ld;
  uint32_t crowd = search(c, "(mail=crowd@velmoran.example.jp)");
  ASSERT_NE(crowd, kFailed);
  ASSERT_EQ(collect(c, crowd, 5000, &result), 1u);
  EXPECT_EQ(Dir<kLdapResult2Error>()(c, result, 0), 4u);  // LDAP_SIZELIMIT_EXCEEDED
  EXPECT_EQ(cnOf(c, result).size(), 4u);
  Dir<kLdapMsgfree>()(result);
  CloseDirectory(open);

  // No answer: the wait ends at its time-out with 0.
  UseServer("VMRN_LDAP_BIND_SILENT_PORT", "VMRN_LDAP_BASE");
  open = OpenDirectory();
  ASSERT_NE(open, nullptr);
  c = open->ld;
  uint32_t silent = search(c, "(mail=taro.yamada@velmoran.example.jp)");
  ASSERT_NE(silent, kFailed);
  EXPECT_EQ(collect(c, silent, 300, &result), 0u);
  // After a time-out there is nothing to free. The search itself is still outstanding, which is
  // why it is abandoned before the connection closes.
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(Dir<kLdapAbandon>()(c, silent), kLdapSuccess);
  CloseDirectory(open);
}

// --- Many addresses in one round ---------------------------------------------

struct Got {
  // When this is false the three texts are kept empty, so two "not found" answers compare equal
  // whichever way they were obtained.
  bool found;
  std::string senderName, senderExtra, recipientName;
  bool operator==(const Got&) const = default;
};
// Lets the test library print both sides of a failed comparison in readable form instead of as raw
// bytes.
std::ostream& operator<<(std::ostream& o, const Got& g) {
  return o << (g.found ? "found" : "not found") << " [" << g.senderName << "] ["
           << g.senderExtra << "] [" << g.recipientName << "]";
}

// Counts the asynchronous searches on their way to the library.
DirFnType<kLdapSearchA>::type librarySearch;
int asyncSearches = 0;
// Stands in the function table in place of the library's search, so it needs the same signature
// and calling convention. It forwards to librarySearch, which the People fixture sets before
// putting this function in. Searches made through other entries of the table are not counted.
uint32_t VMRN_LDAPAPI CountingSearch(void* ld, const char* base, uint32_t scope,
                                     const char* filter, char** attrs, uint32_t attrsOnly) {
  ++asyncSearches;
  return librarySearch(ld, base, scope, filter, attrs, attrsOnly);
}

// Changes the global function table for the length of a test: the counting search goes in, and
// single functions can be taken out to force the slower ways. The same questions are then asked in
// one round and one by one, so the two sets of answers can be compared.
class People : public Directory {
 protected:
  void SetUp() override {
    Directory::SetUp();
    PluginSettings.ldapTimeout = 30;  // the one-by-one answers take a while
    // Wine's library has what one round needs.
    ASSERT_TRUE(DirBound(kLdapSearchA) && DirBound(kLdapResult) &&
                DirBound(kLdapResult2Error) && DirBound(kLdapAbandon));
    // Must be read before the table is changed in the next line; afterwards the table would give
    // CountingSearch, which would then call itself without end.
    librarySearch = Dir<kLdapSearchA>();
    DirectoryApi.Set<kLdapSearchA>(CountingSearch);
    // The table with the counter in it and nothing missing, from which a test restores the
    // functions that an earlier row took out.
    counted_ = DirectoryApi;
    asyncSearches = 0;
  }
  // The table is shared with the other tests of this program, so the library's own functions have
  // to be put back.
  void TearDown() override { DirectoryApi = bound_; }

  // LookupPeople on one connection.
  std::vector<Got> AskAll(const std::vector<std::string>& addresses) {
    std::vector<const char*> pointers;
    // These pointers lead into the caller's strings, which stay unchanged during the lookup.
    for (const std::string& a : addresses) pointers.push_back(a.c_str());
    std::vector<PersonAnswer> answers(addresses.size());
    DirectoryConnection* c = OpenDirectory();
    EXPECT_NE(c, nullptr);
    // Keeps one answer per address even without a connection, so callers can go on comparing by
    // position.
    if (c == nullptr) return std::vector<Got>(addresses.size(), Got{false, "", "", ""});
    LookupPeople(c, pointers.data(), pointers.size(), answers.data());
    // The answers are read only after the connection is closed: their texts do not belong to it.
    // They are copied into the Got values before FreeAnswers releases them.
    CloseDirectory(c);
    std::vector<Got> got;
    for (const PersonAnswer& a : answers)
      got.push_back(a.found ? Got{true, a.senderName, a.senderExtra, a.recipientName}
                            : Got{false, "", "", ""});
    FreeAnswers(answers.data(), answers.size());
    return got;
  }

  // LookupPerson for each address as the sender and as a recipient, on one
  // connection.
  std::vector<Got> OneByOne(const std::vector<std::string>& addresses) {
    // The reference the batch is measured against: two lookups for each address, one for each
    // role.
    std::vector<Got> got;
    DirectoryConnection* c = OpenDirectory();
    EXPECT_NE(c, nullptr);
    for (const std::string& a : addresses) {
      char extra[kExtraSize];
      char* sender = c ? LookupPerson(c, 1, a.c_str(), extra) : nullptr;
      // Copied now because the recipient lookup below writes into the same buffer.
      std::string senderExtra = extra;
      char* recipient = c ? LookupPerson(c, 0, a.c_str(), extra) : nullptr;
      // A person counts as found only when both lookups gave a name, which matches the single
      // found flag of a batch answer.
      got.push_back(sender && recipient ? Got{true, sender, senderExtra, recipient}
                                        : Got{false, "", "", ""});
      std::free(sender);
      std::free(recipient);
    }
    if (c != nullptr) CloseDirectory(c);
    return got;
  }

  // Taken when the fixture is constructed, which is after the suite has bound the library and
  // before SetUp puts in the counter.
  DirectoryFunctions bound_ = DirectoryApi;
  DirectoryFunctions counted_;
};

// Gives 16 chosen addresses and 120 numbered ones, 136 in all. One differs from another only in
// letter case and one is an exact repeat, which leaves 134 distinct. The list is built on the
// first call and then shared.
const std::vector<std::string>& MailOfMany() {
  static const std::vector<std::string> addresses = [] {
    std::vector<std::string> a = {
        "taro.yamada@velmoran.example.jp", "TARO.YAMADA@velmoran.example.jp",
        "hanako.sato@velmoran.example.jp", "dup@velmoran.example.jp",
        "multi@velmoran.example.jp",       "a*b(c)\\d@velmoran.example.jp",
        "a*",                              "crowd@velmoran.example.jp",
        "first.mail@velmoran.example.jp",  "second.mail@velmoran.example.jp",
        "long@velmoran.example.jp",        "ctrl@velmoran.example.jp",
        "snowman@velmoran.example.jp",     "nobody@velmoran.example.jp",
        "sub@a.b.nerolan.example.jp",      "hanako.sato@velmoran.example.jp"};
    // More than two searches hold; the first hundred are in the directory.
    for (int n = 1; n <= 120; ++n) {
      char person[64];
      std::snprintf(person, sizeof person, "person%04d@velmoran.example.jp", n);
      a.push_back(person);
    }
    return a;
  }();
  return addresses;
}

TEST_F(People, SameAnswersAsOneAddressAtATime) {
  // 134 distinct addresses: three searches of 50, 50 and 34.
  struct Row {
    const char* what;
    const char* port;
    int nerolan;
    // False takes that function out of the table for the row, as with a library that does not have
    // it.
    bool valuesLen, async;
    // Bounds on the asynchronous searches of the batch alone. If refused searches are split in two
    // down to single addresses, n addresses take at most 2n - 1 searches: 99 + 99 + 67 = 265 for
    // 50, 50 and 34, within the 268 allowed. Without mail values, the three searches are followed
    // by one for each of the 134 addresses.
    int fewestSearches, mostSearches;
  } rows[] = {
      {"gateway directory", "VMRN_LDAP_PORT", 1, true, true, 3, 3},
      {"gateway directory, NEROLAN off", "VMRN_LDAP_PORT", 0, true, true, 3, 3},
      {"without raw values: one search per address", "VMRN_LDAP_PORT", 1, false, true, 0, 0},
      {"without the asynchronous search: one search per address", "VMRN_LDAP_PORT", 1, true,
       false, 0, 0},
      {"a size limit of 4: refused searches split", "VMRN_LDAP_LIMITED_PORT", 1, true, true,
       4, 2 * 134},
      {"mail values not returned: one search per address", "VMRN_LDAP_NOMAIL_PORT", 1, true,
       true, 3 + 134, 3 + 134},
  };
  const std::vector<std::string>& addresses = MailOfMany();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    UseServer(r.port, "VMRN_LDAP_BASE");
    PluginSettings.nerolan = r.nerolan;
    // Brings back what the row before may have removed; without it, missing functions would add up
    // from row to row.
    DirectoryApi = counted_;
    if (!r.valuesLen) DirectoryApi.fn[kLdapGetValuesLenA] = nullptr;
    if (!r.async) DirectoryApi.fn[kLdapSearchA] = nullptr;
    // Asked under the same settings and the same reduced table as the batch, so a difference can
    // only come from the batching. The counter is cleared after it, not before.
    std::vector<Got> want = OneByOne(addresses);
    asyncSearches = 0;
    std::vector<Got> got = AskAll(addresses);
    EXPECT_GE(asyncSearches, r.fewestSearches);
    EXPECT_LE(asyncSearches, r.mostSearches);
    // Stops here on a wrong size, since the loop indexes both lists by the same position.
    ASSERT_EQ(got.size(), want.size());
    int found = 0;
    for (size_t i = 0; i < addresses.size(); ++i) {
      EXPECT_EQ(got[i], want[i]) << addresses[i];
      found += got[i].found;
    }
    // Two empty answers also compare equal, so this keeps a row from passing when the directory
    // gave nothing at all.
    EXPECT_GT(found, 60);
  }
}

// Compares with answers written out by hand, unlike the test above, so a mistake shared by the
// single and the batched lookup would still show.
TEST_F(People, WhatBatchingCouldChange) {
  PluginSettings.nerolan = 1;
  // A single entry that holds two mail addresses. When both are asked for in one round, both must
  // receive it, though the server returns it once.
  const Got twoMails{true, "Two Mails",
                     "X-Nerolan-Organization: Two Mails Dept\nX-Nerolan-telephonenumber: "
                     "03-2222-2222\n",
                     "Two Mails \x81\x79Two Mails Dept\x81\x7a"};
  // No department, so there are no extra lines, and the recipient form ends in a bare space.
  const Got hanako{true, Sjis("佐藤 花子"), "", Sjis("佐藤 花子") + " "};
  const Got none{false, "", "", ""};
  struct Row {
    const char* what;
    const char* port;
    std::vector<std::string> addresses;
    // In the order of the addresses asked, not in the order the server returns the entries.
    std::vector<Got> want;
  } rows[] = {
      {"an address held by two entries: the first the server returns",
       "VMRN_LDAP_PORT",
       {"dup@velmoran.example.jp", "crowd@velmoran.example.jp"},
       {{true, "First Dup", "", "First Dup "}, {true, "Crowd 1", "", "Crowd 1 "}}},
      {"an entry with two mail values, in other letter case",
       "VMRN_LDAP_PORT",
       {"Second.Mail@velmoran.example.jp", "hanako.sato@velmoran.example.jp",
        "FIRST.MAIL@velmoran.example.jp"},
       {twoMails, hanako, twoMails}},
      {"an address held by more entries than the server returns costs only its own name",
       "VMRN_LDAP_LIMITED_PORT",
       {"second.mail@velmoran.example.jp", "crowd@velmoran.example.jp",
        "hanako.sato@velmoran.example.jp", "dup@velmoran.example.jp",
        "person0002@velmoran.example.jp"},
       {twoMails, none, hanako, {true, "First Dup", "", "First Dup "},
        {true, "Person 0002", "", "Person 0002 "}}},
      {"no mail values returned", "VMRN_LDAP_NOMAIL_PORT",
       {"second.mail@velmoran.example.jp", "dup@velmoran.example.jp", "nobody@velmoran.example.jp"},
       {twoMails, {true, "First Dup", "", "First Dup "}, none}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    UseServer(r.port, "VMRN_LDAP_BASE");
    EXPECT_EQ(AskAll(r.addresses), r.want);
  }
}

// The round ends within the mail's directory time (2 s here) whatever the
// server does, and keeps nothing it did not get.
TEST_F(People, ServersThatStopAnswering) {
  // Replaces the 30 s that SetUp allows, so that the wait measured below is short.
  PluginSettings.ldapTimeout = 2;
  struct Row {
    const char* what;
    const char* port;
  } rows[] = {
      {"answers the bind, then goes silent", "VMRN_LDAP_BIND_SILENT_PORT"},
      {"answers the bind, then closes the connection", "VMRN_LDAP_BIND_CLOSE_PORT"},
  };
  const std::vector<std::string>& addresses = MailOfMany();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    UseServer(r.port, "VMRN_LDAP_BASE");
    DWORD start = GetTickCount();
    // AskAll runs once, before the loop, and its list stays alive until the loop ends. The whole
    // list therefore shares one connection and one time limit.
    for (const Got& g : AskAll(addresses)) EXPECT_FALSE(g.found);
    DWORD waited = GetTickCount() - start;
    std::printf("[ wait     ] %s: %lu ms\n", r.what, static_cast<unsigned long>(waited));
    // The addresses fill three searches. Waiting the full 2 s for each in turn would already reach
    // 6000 ms, so the limit fails a round whose waits add up.
    EXPECT_LT(waited, 6000u);
  }
}

}  // namespace
