// Opening a directory connection over the fake library: the calls each
// combination of settings makes (and the ones it must never make), the
// report of a mail's round, the skip of a server that did not answer, and
// the connection test. The native build runs a worker's task at once, so
// these show the order of the steps; the waits that are left behind are
// shown under Wine (tests/host/secure_directory_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "address/directory_names.h"
#include "directory/connection.h"
#include "directory/connection_test.h"
#include "directory/directory_round.h"
#include "directory/person_lookup.h"
#include "platform/clock.h"
#include "plugin/settings.h"
#include "plugin/stored_secret.h"
#include "tests/support/settings_forms.h"
#include "tests/unit/fake_directory.h"

using namespace vmrn;
using namespace fake_directory;

namespace {

using Calls = std::vector<std::string>;

const Calls kBound = {"bind:dnpw", "result:7", "result2error"};
const Calls kAnonymous = {"bind:nullnull", "result:7", "result2error"};

Calls Then(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A connection made by `open` ("open:389" or "sslinit:636"): protocol
// version 3 and referrals off before anything goes to the server, then
// `rest`.
Calls Opened(const char* open, const Calls& rest) {
  return Then({open, "option:17=3", "option:8=off"}, rest);
}

class Connection : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = Fake{};
    PluginSettings = Settings{};
    PluginSettings.ldap = 1;
    std::snprintf(PluginSettings.ldapCn, kPathSize, "cn");
    std::snprintf(PluginSettings.ldapBase, kPathSize, "o=Velmoran");
    BindFake();
    AddTlsFakes();
    fake.entries = {{"taro@v.jp", {{"nerolandepartmentname;lang-ja-jp", {"Sales"}},
                                   {"cn", {"Taro"}}}}};
    DirectoryRoundTestHook::ForgetFailedServers();
  }
  void TearDown() override {
    EXPECT_EQ(fake_directory::Unfreed(), "");
    DirectoryApi = DirectoryFunctions{};
    PluginSettings = Settings{};
  }
  static void Store(const char* password) {
    ASSERT_TRUE(ProtectSecret(password, PluginSettings.ldapPassword, kSecretTextSize));
  }
};

TEST_F(Connection, WhatEachSettingAsksOfTheLibrary) {
  struct Row {
    const char* what;
    const char* host;
    int startTls;
    const char* dn;
    const char* password;  // in clear; stored protected
    bool tlsCalls;         // the library has them
    uint32_t connectResult, startTlsResult, bindResult;
    Calls calls;
    DirectoryFailure failure;
    const char* inError;  // in the report's error; may be null
  } rows[] = {
      {"anonymous over clear text, as before", "ldap.v.jp", 0, "", "", true, 0, 0, 0,
       Opened("open:389", kAnonymous), DirectoryFailure::kNone, nullptr},
      {"ldaps:// with a bind", "ldaps://ldap.v.jp", 0, "cn=r,o=v", "pw", true, 0, 0, 0,
       Opened("sslinit:636", Then({"connect"}, kBound)), DirectoryFailure::kNone, nullptr},
      {"StartTLS with a bind", "ldap://ldap.v.jp:1389", 1, "cn=r,o=v", "pw", true, 0, 0, 0,
       Opened("open:389", Then({"starttls"}, kBound)), DirectoryFailure::kNone, nullptr},
      {"StartTLS refused: closed, no bind", "ldap.v.jp", 1, "", "", true, 0, 0x34, 0,
       Opened("open:389", {"starttls", "unbind"}), DirectoryFailure::kTls,
       "StartTLS refused: text of 0x34 (LDAP_UNAVAILABLE 0x34)"},
      {"ldaps:// that cannot connect", "ldaps://127.0.0.1", 0, "", "", true, 0x51, 0, 0,
       Opened("sslinit:636", {"connect", "unbind"}), DirectoryFailure::kConnect,
       "LDAP_SERVER_DOWN 0x51"},
      // The library says the same for a name without an address; the
      // resolver tells them apart (".invalid" never has one).
      {"a host name that has no address", "ldaps://ldap.nosuch.invalid", 0, "", "", true, 0x51,
       0, 0, Opened("sslinit:636", {"connect", "unbind"}),
       DirectoryFailure::kHostNotFound,
       "host not found: ldap.nosuch.invalid (connect (ldaps, TLS): "},
      {"one name of a list known: not a wrong name", "ldaps://ldap.nosuch.invalid ldaps://localhost",
       0, "", "", true, 0x51, 0, 0, Opened("sslinit:636", {"connect", "unbind"}),
       DirectoryFailure::kConnect, "LDAP_SERVER_DOWN 0x51"},
      {"a refused password", "ldaps://ldap.v.jp", 0, "cn=r,o=v", "pw", true, 0, 0, 0x31,
       Opened("sslinit:636", Then(Then({"connect"}, kBound), {"unbind"})),
       DirectoryFailure::kBind, "bind refused: text of 0x31 (LDAP_INVALID_CREDENTIALS 0x31)"},
      {"a password over clear text: nothing at all", "ldap.v.jp", 0, "cn=r,o=v", "pw", true, 0,
       0, 0, {}, DirectoryFailure::kClearText, "clear text"},
      {"a bind DN without a password", "ldaps://ldap.v.jp", 0, "cn=r,o=v", "", true, 0, 0, 0,
       {}, DirectoryFailure::kSettings, "LDAP-BINDDN"},
      {"ldaps:// with StartTLS", "ldaps://ldap.v.jp", 1, "", "", true, 0, 0, 0, {},
       DirectoryFailure::kSettings, "LDAP-STARTTLS"},
      {"a path in the URL", "ldap://ldap.v.jp/o=v", 0, "", "", true, 0, 0, 0, {},
       DirectoryFailure::kSettings, "LDAP-HOST"},
      {"ldaps:// without the library's TLS", "ldaps://ldap.v.jp", 0, "", "", false, 0, 0, 0, {},
       DirectoryFailure::kUnavailable, "ldap_sslinitA"},
      {"StartTLS without the library's TLS", "ldap.v.jp", 1, "", "", false, 0, 0, 0, {},
       DirectoryFailure::kUnavailable, "ldap_start_tls_sA"},
      {"without the TLS calls, anonymous over clear text works as before", "ldap.v.jp", 0, "",
       "", false, 0, 0, 0, Then({"open:389"}, kAnonymous), DirectoryFailure::kNone, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    BindFake();
    if (r.tlsCalls) AddTlsFakes();
    fake.calls.clear();
    fake.connectResult = r.connectResult;
    fake.startTlsResult = r.startTlsResult;
    fake.bindResult = r.bindResult;
    DirectorySettings s;
    std::snprintf(s.host, sizeof s.host, "%s", r.host);
    std::snprintf(s.bindDn, sizeof s.bindDn, "%s", r.dn);
    std::snprintf(s.password, sizeof s.password, "%s", r.password);
    s.startTls = r.startTls;
    DirectoryReport report;
    DirectoryConnection* c = OpenDirectory(&s, MonotonicMilliseconds(), &report);
    EXPECT_EQ(c != nullptr, r.failure == DirectoryFailure::kNone);
    EXPECT_EQ(fake.calls, r.calls);
    EXPECT_EQ(report.failure, r.failure) << report.error;
    EXPECT_STREQ(report.server, r.host);
    if (r.inError != nullptr) {
      EXPECT_NE(std::strstr(report.error, r.inError), nullptr) << report.error;
    } else {
      EXPECT_STREQ(report.error, "");
    }
    // The password reached the library only where the bind was made, and
    // is gone from the settings either way.
    for (char ch : s.password) ASSERT_EQ(ch, '\0');
    if (r.dn[0] != '\0' && !r.calls.empty() && r.calls.back() != "unbind") {
      EXPECT_EQ(fake.bindDn, r.dn);
      EXPECT_EQ(fake.bindPassword, r.password);
    }
    if (r.host == std::string("ldaps://ldap.v.jp") && !r.calls.empty()) {
      EXPECT_EQ(fake.host, "ldap.v.jp:636");
    }
    CloseDirectory(c);
  }
}

TEST_F(Connection, TheStoredPasswordIsDecodedForTheBind) {
  std::snprintf(PluginSettings.ldapHost, kPathSize, "ldaps://ldap.v.jp:1636");
  std::snprintf(PluginSettings.ldapBindDn, kPathSize, "cn=r,o=v");
  Store("S3cret \x82\xa0");
  DirectorySettings s;
  char why[64];
  ASSERT_TRUE(TakeDirectorySettings(&s, why, sizeof why));
  EXPECT_STREQ(s.password, "S3cret \x82\xa0");
  DirectoryReport report;
  fake.calls.clear();
  DirectoryConnection* c = OpenDirectory(&s, MonotonicMilliseconds(), &report);
  ASSERT_NE(c, nullptr) << report.error;
  EXPECT_EQ(fake.bindPassword, "S3cret \x82\xa0");
  EXPECT_EQ(fake.host, "ldap.v.jp:1636");
  CloseDirectory(c);

  // Text that does not decode: a setting error, never a bind without it.
  for (const char* stored : {"not Base64!", "AAECAwQF", "dm1ybg"}) {
    SCOPED_TRACE(stored);
    std::snprintf(PluginSettings.ldapPassword, kSecretTextSize, "%s", stored);
    EXPECT_FALSE(TakeDirectorySettings(&s, why, sizeof why));
    EXPECT_NE(std::strstr(why, "LDAP-PASSWORD"), nullptr);
    EXPECT_EQ(std::strstr(why, stored), nullptr);
    EXPECT_STREQ(s.password, "");
    DirectoryReport round;
    GlobalNames names;
    names.SetReport(&round);
    names.Want("taro@v.jp");
    fake.calls.clear();
    names.Ask();
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(round.failure, DirectoryFailure::kSettings);
    EXPECT_EQ(round.used, 1);
  }
}

// --- A mail's round ----------------------------------------------------------

struct MailRound {
  bool found;
  DirectoryReport report;
};
MailRound Mail(const std::vector<std::string>& addresses) {
  MailRound m{false, {}};
  GlobalNames names;
  names.SetReport(&m.report);
  for (const std::string& a : addresses) names.Want(a.c_str());
  names.Ask();
  m.found = names.Answer(addresses[0].c_str(), true).end == LookupEnd::kNamed;
  return m;
}

TEST_F(Connection, TheRoundsReport) {
  std::snprintf(PluginSettings.ldapHost, kPathSize, "ldap.v.jp");
  fake.entries.push_back({"hanako@v.jp", {{"cn", {"Hanako"}}}});
  MailRound m = Mail({"taro@v.jp", "hanako@v.jp", "nobody@v.jp", "taro@v.jp"});
  EXPECT_TRUE(m.found);
  EXPECT_EQ(m.report.used, 1);
  EXPECT_EQ(m.report.skipped, 0);
  EXPECT_STREQ(m.report.server, "ldap.v.jp");
  EXPECT_EQ(m.report.asked, 3);
  EXPECT_EQ(m.report.named, 2);
  EXPECT_EQ(m.report.searches, 1);
  EXPECT_EQ(m.report.failure, DirectoryFailure::kNone);
  EXPECT_STREQ(m.report.error, "");

  // With EXP, the shortened forms of the unnamed address go in a second
  // search of the same round.
  PluginSettings.exp = 1;
  m = Mail({"nobody@a.nerolan.v.jp", "taro@v.jp"});
  EXPECT_EQ(m.report.asked, 3);
  EXPECT_EQ(m.report.searches, 2);

  // Without the directory, no round and nothing in the report.
  PluginSettings.ldap = 0;
  m = Mail({"taro@v.jp"});
  EXPECT_EQ(m.report.used, 0);
  EXPECT_EQ(m.report.server[0], '\0');
}

// The answer for one address: the round's for an address it asked for,
// the lookup alone's for one it did not, each saying how it ended.
TEST_F(Connection, TheAnswerForAnAddress) {
  PluginSettings.nerolan = 1;  // the sender's lines
  fake.entries.push_back(
      {"hanako@v.jp", {{"cn", {"Hanako"}}, {"telephonenumber", {"03-1111"}}}});
  GlobalNames names;
  names.Want("hanako@v.jp");
  names.Want("nobody@v.jp");
  names.Ask();
  const std::size_t roundSearches = fake.filters.size();
  DirectoryAnswer a = names.Answer("hanako@v.jp", true);
  EXPECT_EQ(a.end, LookupEnd::kNamed);
  ASSERT_NE(a.name, nullptr);
  EXPECT_STREQ(a.name.get(), "Hanako");
  EXPECT_STREQ(a.extra, "X-Nerolan-telephonenumber: 03-1111\n");
  a = names.Answer("hanako@v.jp", false);
  EXPECT_EQ(a.end, LookupEnd::kNamed);
  EXPECT_STREQ(a.extra, "");
  a = names.Answer("nobody@v.jp", true);
  EXPECT_EQ(a.end, LookupEnd::kNotFound);
  EXPECT_EQ(a.name, nullptr);
  EXPECT_EQ(names.Answer("taro@v.jp", true).end, LookupEnd::kNotAsked);
  EXPECT_EQ(fake.filters.size(), roundSearches);  // the answers ask nobody

  a = names.LookUpAlone("taro@v.jp", true);
  EXPECT_EQ(a.end, LookupEnd::kNamed);
  ASSERT_NE(a.name, nullptr);
  EXPECT_STREQ(a.name.get(), "Taro");
  EXPECT_EQ(names.LookUpAlone("nobody@v.jp", true).end, LookupEnd::kNotFound);
  fake.searchResult = 0x35;  // unwilling to perform
  a = names.LookUpAlone("taro@v.jp", true);
  EXPECT_EQ(a.end, LookupEnd::kServerError);
  EXPECT_EQ(a.name, nullptr);
  EXPECT_STREQ(a.extra, "");

  // Without the directory there is no connection to ask on.
  PluginSettings.ldap = 0;
  GlobalNames off;
  EXPECT_EQ(off.LookUpAlone("taro@v.jp", true).end, LookupEnd::kNotAsked);
}

TEST_F(Connection, AServerThatDoesNotAnswerIsSkippedForAMinute) {
  std::snprintf(PluginSettings.ldapHost, kPathSize, "127.0.0.1");
  fake.resultKind = 0;  // the bind is never answered
  MailRound first = Mail({"taro@v.jp"});
  EXPECT_FALSE(first.found);
  EXPECT_EQ(first.report.failure, DirectoryFailure::kConnect);
  EXPECT_EQ(first.report.skipped, 0);
  fake.calls.clear();
  fake.resultKind = 0x61;
  MailRound second = Mail({"taro@v.jp"});
  EXPECT_FALSE(second.found);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(second.report.skipped, 1);
  EXPECT_EQ(second.report.failure, DirectoryFailure::kSkipped);
  EXPECT_NE(std::strstr(second.report.error, "skipped"), nullptr);
  // Another server is asked.
  std::snprintf(PluginSettings.ldapHost, kPathSize, "other.v.jp");
  EXPECT_TRUE(Mail({"taro@v.jp"}).found);
  // Once forgotten (as after the minute), the first is asked again.
  DirectoryRoundTestHook::ForgetFailedServers();
  std::snprintf(PluginSettings.ldapHost, kPathSize, "ldap.v.jp");
  EXPECT_TRUE(Mail({"taro@v.jp"}).found);

  // A refused bind is an answer: asked again at once.
  fake.bindResult = 0x31;
  fake.resultKind = 0x61;
  EXPECT_EQ(Mail({"taro@v.jp"}).report.failure, DirectoryFailure::kBind);
  EXPECT_EQ(Mail({"taro@v.jp"}).report.skipped, 0);
}

// The servers of a list, each on a connection of its own: one that cannot
// be reached or does not answer hands the round to the next, and is passed
// over by the next mails without a call, while the others are asked.
TEST_F(Connection, AListIsTriedAServerAtATimeWithARecordEach) {
  std::snprintf(PluginSettings.ldapHost, kPathSize, " dead.v.jp  silent.v.jp ldap.v.jp ");
  fake.refusingHosts = {"dead.v.jp:389"};
  fake.silentHosts = {"silent.v.jp:389"};
  const Calls kOpen = {"open:389", "option:17=3", "option:8=off"};
  const Calls kSilent = Then(kOpen, {"bind:nullnull", "result:7", "abandon:7", "unbind"});
  MailRound first = Mail({"taro@v.jp"});
  EXPECT_TRUE(first.found);
  EXPECT_EQ(fake.host, "ldap.v.jp:389");
  EXPECT_EQ(first.report.failure, DirectoryFailure::kNone);
  const Calls kTried = Then(Then({"open:389"}, kSilent), Opened("open:389", kAnonymous));
  ASSERT_GE(fake.calls.size(), kTried.size());
  EXPECT_EQ(Calls(fake.calls.begin(), fake.calls.begin() + kTried.size()), kTried);
  EXPECT_STREQ(first.report.server, " dead.v.jp  silent.v.jp ldap.v.jp ");

  // The two that failed are passed over at once, without a call.
  fake.calls.clear();
  MailRound second = Mail({"taro@v.jp"});
  EXPECT_TRUE(second.found);
  EXPECT_EQ(second.report.skipped, 0);
  EXPECT_EQ(fake.host, "ldap.v.jp:389");
  ASSERT_GE(fake.calls.size(), 6u);
  EXPECT_EQ(Calls(fake.calls.begin(), fake.calls.begin() + 6), Opened("open:389", kAnonymous));

  // Once forgotten, the first that answers ends the round.
  DirectoryRoundTestHook::ForgetFailedServers();
  fake.silentHosts.clear();
  MailRound third = Mail({"taro@v.jp"});
  EXPECT_TRUE(third.found);
  EXPECT_EQ(fake.host, "silent.v.jp:389");

  // A refused bind is the server's answer: the next is not asked.
  DirectoryRoundTestHook::ForgetFailedServers();
  fake.calls.clear();
  fake.refusingHosts.clear();
  fake.bindResult = 0x31;
  MailRound refused = Mail({"taro@v.jp"});
  EXPECT_FALSE(refused.found);
  EXPECT_EQ(refused.report.failure, DirectoryFailure::kBind);
  EXPECT_EQ(fake.host, "dead.v.jp:389");
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "open:389"), 1);
}

TEST_F(Connection, AListWhoseServersAllFail) {
  // Addresses, so that the failure is the connection's, not a name's.
  std::snprintf(PluginSettings.ldapHost, kPathSize, "127.0.0.2 127.0.0.3");
  fake.refusingHosts = {"127.0.0.2:389"};
  fake.silentHosts = {"127.0.0.3:389"};
  MailRound first = Mail({"taro@v.jp"});
  EXPECT_FALSE(first.found);
  EXPECT_EQ(first.report.failure, DirectoryFailure::kConnect);
  EXPECT_EQ(first.report.skipped, 0);
  EXPECT_EQ(fake.host, "127.0.0.3:389");  // the last one tried
  fake.calls.clear();
  MailRound second = Mail({"taro@v.jp"});
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(second.report.skipped, 1);
  EXPECT_EQ(second.report.failure, DirectoryFailure::kSkipped);
  EXPECT_STREQ(second.report.server, "127.0.0.2 127.0.0.3");
  EXPECT_NE(std::strstr(second.report.error, "did not answer"), nullptr) << second.report.error;
  // Each server's record is its own: one listed alone is passed over too,
  // another with it is asked.
  std::snprintf(PluginSettings.ldapHost, kPathSize, "127.0.0.3");
  EXPECT_EQ(Mail({"taro@v.jp"}).report.skipped, 1);
  std::snprintf(PluginSettings.ldapHost, kPathSize, "127.0.0.3 other.v.jp");
  MailRound other = Mail({"taro@v.jp"});
  EXPECT_TRUE(other.found);
  EXPECT_EQ(fake.host, "other.v.jp:389");
}

// Every server's bind gets the password, though a connection wipes its
// copy whether or not it binds; a list that cannot be used as a whole is
// still a setting error, with no call.
TEST_F(Connection, EachServerOfAListBindsWithThePasswordAndTheListIsCheckedWhole) {
  std::snprintf(PluginSettings.ldapHost, kPathSize, "dead.v.jp ldap.v.jp");
  std::snprintf(PluginSettings.ldapBindDn, kPathSize, "cn=r,o=v");
  PluginSettings.ldapStartTls = 1;
  Store("secret");
  fake.refusingHosts = {"dead.v.jp:389"};
  MailRound bound = Mail({"taro@v.jp"});
  EXPECT_TRUE(bound.found);
  EXPECT_EQ(fake.bindPassword, "secret");
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "open:389"), 2);
  EXPECT_EQ(std::strstr(bound.report.error, "secret"), nullptr);

  fake.calls.clear();
  PluginSettings.ldapStartTls = 0;
  PluginSettings.ldapBindDn[0] = '\0';
  PluginSettings.ldapPassword[0] = '\0';
  std::snprintf(PluginSettings.ldapHost, kPathSize, "ldaps://a.v.jp ldap://b.v.jp");
  MailRound mixed = Mail({"taro@v.jp"});
  EXPECT_EQ(mixed.report.failure, DirectoryFailure::kSettings);
  EXPECT_STREQ(mixed.report.server, "ldaps://a.v.jp ldap://b.v.jp");
  EXPECT_TRUE(fake.calls.empty());
}

// --- The connection test -------------------------------------------------------

// The outcome, told on the test's worker (at once in the native build, on
// a thread of its own on Windows).
struct Told {
  std::atomic<int> calls{0};
  TestOutcome outcome;
};
void Keep(void* context, const TestOutcome& outcome) {
  Told* told = static_cast<Told*>(context);
  told->outcome = outcome;
  told->calls.fetch_add(1);
}

// Waits for `done` for at most five seconds.
template <typename F>
bool Within5s(F done) {
  for (uint32_t start = MonotonicMilliseconds(); MonotonicMilliseconds() - start < 5000;)
    if (done()) return true;
  return done();
}

TEST_F(Connection, TheConnectionTestTellsTheStep) {
  struct Row {
    const char* what;
    const char* host;
    const char* address;
    uint32_t bindResult;
    TestStep step;
    uint32_t foundStatus = kLdapSuccess;  // of the search
  } rows[] = {
      {"found", "ldaps://ldap.v.jp", "taro@v.jp", 0, TestStep::kFound},
      // References not chased: the entries answer; none, the referral says why.
      {"found, with a referral", "ldaps://ldap.v.jp", "taro@v.jp", 0, TestStep::kFound,
       kLdapReferral},
      {"a referral and no entry: the base is elsewhere", "ldaps://ldap.v.jp", "nobody@v.jp", 0,
       TestStep::kSearchFailed, kLdapReferral},
      {"nothing for the address", "ldaps://ldap.v.jp", "nobody@v.jp", 0, TestStep::kNothingFound},
      {"refused bind", "ldaps://ldap.v.jp", "taro@v.jp", 0x31, TestStep::kBindRefused},
      {"a password over clear text", "ldap.v.jp", "taro@v.jp", 0, TestStep::kClearTextRefused},
      {"a setting error", "gopher://x", "taro@v.jp", 0, TestStep::kSettingError},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fake.bindResult = r.bindResult;
    fake.foundStatus = r.foundStatus;
    TestSettings s;
    std::snprintf(s.host, sizeof s.host, "%s", r.host);
    std::snprintf(s.base, sizeof s.base, "o=Velmoran");
    std::snprintf(s.cn, sizeof s.cn, "cn");
    std::snprintf(s.bindDn, sizeof s.bindDn, "cn=r,o=v");
    std::snprintf(s.password, sizeof s.password, "pw");
    std::snprintf(s.address, sizeof s.address, "%s", r.address);
    Told told;
    // The test before may still be ending its worker.
    ASSERT_TRUE(Within5s([&] { return StartConnectionTest(s, Keep, &told); }));
    ASSERT_TRUE(Within5s([&] { return told.calls.load() > 0; }));
    EXPECT_EQ(told.calls.load(), 1);
    EXPECT_EQ(told.outcome.step, r.step) << told.outcome.message;
    if (r.step == TestStep::kFound) {
      EXPECT_STREQ(told.outcome.name, "Taro");
      EXPECT_STREQ(told.outcome.department, "Sales");
    }
    if (r.step == TestStep::kBindRefused) {
      EXPECT_NE(std::strstr(told.outcome.message, "LDAP_INVALID_CREDENTIALS"), nullptr);
    }
    if (r.step == TestStep::kSearchFailed) {
      EXPECT_NE(std::strstr(told.outcome.message, "LDAP_REFERRAL 0x0a"), nullptr)
          << told.outcome.message;
    }
  }
}

// --- What the library is handed ------------------------------------------------

// Every bind of `calls` comes after referrals were turned off on its
// connection (each "open:" or "sslinit:" starts one), and there is a bind.
::testing::AssertionResult ReferralsOffBeforeEachBind(const Calls& calls) {
  bool off = false;
  int binds = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& c = calls[i];
    if (c.rfind("open:", 0) == 0 || c.rfind("sslinit:", 0) == 0) off = false;
    if (c == "option:8=off") off = true;
    if (c.rfind("bind", 0) == 0) {
      ++binds;
      if (!off) return ::testing::AssertionFailure() << "call " << i << " binds with referrals on";
    }
  }
  if (binds == 0) return ::testing::AssertionFailure() << "no bind";
  return ::testing::AssertionSuccess();
}

TEST_F(Connection, ReferralsAreOffBeforeEveryBind) {
  struct Row {
    const char* what;
    const char* host;
    int startTls;
    bool named;    // binds with the DN and password
    bool viaTest;  // the connection test, not a mail's round
  } rows[] = {
      {"a mail's round over clear text", "ldap.v.jp", 0, false, false},
      {"a mail's round over ldaps:// with a bind", "ldaps://ldap.v.jp", 0, true, false},
      {"a mail's round with StartTLS and a bind", "ldap.v.jp", 1, true, false},
      {"the connection test over clear text", "ldap.v.jp", 0, false, true},
      {"the connection test over ldaps:// with a bind", "ldaps://ldap.v.jp", 0, true, true},
      {"the connection test with StartTLS and a bind", "ldap.v.jp", 1, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fake.calls.clear();
    if (r.viaTest) {
      TestSettings s;
      std::snprintf(s.host, sizeof s.host, "%s", r.host);
      std::snprintf(s.base, sizeof s.base, "o=Velmoran");
      std::snprintf(s.cn, sizeof s.cn, "cn");
      s.startTls = r.startTls;
      if (r.named) {
        std::snprintf(s.bindDn, sizeof s.bindDn, "cn=r,o=v");
        std::snprintf(s.password, sizeof s.password, "pw");
      }
      std::snprintf(s.address, sizeof s.address, "taro@v.jp");
      Told told;
      // The test before may still be ending its worker; on Windows the
      // outcome comes on a thread of its own.
      ASSERT_TRUE(Within5s([&] { return StartConnectionTest(s, Keep, &told); }));
      ASSERT_TRUE(Within5s([&] { return told.calls.load() > 0; }));
      EXPECT_EQ(told.outcome.step, TestStep::kFound) << told.outcome.message;
    } else {
      std::snprintf(PluginSettings.ldapHost, kPathSize, "%s", r.host);
      PluginSettings.ldapStartTls = r.startTls;
      PluginSettings.ldapBindDn[0] = '\0';
      PluginSettings.ldapPassword[0] = '\0';
      if (r.named) {
        std::snprintf(PluginSettings.ldapBindDn, kPathSize, "cn=r,o=v");
        Store("pw");
      }
      EXPECT_TRUE(Mail({"taro@v.jp"}).found);
    }
    EXPECT_TRUE(ReferralsOffBeforeEachBind(fake.calls));
  }
}

TEST_F(Connection, TheLibraryWaitsWholeSecondsRoundedUp) {
  // The wait as the library takes it, at the edges.
  struct Wait {
    int32_t ms, seconds;
  } waits[] = {
      {-5, 1}, {0, 1}, {1, 1}, {999, 1}, {1000, 1}, {1001, 2},
      {2300, 3}, {2999, 3}, {3000, 3}, {999000, 999},
      {INT32_MAX / 1000 * 1000, INT32_MAX / 1000},  // the longest a connection has
  };
  for (const Wait& w : waits) {
    LdapTimeval tv = DirectoryTimeval(w.ms);
    EXPECT_EQ(tv.tv_sec, w.seconds) << w.ms;
    EXPECT_EQ(tv.tv_usec, 0) << w.ms;
  }

  // Every wait of a connection whose time started `usedMs` ago: the TLS
  // connect, the bind, the round of many addresses and a single search.
  struct Row {
    const char* what;
    int timeoutSeconds;
    uint32_t usedMs;
    const char* wait;  // each time-out handed over
  } rows[] = {
      {"2.3 s left: 3 s", 3, 700, "{3, 0}"},
      {"1.5 s left: 2 s", 3, 1500, "{2, 0}"},
      {"0.3 s left: 1 s, not a poll", 3, 2700, "{1, 0}"},
      {"all of 3 s left: 3 s", 3, 0, "{3, 0}"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fake.timeouts.clear();
    DirectorySettings s;
    std::snprintf(s.host, sizeof s.host, "ldaps://ldap.v.jp");
    std::snprintf(s.base, sizeof s.base, "o=Velmoran");
    std::snprintf(s.cn, sizeof s.cn, "cn");
    std::snprintf(s.bindDn, sizeof s.bindDn, "cn=r,o=v");
    std::snprintf(s.password, sizeof s.password, "pw");
    s.timeoutSeconds = r.timeoutSeconds;
    DirectoryReport report;
    DirectoryConnection* c = OpenDirectory(&s, MonotonicMilliseconds() - r.usedMs, &report);
    ASSERT_NE(c, nullptr) << report.error;
    const char* addresses[] = {"taro@v.jp", "nobody@v.jp"};
    PersonAnswer answers[2];
    LookupPeople(c, addresses, 2, answers);
    EXPECT_TRUE(answers[0].found);
    FreeAnswers(answers, 2);
    char extra[kExtraSize];
    std::free(LookupPerson(c, 1, "taro@v.jp", extra));
    CloseDirectory(c);
    const std::string w = r.wait;
    EXPECT_EQ(fake.timeouts, (Calls{"ldap_connect " + w, "ldap_result " + w,
                                    "ldap_result " + w, "ldap_search_stA " + w}));
  }

  // The connection test: its own search too.
  fake.timeouts.clear();
  TestSettings t;
  std::snprintf(t.host, sizeof t.host, "ldaps://ldap.v.jp");
  std::snprintf(t.base, sizeof t.base, "o=Velmoran");
  std::snprintf(t.cn, sizeof t.cn, "cn");
  std::snprintf(t.address, sizeof t.address, "taro@v.jp");
  t.timeoutSeconds = 3;
  Told told;
  ASSERT_TRUE(Within5s([&] { return StartConnectionTest(t, Keep, &told); }));
  ASSERT_TRUE(Within5s([&] { return told.calls.load() > 0; }));
  EXPECT_EQ(told.outcome.step, TestStep::kFound) << told.outcome.message;
  EXPECT_EQ(fake.timeouts,
            (Calls{"ldap_connect {3, 0}", "ldap_result {3, 0}", "ldap_search_stA {3, 0}"}));
}

}  // namespace
