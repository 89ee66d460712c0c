// The connection dialog's fields: security from and to the host text, the
// checks before its values are taken, and the outcome messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/connection_form.h"
#include "plugin/texts.h"

using namespace vmrn;

namespace {

TEST(ConnectionForm, SecurityOfHostAndStartTls) {
  struct Row {
    const char* host;
    int startTls;
    Security want;
  } rows[] = {
      {"", 0, Security::kNone},
      {"ldap.example", 0, Security::kNone},
      {"ldap.example:389", 1, Security::kStartTls},
      {"ldap://ldap.example", 1, Security::kStartTls},
      {"ldaps://ldap.example", 0, Security::kLdaps},
      {"LDAPS://ldap.example:1636/", 0, Security::kLdaps},
      // An ldaps:// host wins over StartTLS, which cannot go with it.
      {"ldaps://ldap.example", 1, Security::kLdaps},
      {"  ldaps://a ldap://b", 0, Security::kLdaps},
      // Only the first host is looked at; "ldapsx" is a host name.
      {"a ldaps://b", 0, Security::kNone},
      {"ldapsx", 0, Security::kNone},
      {"ldaps:/x", 0, Security::kNone},
  };
  for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    EXPECT_EQ(SecurityOf(rows[i].host, rows[i].startTls), rows[i].want) << i;
  }
}

TEST(ConnectionForm, HostWithSecurity) {
  struct Row {
    const char* host;
    Security security;
    const char* want;
  } rows[] = {
      // LDAPS: a scheme before a bare host, in place of ldap://, kept.
      {"ldap.example", Security::kLdaps, "ldaps://ldap.example"},
      {"ldap.example:1636", Security::kLdaps, "ldaps://ldap.example:1636"},
      {"ldap://ldap.example/", Security::kLdaps, "ldaps://ldap.example/"},
      {"LDAP://h", Security::kLdaps, "ldaps://h"},
      {"ldaps://h:636", Security::kLdaps, "ldaps://h:636"},
      {"LDAPS://h", Security::kLdaps, "LDAPS://h"},
      {"[::1]:389", Security::kLdaps, "ldaps://[::1]:389"},
      // Each host of a list, the blanks between them as they were.
      {"a  ldap://b\tldaps://c", Security::kLdaps, "ldaps://a  ldaps://b\tldaps://c"},
      {" a ", Security::kLdaps, " ldaps://a "},
      // None and StartTLS: ldaps:// is dropped, the rest left alone.
      {"ldaps://h:636", Security::kNone, "h:636"},
      {"LDAPS://h", Security::kStartTls, "h"},
      {"ldap://h", Security::kStartTls, "ldap://h"},
      {"h", Security::kNone, "h"},
      {"ldaps://a b ldap://c", Security::kNone, "a b ldap://c"},
      // Nothing to give a scheme to.
      {"", Security::kLdaps, ""},
      {"   ", Security::kLdaps, "   "},
  };
  for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    char out[64];
    // With no zero bytes in the buffer beforehand, the terminator must come from the call.
    std::memset(out, 'x', sizeof out);
    ASSERT_TRUE(HostWithSecurity(rows[i].host, rows[i].security, out, sizeof out)) << i;
    EXPECT_STREQ(out, rows[i].want) << i;
  }
}

TEST(ConnectionForm, HostWithSecurityAtTheBufferSize) {
  // "ldaps://" + 10 bytes needs 19 with the terminator.
  const std::string host(10, 'h');
  // 8 bytes of scheme, 10 of host and the terminator: 18 is one too small, 19 fits exactly. A
  // result that does not fit gives false and an empty string, not a host cut short, which could
  // name another server.
  for (std::size_t size : {18u, 19u, 20u}) {
    std::vector<char> out(size, 'x');
    const bool fits = HostWithSecurity(host.c_str(), Security::kLdaps, out.data(), size);
    EXPECT_EQ(fits, size >= 19) << size;
    EXPECT_STREQ(out.data(), fits ? ("ldaps://" + host).c_str() : "") << size;
  }
  EXPECT_FALSE(HostWithSecurity("h", Security::kNone, nullptr, 0));
}

TEST(ConnectionForm, Checks) {
  using P = ConnectionProblem;
  // seconds is what the caller gets. It stays 0 on a refusal, even where the time-out itself was
  // good, as in the row with "5" and a bind DN without a password.
  struct Row {
    Security security;
    bool bindDn, password;
    // Digits alone, 1 to 999, leading zeros allowed. The row of twenty nines is more than 64 bits
    // hold and has to be refused, not wrapped round into the range.
    const char* timeout;
    P want;
    int seconds;
  } rows[] = {
      {Security::kNone, false, false, "5", P::kNone, 5},
      {Security::kNone, false, false, "1", P::kNone, 1},
      {Security::kNone, false, false, "999", P::kNone, 999},
      {Security::kNone, false, false, "007", P::kNone, 7},
      {Security::kNone, false, false, "", P::kBadTimeout, 0},
      {Security::kNone, false, false, "0", P::kBadTimeout, 0},
      {Security::kNone, false, false, "1000", P::kBadTimeout, 0},
      {Security::kNone, false, false, "99999999999999999999", P::kBadTimeout, 0},
      {Security::kNone, false, false, "5s", P::kBadTimeout, 0},
      {Security::kNone, false, false, "-5", P::kBadTimeout, 0},
      {Security::kStartTls, true, true, "5", P::kNone, 5},
      {Security::kLdaps, true, true, "30", P::kNone, 30},
      {Security::kLdaps, true, false, "5", P::kBindDnWithoutPassword, 0},
      {Security::kLdaps, false, true, "5", P::kPasswordWithoutBindDn, 0},
      {Security::kNone, true, true, "5", P::kPasswordOverClearText, 0},
      // The time-out is named first.
      {Security::kNone, true, false, "0", P::kBadTimeout, 0},
  };
  for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const Row& r = rows[i];
    int seconds = 0;
    EXPECT_EQ(CheckConnection(r.security, r.bindDn, r.password, r.timeout, &seconds), r.want) << i;
    EXPECT_EQ(seconds, r.seconds) << i;
  }
}

// The texts are copied without a length, so each has to fit its array in TestOutcome.
TestOutcome Outcome(TestStep step, const char* name, const char* department,
                    const char* message) {
  TestOutcome o;
  o.step = step;
  std::strcpy(o.name, name);
  std::strcpy(o.department, department);
  std::strcpy(o.message, message);
  return o;
}

// The directory's own text as the box shows it, after the headline.
std::string Marked(const std::string& message) {
  char out[1024];
  std::snprintf(out, sizeof out, kTestDirectoryTextFormat, message.c_str());
  return out;
}

TEST(ConnectionForm, OutcomeMessages) {
  struct Row {
    TestOutcome outcome;
    std::string want;
  } rows[] = {
      {Outcome(TestStep::kFound, "Taro", "Sales", "ignored"),
       std::string(kTestFound) + "\r\n\x96\xbc\x91\x4f: Taro\r\n\x95\x94\x8f\x90: Sales"},
      {Outcome(TestStep::kFound, "Taro", "", ""),
       std::string(kTestFound) + "\r\n\x96\xbc\x91\x4f: Taro"},
      // A step of the connection that failed: the directory's text follows,
      // under the line that says it is the directory's.
      {Outcome(TestStep::kBindRefused, "", "", "Invalid credentials"),
       std::string(kTestBindRefused) + Marked("Invalid credentials")},
      {Outcome(TestStep::kConnectFailed, "", "", ""), kTestConnectFailed},
      {Outcome(TestStep::kHostNotFound, "", "", "x"), std::string(kTestHostNotFound) + Marked("x")},
      {Outcome(TestStep::kTlsRefused, "", "", ""), kTestTlsRefused},
      {Outcome(TestStep::kSearchFailed, "", "", "search: timed out"),
       std::string(kTestSearchFailed) + Marked("search: timed out")},
      // The headline says all: the log's English account stays out of the box.
      {Outcome(TestStep::kNothingFound, "", "", "bound; no address was given to look up"),
       kTestNothingFound},
      {Outcome(TestStep::kEarlierTestWaiting, "", "",
               "skipped: an earlier connection to the directory is still waiting for the server"),
       kTestEarlierWaiting},
      {Outcome(TestStep::kSettingError, "", "", "settings: LDAP-BINDDN is set without LDAP-PASSWORD"),
       kTestSettingError},
      {Outcome(TestStep::kUnavailable, "", "", "library: this LDAP library has no StartTLS"),
       kTestUnavailable},
      {Outcome(TestStep::kClearTextRefused, "", "", ""), kTestClearTextRefused},
      {Outcome(TestStep::kNoMemory, "", "", "connect: no worker thread could be started"),
       kTestNoMemory},
  };
  for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    char out[2048];
    std::memset(out, 'x', sizeof out);
    FormatTestOutcome(rows[i].outcome, out, sizeof out);
    EXPECT_EQ(std::string(out), rows[i].want) << i;
  }
}

TEST(ConnectionForm, OutcomeCutKeepsWholeCharacters) {
  // kTestFound is Japanese only: every cut that falls inside a character
  // drops its lead byte, and no byte past the buffer is written.
  const TestOutcome o = Outcome(TestStep::kFound, "Taro", "", "");
  const std::string full = std::string(kTestFound) + "\r\n\x96\xbc\x91\x4f: Taro";
  // Goes from room for the terminator alone to room for the whole text with it.
  for (std::size_t size = 1; size <= full.size() + 1; ++size) {
    // One byte more than the call is told of, kept as 'x' to show a write past the end.
    std::vector<char> out(size + 1, 'x');
    FormatTestOutcome(o, out.data(), size);
    EXPECT_EQ(out[size], 'x') << size;
    const std::string got(out.data());
    ASSERT_LT(got.size(), size) << size;
    EXPECT_EQ(full.compare(0, got.size(), got), 0) << size;
    // The text may fall at most two bytes short of the room. With size 10 there is room for 9
    // bytes, so 7 would pass here, but a cut inside kTestFound must give 8, the even length.
    EXPECT_GE(got.size() + 2, std::min(size - 1, full.size())) << size;
    // The characters of kTestFound are two bytes long, so an odd length means a lone lead byte at
    // the end. Past it one-byte characters follow and the parity says nothing.
    if (got.size() < std::strlen(kTestFound)) {
      EXPECT_EQ(got.size() % 2, 0u) << size;
    }
  }
}

// Settings the directory would refuse, found before a test connects, and
// the box's text naming the label and the key.
TEST(ConnectionForm, SettingFaultsBeforeATest) {
  struct Row {
    const char* host;
    int startTls;
    bool bindDn, password;
    SettingFault want;
    const char* entry;  // for kBadHostEntry
  } rows[] = {
      {"ldap.example", 0, false, false, SettingFault::kNone, ""},
      {"", 0, false, false, SettingFault::kNone, ""},
      {"ldaps://a ldaps://b:1636", 0, true, true, SettingFault::kNone, ""},
      {"a b", 1, true, false, SettingFault::kBindDnWithoutPassword, ""},
      {"a", 1, false, true, SettingFault::kPasswordWithoutBindDn, ""},
      // The host text comes first: the directory reads it before the rest.
      {"gopher://a", 0, true, false, SettingFault::kBadHostEntry, "gopher://a"},
      {"a  b:99999 c", 0, false, false, SettingFault::kBadHostEntry, "b:99999"},
      {"ldaps://a [::1", 0, false, false, SettingFault::kBadHostEntry, "[::1"},
      {"ldaps://a b", 0, false, false, SettingFault::kMixedHosts, ""},
      {"a LDAPS://b", 0, false, false, SettingFault::kMixedHosts, ""},
      {"ldaps://a", 1, false, false, SettingFault::kLdapsWithStartTls, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host);
    char entry[64];
    std::memset(entry, 'x', sizeof entry);
    EXPECT_EQ(CheckTestSettings(r.host, r.startTls, r.bindDn, r.password, entry, sizeof entry),
              r.want);
    EXPECT_STREQ(entry, r.entry);
  }
  struct Text {
    SettingFault fault;
    const char* entry;
    std::string want;
  } texts[] = {
      {SettingFault::kNone, "", ""},
      {SettingFault::kBindDnWithoutPassword, "",
       std::string(kTestSettingError) + "\r\n" + kSettingBindDnWithoutPassword},
      {SettingFault::kMixedHosts, "", std::string(kTestSettingError) + "\r\n" + kSettingMixedHosts},
      // "[Host]（LDAP-HOST）の「b:99999」は、..."
      {SettingFault::kBadHostEntry, "b:99999",
       std::string(kTestSettingError) + "\r\n[Host]\x81\x69LDAP-HOST\x81\x6a\x82\xcc\x81\x75"
                                        "b:99999\x81\x76\x82\xcd"},
  };
  for (const Text& t : texts) {
    char out[1024];
    std::memset(out, 'x', sizeof out);
    FormatSettingFault(t.fault, t.entry, out, sizeof out);
    if (t.fault == SettingFault::kBadHostEntry) {
      EXPECT_EQ(std::string(out).compare(0, t.want.size(), t.want), 0) << out;
    } else {
      EXPECT_EQ(std::string(out), t.want);
    }
  }
  // A long entry is cut on a whole character and never past the buffer.
  char small[24];
  std::memset(small, 'x', sizeof small);
  FormatSettingFault(SettingFault::kBadHostEntry, "b", small, sizeof small - 1);
  EXPECT_EQ(small[sizeof small - 1], 'x');
  EXPECT_EQ(std::strlen(small) % 2, 0u);  // the headline is Japanese only
}

}  // namespace
