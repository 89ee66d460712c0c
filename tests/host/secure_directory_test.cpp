// The directory over TLS and with a bind DN and password, with Wine's real
// Wldap32.dll against the servers of tests/directory/with_directory.sh: a
// slapd with a certificate made for the run, ldaps:// and StartTLS, where
// only bound users read; silent endpoints for the bounded waits; and the
// real DLL in the test host, unloaded while a directory call hangs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "address/directory_names.h"
#include "directory/connection.h"
#include "directory/connection_test.h"
#include "directory/directory_api.h"
#include "directory/directory_round.h"
#include "platform/win32/system.h"
#include "plugin/settings.h"
#include "plugin/stored_secret.h"
#include "tests/host/wintest.h"
#include "tests/support/settings_forms.h"

using namespace vmrn;
using namespace wintest;

namespace {

const char kTaro[] = "taro.yamada@velmoran.example.jp";

// The bound of a round: LDAP-TIMEOUT (2 s here) and the caller's margin,
// with room for a loaded machine. The tests fail only past it.
constexpr DWORD kTimeoutSeconds = 2;
constexpr DWORD kBoundMs = kTimeoutSeconds * 1000 + kDirectoryMarginMs + 1000;

// The lines of the TLS server's log that hold `text`.
int LogLines(const char* text) {
  std::string log = ReadBytes("Z:" + Env("VMRN_LDAP_TLS_LOG"));
  int n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// Waits until the workers left behind have ended (the silent endpoint of
// five seconds lets them go); false when they do not within `ms`.
bool StuckWorkersEnd(DWORD ms) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(50))
    if (DirectoryRoundTestHook::StuckWorkers() == 0) return true;
  return DirectoryRoundTestHook::StuckWorkers() == 0;
}

class Secure : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(Env("VMRN_LDAP_TLS_PORT").empty())
        << "run through tests/directory/with_directory.sh";
    ASSERT_TRUE(StartDirectoryClient(QuietModuleLoader()));
  }
  void SetUp() override {
    ASSERT_TRUE(StuckWorkersEnd(10000)) << "a worker of an earlier test is still stuck";
    DirectoryRoundTestHook::ForgetFailedServers();
    PluginSettings = Settings{};
    PluginSettings.ldap = 1;
    PluginSettings.ldapTimeout = kTimeoutSeconds;
    std::snprintf(PluginSettings.ldapCn, kPathSize, "cn");
    std::snprintf(PluginSettings.ldapBase, kPathSize, "%s", Env("VMRN_LDAP_BASE").c_str());
  }
  void TearDown() override { PluginSettings = Settings{}; }

  static std::string Port(const char* variable) { return Env(variable); }
  static std::string Ldaps() { return "ldaps://127.0.0.1:" + Port("VMRN_LDAPS_PORT"); }
  static std::string Tls() { return "127.0.0.1:" + Port("VMRN_LDAP_TLS_PORT"); }
  static std::string Gateway() { return "127.0.0.1:" + Port("VMRN_LDAP_PORT"); }

  // The settings of one row. An empty password leaves LDAP-PASSWORD empty;
  // "!" followed by text stores that text as it is (not protected).
  void Use(const std::string& host, int startTls, const std::string& dn = "",
           const std::string& password = "") {
    std::snprintf(PluginSettings.ldapHost, kPathSize, "%s", host.c_str());
    PluginSettings.ldapStartTls = startTls;
    std::snprintf(PluginSettings.ldapBindDn, kPathSize, "%s", dn.c_str());
    PluginSettings.ldapPassword[0] = '\0';
    if (!password.empty() && password[0] == '!') {
      std::snprintf(PluginSettings.ldapPassword, kSecretTextSize, "%s", password.c_str() + 1);
    } else if (!password.empty()) {
      ASSERT_TRUE(ProtectSecret(password.c_str(), PluginSettings.ldapPassword, kSecretTextSize));
    }
  }
  void UseBound(const std::string& host, int startTls) {
    Use(host, startTls, Env("VMRN_LDAP_TLS_BINDDN"), Env("VMRN_LDAP_TLS_PASSWORD"));
  }

  // One mail's round for one address, as the rewriting makes it.
  struct Round {
    bool found = false;
    std::string name;
    DirectoryReport report;
    DWORD ms = 0;
  };
  Round Mail(const char* address = kTaro) {
    Round r;
    GlobalNames names;
    names.SetReport(&r.report);
    names.Want(address);
    DWORD start = GetTickCount();
    names.Ask();
    r.ms = GetTickCount() - start;
    const DirectoryAnswer answer = names.Answer(address, true);
    r.found = answer.end == LookupEnd::kNamed;
    if (answer.name != nullptr) r.name = answer.name.get();
    std::printf("[ round    ] %s: %lu ms, %s\n", PluginSettings.ldapHost,
                static_cast<unsigned long>(r.ms), r.report.error);
    return r;
  }

  // The report never holds the password, nor what LDAP-PASSWORD holds.
  static void ExpectNoSecret(const DirectoryReport& report) {
    std::string text(reinterpret_cast<const char*>(&report), sizeof report);
    EXPECT_EQ(text.find(Env("VMRN_LDAP_TLS_PASSWORD")), std::string::npos);
    if (PluginSettings.ldapPassword[0] != '\0') {
      EXPECT_EQ(text.find(std::string(PluginSettings.ldapPassword, 16)), std::string::npos);
    }
  }
};

// --- Names over TLS ----------------------------------------------------------

TEST_F(Secure, NamesArriveOverTlsWithABind) {
  const std::string yamada = Sjis("山田 太郎");
  struct Row {
    const char* what;
    std::string host;
    int startTls;
    bool bound;
    bool found;
  } rows[] = {
      {"ldaps:// with DN and password", Ldaps(), 0, true, true},
      {"ldaps:// in capitals, with a trailing slash", "LDAPS://127.0.0.1:" + Port("VMRN_LDAPS_PORT") + "/",
       0, true, true},
      {"StartTLS on ldap://", "ldap://" + Tls(), 1, true, true},
      {"StartTLS on a bare host and port", Tls(), 1, true, true},
      {"ldaps:// anonymous: only bound users read", Ldaps(), 0, false, false},
      {"StartTLS anonymous: only bound users read", Tls(), 1, false, false},
      {"ldap:// to the gateway, anonymous, as before", "ldap://" + Gateway() + "/", 0, false, true},
      {"a list: a closed port first, then the server", "127.0.0.1:" + Port("VMRN_LDAP_CLOSED_PORT") +
       " ldap://" + Gateway(), 0, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.bound)
      UseBound(r.host, r.startTls);
    else
      Use(r.host, r.startTls);
    Round got = Mail();
    EXPECT_EQ(got.found, r.found);
    if (r.found) {
      EXPECT_EQ(got.name, yamada);
    }
    EXPECT_EQ(got.report.failure, DirectoryFailure::kNone) << got.report.error;
    EXPECT_STREQ(got.report.error, "");
    EXPECT_EQ(got.report.used, 1);
    EXPECT_EQ(got.report.skipped, 0);
    EXPECT_STREQ(got.report.server, r.host.c_str());
    EXPECT_EQ(got.report.asked, 1);
    EXPECT_EQ(got.report.named, r.found ? 1 : 0);
    EXPECT_GE(got.report.searches, 1);
    EXPECT_LT(got.ms, kBoundMs);
    ExpectNoSecret(got.report);
  }
}

TEST_F(Secure, AWrongPasswordGivesNoNamesAndNamesTheRefusedBind) {
  for (const auto& [host, startTls] : {std::pair<std::string, int>{Ldaps(), 0}, {Tls(), 1}}) {
    SCOPED_TRACE(host);
    Use(host, startTls, Env("VMRN_LDAP_TLS_BINDDN"), "wrong password");
    Round got = Mail();
    EXPECT_FALSE(got.found);
    EXPECT_EQ(got.report.failure, DirectoryFailure::kBind);
    EXPECT_NE(std::strstr(got.report.error, "LDAP_INVALID_CREDENTIALS 0x31"), nullptr)
        << got.report.error;
    // The library's own text for the code is in the report.
    EXPECT_NE(DirectoryErrorText(kLdapInvalidCredentials)[0], '\0');
    EXPECT_NE(std::strstr(got.report.error, DirectoryErrorText(kLdapInvalidCredentials)), nullptr);
    EXPECT_EQ(got.report.searches, 0);
    EXPECT_EQ(std::string(got.report.error).find("wrong password"), std::string::npos);
    // A refused bind is an answer: the server is asked again at once.
    Round again = Mail();
    EXPECT_EQ(again.report.skipped, 0);
    EXPECT_EQ(again.report.failure, DirectoryFailure::kBind);
  }
}

// The calls the plug-in makes, each result checked, in the manner of Wine's
// own tests of the library.
TEST_F(Secure, TheLibraryCallsOfTls) {
  ASSERT_TRUE(DirBound(kLdapSslinitA) && DirBound(kLdapSetOption) && DirBound(kLdapConnect) &&
              DirBound(kLdapStartTlsSA) && DirBound(kLdapErr2StringA) && DirBound(kLdapGetOption));
  const std::string dn = Env("VMRN_LDAP_TLS_BINDDN"), password = Env("VMRN_LDAP_TLS_PASSWORD");
  const std::string filter = std::string("(mail=") + kTaro + ")";
  const uint32_t three = 3;
  // The entries a search finds; `status` is its result.
  auto entries = [&](void* ld, uint32_t status) {
    void* result = nullptr;
    EXPECT_EQ(Dir<kLdapSearchSA>()(ld, PluginSettings.ldapBase, kLdapScopeSubtree,
                                   filter.c_str(), nullptr, 0, &result),
              status);
    int n = 0;
    for (void* e = result ? Dir<kLdapFirstEntry>()(ld, result) : nullptr; e != nullptr;
         e = Dir<kLdapNextEntry>()(ld, e))
      ++n;
    if (result != nullptr) {
      EXPECT_EQ(Dir<kLdapMsgfree>()(result), kLdapSuccess);
    }
    return n;
  };

  // ldaps://: TLS from the first byte.
  std::string host = "127.0.0.1:" + Port("VMRN_LDAPS_PORT");
  void* ld = Dir<kLdapSslinitA>()(host.c_str(), 636, 1);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(Dir<kLdapSetOption>()(ld, kLdapOptProtocolVersion, &three), kLdapSuccess);
  uint32_t version = 0;
  EXPECT_EQ(Dir<kLdapGetOption>()(ld, kLdapOptProtocolVersion, &version), kLdapSuccess);
  EXPECT_EQ(version, 3u);
  LdapTimeval tv = DirectoryTimeval(5000);
  EXPECT_EQ(Dir<kLdapConnect>()(ld, &tv), kLdapSuccess);
  EXPECT_EQ(Dir<kLdapSimpleBindSA>()(ld, dn.c_str(), "wrong"), kLdapInvalidCredentials);
  EXPECT_EQ(Dir<kLdapSimpleBindSA>()(ld, nullptr, nullptr), kLdapSuccess);
  // Anonymous sees nothing, not even the base: LDAP_NO_SUCH_OBJECT.
  EXPECT_EQ(entries(ld, 0x20), 0);
  EXPECT_EQ(Dir<kLdapSimpleBindSA>()(ld, dn.c_str(), password.c_str()), kLdapSuccess);
  EXPECT_EQ(entries(ld, kLdapSuccess), 1);
  EXPECT_EQ(Dir<kLdapUnbindS>()(ld), kLdapSuccess);

  // StartTLS on a clear-text connection.
  ld = Dir<kLdapOpenA>()(Tls().c_str(), kLdapPort);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(Dir<kLdapSetOption>()(ld, kLdapOptProtocolVersion, &three), kLdapSuccess);
  uint32_t serverReturn = 0xDEADu;
  void* result = reinterpret_cast<void*>(1);
  EXPECT_EQ(Dir<kLdapStartTlsSA>()(ld, &serverReturn, &result, nullptr, nullptr), kLdapSuccess);
  if (result != nullptr && result != reinterpret_cast<void*>(1)) Dir<kLdapMsgfree>()(result);
  EXPECT_EQ(Dir<kLdapSimpleBindSA>()(ld, dn.c_str(), password.c_str()), kLdapSuccess);
  EXPECT_EQ(entries(ld, kLdapSuccess), 1);
  EXPECT_EQ(Dir<kLdapUnbindS>()(ld), kLdapSuccess);

  // StartTLS refused by a server without TLS.
  ld = Dir<kLdapOpenA>()(Gateway().c_str(), kLdapPort);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(Dir<kLdapSetOption>()(ld, kLdapOptProtocolVersion, &three), kLdapSuccess);
  result = nullptr;
  uint32_t refused = Dir<kLdapStartTlsSA>()(ld, &serverReturn, &result, nullptr, nullptr);
  if (result != nullptr) Dir<kLdapMsgfree>()(result);
  EXPECT_NE(refused, kLdapSuccess);
  std::printf("[ library  ] StartTLS refused: 0x%02x %s\n", static_cast<unsigned>(refused),
              DirectoryErrorText(refused));
  EXPECT_NE(Dir<kLdapErr2StringA>()(refused), nullptr);
  EXPECT_EQ(Dir<kLdapUnbindS>()(ld), kLdapSuccess);
}

// Under Wine the library takes a certificate that no authority the system
// knows has signed: the run's own authority is in no store.
TEST_F(Secure, WinesLibraryDoesNotCheckTheCertificate) {
  UseBound(Ldaps(), 0);
  EXPECT_TRUE(Mail().found);
  // Nor the name in it: "127.0.0.2" is in no subjectAltName of it.
  UseBound("ldaps://127.0.0.2:" + Port("VMRN_LDAPS_PORT"), 0);
  Round other = Mail();
  EXPECT_TRUE(other.found) << other.report.error;
}

TEST_F(Secure, APasswordIsNeverSentOverClearText) {
  const int binds = LogLines("BIND dn=\"" ), connections = LogLines(" ACCEPT ");
  for (const std::string& host : {Tls(), "ldap://" + Tls()}) {
    SCOPED_TRACE(host);
    UseBound(host, 0);
    Round got = Mail();
    EXPECT_FALSE(got.found);
    EXPECT_EQ(got.report.failure, DirectoryFailure::kClearText);
    EXPECT_NE(std::strstr(got.report.error, "clear text"), nullptr) << got.report.error;
    EXPECT_EQ(got.report.searches, 0);
    ExpectNoSecret(got.report);
  }
  Sleep(300);  // slapd writes its log as it goes
  EXPECT_EQ(LogLines("BIND dn=\""), binds) << "the server saw a bind";
  EXPECT_EQ(LogLines(" ACCEPT "), connections) << "the server saw a connection";
}

TEST_F(Secure, StartTlsRefusedIsNoFallBackToClearText) {
  // The gateway lets anyone read: any clear-text fall back would find the name.
  Use(Gateway(), 1);
  Round got = Mail();
  EXPECT_FALSE(got.found);
  EXPECT_EQ(got.report.failure, DirectoryFailure::kTls);
  EXPECT_NE(std::strstr(got.report.error, "StartTLS refused"), nullptr) << got.report.error;
  EXPECT_EQ(got.report.searches, 0);
  EXPECT_LT(got.ms, kBoundMs);
}

TEST_F(Secure, SettingsThatCannotBeUsedAskNothing) {
  const std::string dn = Env("VMRN_LDAP_TLS_BINDDN");
  struct Row {
    const char* what;
    std::string host;
    int startTls;
    std::string dn, password;
    DirectoryFailure failure;
  } rows[] = {
      {"ldaps:// with StartTLS", Ldaps(), 1, "", "", DirectoryFailure::kSettings},
      {"another scheme", "ldapi://127.0.0.1", 0, "", "", DirectoryFailure::kSettings},
      {"a path after the port", "ldap://" + Gateway() + "/o=velmoran", 0, "", "",
       DirectoryFailure::kSettings},
      {"a bind DN without a password", Ldaps(), 0, dn, "", DirectoryFailure::kSettings},
      {"a password that is not Base64", Ldaps(), 0, dn, "!not base64 at all",
       DirectoryFailure::kSettings},
      {"Base64 that does not unprotect", Ldaps(), 0, dn, "!AAECAwQFBgcICQ==",
       DirectoryFailure::kSettings},
      {"a password without a bind DN", Ldaps(), 0, "", "secret", DirectoryFailure::kSettings},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Use(r.host, r.startTls, r.dn, r.password);
    Round got = Mail();
    EXPECT_FALSE(got.found);
    EXPECT_EQ(got.report.failure, r.failure) << got.report.error;
    EXPECT_NE(got.report.error[0], '\0');
    EXPECT_EQ(got.report.searches, 0);
    EXPECT_LT(got.ms, 500u);
    ExpectNoSecret(got.report);
  }
}

// --- No wait beyond the budget ----------------------------------------------

// A round left in a TLS handshake under Wine never ends (see the last
// test), so ldaps:// to silent servers is shown in processes of its own
// (UnloadedWhileACallHangs); StartTLS waits for the server's answer before
// any handshake, and its worker ends when the server closes.
TEST_F(Secure, EveryRoundEndsWithinTheBudget) {
  const std::string silent = "127.0.0.1:" + Port("VMRN_LDAP_SILENT5_PORT");
  struct Row {
    const char* what;
    std::string host;
    int startTls;
  } rows[] = {
      {"StartTLS to a port that accepts and never answers", silent, 1},
      {"StartTLS with a password to a port that accepts and never answers", silent, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(StuckWorkersEnd(10000));
    DirectoryRoundTestHook::ForgetFailedServers();
    if (std::strstr(r.what, "password"))
      UseBound(r.host, r.startTls);
    else
      Use(r.host, r.startTls);
    Round got = Mail();
    EXPECT_FALSE(got.found);
    EXPECT_NE(got.report.failure, DirectoryFailure::kNone);
    EXPECT_NE(got.report.error[0], '\0');
    EXPECT_LT(got.ms, kBoundMs);
    ExpectNoSecret(got.report);
  }
}

// A list whose first server accepts and never answers: the first mail
// waits at most its budget, and the next ones are named by the second
// server at once, without waiting for the first. Without StartTLS the bind
// is the wait that runs out (the worker comes back in time); with StartTLS
// the library's call does not end and the worker is left stuck on the
// first server, which then gets no second one.
TEST_F(Secure, AHungFirstServerHandsTheNextMailsToTheSecond) {
  const std::string silent = "127.0.0.1:" + Port("VMRN_LDAP_SILENT5_PORT");
  const std::string yamada = Sjis("山田 太郎");
  struct Row {
    const char* what;
    std::string second;
    int startTls;
    int stuck;  // workers left behind after the first mail
  } rows[] = {
      {"the bind is never answered", Gateway(), 0, 0},
      {"StartTLS is never answered", Tls(), 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(StuckWorkersEnd(10000));
    DirectoryRoundTestHook::ForgetFailedServers();
    const std::string list = silent + " " + r.second;
    if (r.startTls)
      UseBound(list, r.startTls);  // the TLS server names bound users only
    else
      Use(list, r.startTls);
    Round first = Mail();
    EXPECT_FALSE(first.found);
    EXPECT_EQ(first.report.failure, DirectoryFailure::kConnect) << first.report.error;
    EXPECT_LT(first.ms, kBoundMs);
    EXPECT_STREQ(first.report.server, list.c_str());
    EXPECT_EQ(DirectoryRoundTestHook::StuckWorkers(), r.stuck);
    for (int mail = 2; mail <= 3; ++mail) {
      SCOPED_TRACE(mail);
      Round next = Mail();
      std::printf("[ mail %d   ] named by the second server in %lu ms\n", mail,
                  static_cast<unsigned long>(next.ms));
      EXPECT_TRUE(next.found) << next.report.error;
      EXPECT_EQ(next.name, yamada);
      EXPECT_EQ(next.report.failure, DirectoryFailure::kNone) << next.report.error;
      EXPECT_EQ(next.report.skipped, 0);
      EXPECT_LT(next.ms, 1000u);
      EXPECT_EQ(DirectoryRoundTestHook::StuckWorkers(), r.stuck);
      ExpectNoSecret(next.report);
    }
  }
}

TEST_F(Secure, AServerThatDidNotAnswerIsLeftAloneForAWhile) {
  const std::string silent = "127.0.0.1:" + Port("VMRN_LDAP_SILENT5_PORT");
  Use(silent, 1);
  Round first = Mail();
  EXPECT_EQ(first.report.failure, DirectoryFailure::kConnect);
  EXPECT_GE(first.ms, kTimeoutSeconds * 1000 - 100);
  EXPECT_LT(first.ms, kBoundMs);
  EXPECT_EQ(DirectoryRoundTestHook::StuckWorkers(), 1);
  // While that worker is stuck, no round starts another on its server;
  // another server is asked.
  Round skipped = Mail();
  EXPECT_FALSE(skipped.found);
  EXPECT_EQ(skipped.report.skipped, 1);
  EXPECT_EQ(skipped.report.failure, DirectoryFailure::kSkipped);
  EXPECT_NE(std::strstr(skipped.report.error, "still waiting"), nullptr) << skipped.report.error;
  EXPECT_LT(skipped.ms, 200u);
  EXPECT_EQ(DirectoryRoundTestHook::StuckWorkers(), 1);
  Use(Gateway(), 0);
  EXPECT_TRUE(Mail().found);
  EXPECT_EQ(DirectoryRoundTestHook::StuckWorkers(), 1);
  // The silent end lets the worker go after 5 s; the server that failed is
  // still left alone, the others are asked.
  ASSERT_TRUE(StuckWorkersEnd(10000));
  Use(silent, 1);
  Round later = Mail();
  EXPECT_EQ(later.report.skipped, 1);
  EXPECT_NE(std::strstr(later.report.error, "60 s"), nullptr) << later.report.error;
  EXPECT_LT(later.ms, 200u);
  Use(Gateway(), 0);
  EXPECT_TRUE(Mail().found);
}

// --- The connection test -------------------------------------------------------

struct Told {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  TestOutcome outcome;
  int calls = 0;
};
void Tell(void* context, const TestOutcome& outcome) {
  Told* t = static_cast<Told*>(context);
  t->outcome = outcome;
  ++t->calls;
  SetEvent(t->event);
}

TEST_F(Secure, TheConnectionTest) {
  const std::string dn = Env("VMRN_LDAP_TLS_BINDDN"), password = Env("VMRN_LDAP_TLS_PASSWORD");
  struct Row {
    const char* what;
    std::string host;
    int startTls;
    std::string dn, password, address;
    TestStep step;
    const char* message;  // in the outcome's message; may be null
  } rows[] = {
      {"ldaps:// with a bind", Ldaps(), 0, dn, password, kTaro, TestStep::kFound, nullptr},
      {"StartTLS with a bind", Tls(), 1, dn, password, kTaro, TestStep::kFound, nullptr},
      {"nothing for the address", Ldaps(), 0, dn, password, "nobody@velmoran.example.jp",
       TestStep::kNothingFound, nullptr},
      {"a wrong password", Ldaps(), 0, dn, "wrong", kTaro, TestStep::kBindRefused,
       "LDAP_INVALID_CREDENTIALS"},
      {"a password over clear text", Tls(), 0, dn, password, kTaro, TestStep::kClearTextRefused,
       "clear text"},
      {"StartTLS refused", Gateway(), 1, "", "", kTaro, TestStep::kTlsRefused, "StartTLS"},
      {"a bind DN without a password", Ldaps(), 0, dn, "", kTaro, TestStep::kSettingError,
       "LDAP-BINDDN"},
      {"a wrong base", Ldaps(), 0, dn, password, kTaro, TestStep::kSearchFailed, "search"},
      {"nothing listens", "127.0.0.1:" + Port("VMRN_LDAP_CLOSED_PORT"), 0, "", "", kTaro,
       TestStep::kConnectFailed, "LDAP_SERVER_DOWN"},
      // Last: its worker stays stuck for five seconds.
      {"a silent server", "127.0.0.1:" + Port("VMRN_LDAP_SILENT5_PORT"), 1, "", "",
       kTaro, TestStep::kConnectFailed, "LDAP-TIMEOUT"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TestSettings s;
    std::snprintf(s.host, sizeof s.host, "%s", r.host.c_str());
    std::snprintf(s.base, sizeof s.base, "%s",
                  std::strcmp(r.what, "a wrong base") == 0 ? "o=nowhere"
                                                           : Env("VMRN_LDAP_BASE").c_str());
    std::snprintf(s.cn, sizeof s.cn, "cn");
    s.startTls = r.startTls;
    std::snprintf(s.bindDn, sizeof s.bindDn, "%s", r.dn.c_str());
    std::snprintf(s.password, sizeof s.password, "%s", r.password.c_str());
    s.timeoutSeconds = kTimeoutSeconds;
    std::snprintf(s.address, sizeof s.address, "%s", r.address.c_str());
    Told told;
    DWORD start = GetTickCount();
    ASSERT_TRUE(StartConnectionTest(s, Tell, &told));
    // A second test started while the first waits for its server (as by the
    // dialog opened again) is told at once that a connection still waits.
    Told second;
    const bool waits = r.host.find(Port("VMRN_LDAP_SILENT5_PORT")) != std::string::npos;
    if (waits) {
      Sleep(300);
      DWORD asked = GetTickCount();
      ASSERT_TRUE(StartConnectionTest(s, Tell, &second));
      ASSERT_EQ(WaitForSingleObject(second.event, 1000), WAIT_OBJECT_0);
      EXPECT_LT(GetTickCount() - asked, 500u);
      EXPECT_EQ(second.outcome.step, TestStep::kEarlierTestWaiting);
      EXPECT_NE(std::strstr(second.outcome.message, "still waiting"), nullptr)
          << second.outcome.message;
    }
    ASSERT_EQ(WaitForSingleObject(told.event, kBoundMs + 1000), WAIT_OBJECT_0);
    DWORD ms = GetTickCount() - start;
    std::printf("[ test     ] %s: %lu ms, step %d, %s\n", r.what, static_cast<unsigned long>(ms),
                static_cast<int>(told.outcome.step), told.outcome.message);
    EXPECT_LT(ms, kBoundMs);
    EXPECT_EQ(told.outcome.step, r.step);
    if (r.message != nullptr) {
      EXPECT_NE(std::strstr(told.outcome.message, r.message), nullptr);
    }
    if (r.step == TestStep::kFound) {
      EXPECT_STREQ(told.outcome.name, Sjis("山田 太郎").c_str());
      EXPECT_STREQ(told.outcome.department, Sjis("営業部").c_str());
    }
    EXPECT_EQ(std::string(told.outcome.message).find(password), std::string::npos);
    // Each outcome is told once.
    Sleep(100);
    EXPECT_EQ(told.calls, 1);
    EXPECT_EQ(second.calls, waits ? 1 : 0);
    CloseHandle(told.event);
    CloseHandle(second.event);
  }
}

// A directory whose every search also refers to a server that never answers
// (the referring one of with_directory.sh): the reference is not followed,
// so a mail's round of several addresses and the connection test end as
// soon as the directory has answered, with the names it has.
TEST_F(Secure, AReferenceToASilentServerDoesNotStallTheRound) {
  const std::string referring = "127.0.0.1:" + Port("VMRN_LDAP_REFERRING_PORT");
  Use(referring, 0);
  const char* const addresses[] = {kTaro, "hanako.sato@velmoran.example.jp",
                                   "nobody@velmoran.example.jp"};
  DirectoryReport report;
  GlobalNames names;
  names.SetReport(&report);
  for (const char* a : addresses) names.Want(a);
  DWORD start = GetTickCount();
  names.Ask();
  DWORD ms = GetTickCount() - start;
  std::printf("[ round    ] referring: %lu ms, %s\n", static_cast<unsigned long>(ms),
              report.error);
  EXPECT_LT(ms, 1000u);
  EXPECT_EQ(report.failure, DirectoryFailure::kNone) << report.error;
  EXPECT_EQ(report.asked, 3);
  EXPECT_EQ(report.named, 2);
  const std::string want[] = {Sjis("山田 太郎"), Sjis("佐藤 花子"), "(none)"};
  for (int i = 0; i < 3; ++i) {
    const DirectoryAnswer answer = names.Answer(addresses[i], true);
    EXPECT_EQ(answer.name != nullptr ? std::string(answer.name.get()) : "(none)", want[i])
        << addresses[i];
    EXPECT_EQ(answer.end, i < 2 ? LookupEnd::kNamed : LookupEnd::kNotFound) << addresses[i];
  }

  TestSettings s;
  std::snprintf(s.host, sizeof s.host, "%s", referring.c_str());
  std::snprintf(s.base, sizeof s.base, "%s", Env("VMRN_LDAP_BASE").c_str());
  std::snprintf(s.cn, sizeof s.cn, "cn");
  s.timeoutSeconds = kTimeoutSeconds;
  std::snprintf(s.address, sizeof s.address, "%s", kTaro);
  Told told;
  start = GetTickCount();
  ASSERT_TRUE(StartConnectionTest(s, Tell, &told));
  ASSERT_EQ(WaitForSingleObject(told.event, kBoundMs), WAIT_OBJECT_0);
  ms = GetTickCount() - start;
  std::printf("[ test     ] referring: %lu ms, %s\n", static_cast<unsigned long>(ms),
              told.outcome.message);
  EXPECT_LT(ms, 1000u);
  EXPECT_EQ(told.outcome.step, TestStep::kFound) << told.outcome.message;
  EXPECT_STREQ(told.outcome.name, Sjis("山田 太郎").c_str());
  CloseHandle(told.event);
}

// --- The plug-in unloaded while a call hangs -----------------------------------

// AL-Mail32 quits (the test host unloads the DLL and ends) while the
// directory round of a mail is still stuck in the TLS handshake with a
// server that never answers: the mail is done within the budget, as
// without a directory, and the host ends at once, without a crash.
TEST_F(Secure, UnloadedWhileACallHangs) {
  const std::string mail =
      "X-ALMail-Status: AAAA\r\nMessage-ID: <a@b>\r\nFrom: t@x.jp\r\n"
      "To: taro.yamada@velmoran.example.jp\r\n\r\nbody\r\n";
  struct Row {
    const char* what;
    std::string settings;
  } rows[] = {
      {"ldaps:// to a silent server",
       "LDAP-HOST=ldaps://127.0.0.1:" + Port("VMRN_LDAP_SILENT_PORT") + "\r\n"},
      {"StartTLS to a silent server",
       "LDAP-HOST=127.0.0.1:" + Port("VMRN_LDAP_SILENT_PORT") + "\r\nLDAP-STARTTLS=1\r\n"},
      {"ldaps:// to a clear-text port",
       "LDAP-HOST=ldaps://127.0.0.1:" + Port("VMRN_LDAP_PORT") + "\r\n"},
  };
  // The mail as without a directory.
  auto receive = [&](const std::string& settings, DWORD* ms) {
    std::string folder = NewFolder();
    WriteBytes(folder + "Mailbox.ini", "[VMRN]\r\nLDAP-CN=cn\r\nLDAP-TIMEOUT=2\r\n" + settings);
    WriteBytes(folder + "0001.txt", mail);
    std::string box = folder.substr(0, folder.size() - 1);
    DWORD start = GetTickCount();
    wintest::Run run = RunProgram("\"" + kBin + "Almail.exe\" --mailbox \"" + box +
                             "\" load startup recfilter \"" + folder + "0001.txt\" unload",
                         30000);
    *ms = GetTickCount() - start;
    EXPECT_FALSE(run.timedOut) << "the host did not end";
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("recfilter: 0\r\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("unload: ok\r\n"), std::string::npos) << run.output;
    return ReadBytes(folder + "0001.txt");
  };
  DWORD plain = 0;
  const std::string without = receive("LDAP=0\r\n", &plain);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DWORD ms = 0;
    EXPECT_EQ(receive("LDAP=1\r\n" + r.settings, &ms), without);
    std::printf("[ host     ] %s: %lu ms (without a directory %lu ms)\n", r.what,
                static_cast<unsigned long>(ms), static_cast<unsigned long>(plain));
    EXPECT_LT(ms, plain + kBoundMs + 2000);
  }
}

// At the default LDAP-TIMEOUT a mail holds the host's thread (the one its
// window takes messages on) well below the 5 s after which Windows marks
// the window "応答なし", whatever the directory does: LDAP-TIMEOUT, 3 s,
// plus the margin at most. The time is that of APCRecFilter itself, as
// the test host measures it.
TEST_F(Secure, AtTheDefaultsAMailHoldsTheHostBelowFiveSeconds) {
  const std::string mail =
      "X-ALMail-Status: AAAA\r\nMessage-ID: <a@b>\r\nFrom: t@x.jp\r\n"
      "To: taro.yamada@velmoran.example.jp\r\n\r\nbody\r\n";
  struct Row {
    const char* what;
    std::string settings;
  } rows[] = {
      {"the bind is never answered", "LDAP-HOST=127.0.0.1:" + Port("VMRN_LDAP_SILENT_PORT")},
      {"the search is never answered",
       "LDAP-HOST=127.0.0.1:" + Port("VMRN_LDAP_BIND_SILENT_PORT")},
      {"StartTLS is never answered (the round is left behind)",
       "LDAP-HOST=127.0.0.1:" + Port("VMRN_LDAP_SILENT_PORT") + "\r\nLDAP-STARTTLS=1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string folder = NewFolder();
    WriteBytes(folder + "Mailbox.ini",
               "[VMRN]\r\nLDAP=1\r\nLDAP-CN=cn\r\nLDAP-BASE=" + Env("VMRN_LDAP_BASE") +
                   "\r\n" + r.settings + "\r\n");
    WriteBytes(folder + "0001.txt", mail);
    std::string box = folder.substr(0, folder.size() - 1);
    wintest::Run run = RunProgram("\"" + kBin + "Almail.exe\" --mailbox \"" + box +
                                      "\" load startup bench \"" + folder +
                                      "0001.txt\" 1 1 unload",
                                  30000);
    EXPECT_FALSE(run.timedOut) << "the host did not end";
    double ms = -1;
    std::size_t at = run.output.find("bench: ");
    if (at != std::string::npos) ms = std::atof(run.output.c_str() + at + 7);
    std::printf("[ host     ] %s: APCRecFilter %.0f ms\n", r.what, ms);
    EXPECT_GE(ms, 2900) << run.output;  // the default 3 s were waited
    EXPECT_LT(ms, 3000 + kDirectoryMarginMs + 1000) << run.output;
  }
}

// Last, because its worker never ends: Wine's library does not give up a
// TLS handshake that the server has closed (it goes on asking the closed
// connection); the round still ends within the budget, and this process
// ends with the worker still there.
TEST_F(Secure, LdapsToAClearTextPortEndsWithinTheBudget) {
  Use("ldaps://" + Gateway(), 0);
  Round got = Mail();
  EXPECT_FALSE(got.found);
  EXPECT_EQ(got.report.failure, DirectoryFailure::kConnect);
  EXPECT_NE(got.report.error[0], '\0');
  EXPECT_LT(got.ms, kBoundMs);
}

}  // namespace
