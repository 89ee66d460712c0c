// The connection dialog's fields: security from and to the host text, the
// checks before its values are taken, and the outcome messages.
#include <gtest/gtest.h>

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

// kFound builds its text from name and department, leaves out the line of an empty department and
// ignores message. The other steps give their own text and, if message is not empty, an empty line
// and the message.
TEST(ConnectionForm, OutcomeMessages) {
  struct Row {
    TestOutcome outcome;
    std::string want;
  } rows[] = {
      {Outcome(TestStep::kFound, "Taro", "Sales", "ignored"),
       std::string(kTestFound) + "\r\n\x96\xbc\x91\x4f: Taro\r\n\x95\x94\x8f\x90: Sales"},
      {Outcome(TestStep::kFound, "Taro", "", ""),
       std::string(kTestFound) + "\r\n\x96\xbc\x91\x4f: Taro"},
      {Outcome(TestStep::kBindRefused, "", "", "Invalid credentials"),
       std::string(kTestBindRefused) + "\r\n\r\nInvalid credentials"},
      {Outcome(TestStep::kConnectFailed, "", "", ""), kTestConnectFailed},
      {Outcome(TestStep::kNothingFound, "", "", ""), kTestNothingFound},
      {Outcome(TestStep::kHostNotFound, "", "", "x"), std::string(kTestHostNotFound) + "\r\n\r\nx"},
      {Outcome(TestStep::kTlsRefused, "", "", ""), kTestTlsRefused},
      {Outcome(TestStep::kSettingError, "", "", "ldaps with StartTLS"),
       std::string(kTestSettingError) + "\r\n\r\nldaps with StartTLS"},
      {Outcome(TestStep::kUnavailable, "", "", ""), kTestUnavailable},
      {Outcome(TestStep::kClearTextRefused, "", "", ""), kTestClearTextRefused},
      {Outcome(TestStep::kSearchFailed, "", "", ""), kTestSearchFailed},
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

}  // namespace
