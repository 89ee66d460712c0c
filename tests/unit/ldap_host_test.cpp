// LDAP-HOST: the forms the setting takes and what the library is given.
#include "directory/ldap_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vmrn;

namespace {

// One setting and what ParseLdapHost must make of it. hosts, port and tls are compared only when
// ok is true.
struct Row {
  const char* setting;
  int startTls;
  bool ok;
  const char* hosts;  // when ok
  // The default port of the scheme, not the one written in the setting: "ldap.v.jp:3890" gives 389
  // here, while hosts keeps 3890.
  uint32_t port;
  bool tls;
};

const Row kRows[] = {
    // The plain forms, as before.
    {"ldap.v.jp", 0, true, "ldap.v.jp:389", 389, false},
    {"ldap.v.jp:3890", 0, true, "ldap.v.jp:3890", 389, false},
    {"127.0.0.1:65535", 1, true, "127.0.0.1:65535", 389, false},
    {"a.v.jp b.v.jp:390", 0, true, "a.v.jp:389 b.v.jp:390", 389, false},
    {"  a.v.jp \t b.v.jp  ", 0, true, "a.v.jp:389 b.v.jp:389", 389, false},
    {"", 0, true, "", 389, false},
    {"   ", 0, true, "", 389, false},
    {"ldap_1-x.v.jp", 0, true, "ldap_1-x.v.jp:389", 389, false},
    {"ldap.v.jp/", 0, true, "ldap.v.jp:389", 389, false},
    // URLs.
    {"ldap://ldap.v.jp", 0, true, "ldap.v.jp:389", 389, false},
    {"ldap://ldap.v.jp:1389/", 1, true, "ldap.v.jp:1389", 389, false},
    {"LDAP://Ldap.V.jp", 0, true, "Ldap.V.jp:389", 389, false},
    {"ldaps://ldap.v.jp", 0, true, "ldap.v.jp:636", 636, true},
    {"ldaps://ldap.v.jp:1636", 0, true, "ldap.v.jp:1636", 636, true},
    {"LdapS://ldap.v.jp/", 0, true, "ldap.v.jp:636", 636, true},
    {"ldaps://a.v.jp ldaps://b.v.jp:2636", 0, true, "a.v.jp:636 b.v.jp:2636", 636, true},
    {"ldap://a.v.jp b.v.jp", 0, true, "a.v.jp:389 b.v.jp:389", 389, false},
    // IPv6 in brackets.
    {"[::1]", 0, true, "[::1]:389", 389, false},
    {"[2001:db8::1]:3890", 0, true, "[2001:db8::1]:3890", 389, false},
    {"ldaps://[fe80::1]/", 0, true, "[fe80::1]:636", 636, true},
    {"ldap://[::ffff:127.0.0.1]:389", 0, true, "[::ffff:127.0.0.1]:389", 389, false},
    // Setting errors.
    {"ldaps://ldap.v.jp", 1, false, nullptr, 0, false},
    {"ldapi://%2fvar%2frun", 0, false, nullptr, 0, false},
    {"http://ldap.v.jp", 0, false, nullptr, 0, false},
    {"ldap://", 0, false, nullptr, 0, false},
    {"ldaps:///", 0, false, nullptr, 0, false},
    {"ldap://ldap.v.jp/o=base", 0, false, nullptr, 0, false},
    {"ldap://ldap.v.jp//", 0, false, nullptr, 0, false},
    {"ldap://ldap.v.jp:389/??sub", 0, false, nullptr, 0, false},
    {"ldap://user@ldap.v.jp", 0, false, nullptr, 0, false},
    {"ldap.v.jp:", 0, false, nullptr, 0, false},
    {"ldap.v.jp:0", 0, false, nullptr, 0, false},
    {"ldap.v.jp:65536", 0, false, nullptr, 0, false},
    {"ldap.v.jp:99999999999999999999", 0, false, nullptr, 0, false},
    {"ldap.v.jp:38a9", 0, false, nullptr, 0, false},
    {"ldap.v.jp:-1", 0, false, nullptr, 0, false},
    {"[::1", 0, false, nullptr, 0, false},
    {"[]:389", 0, false, nullptr, 0, false},
    {"[::1]x", 0, false, nullptr, 0, false},
    {"[v6.example]", 0, false, nullptr, 0, false},
    {"::1", 0, false, nullptr, 0, false},
    {"ldaps://a.v.jp b.v.jp", 0, false, nullptr, 0, false},
    {"a.v.jp ldaps://b.v.jp", 0, false, nullptr, 0, false},
    {"a.v.jp,b.v.jp", 0, false, nullptr, 0, false},
    {"\x83\x65\x83\x58\x83\x67.jp", 0, false, nullptr, 0, false},
};

TEST(ParseLdapHost, Table) {
  for (std::size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
    const Row& r = kRows[i];
    SCOPED_TRACE(testing::Message() << "row " << i << ": \"" << r.setting << "\"");
    // An exact-size copy without slack, so that the sanitizers see a read
    // past the terminator.
    std::size_t n = std::strlen(r.setting) + 1;
    std::unique_ptr<char[]> setting(new char[n]);
    std::memcpy(setting.get(), r.setting, n);
    LdapTarget target;
    // The filler makes a result that was not written or not terminated differ from the expected
    // text. The zero in the last byte keeps the string comparison inside the array.
    std::memset(target.hosts, '#', sizeof target.hosts);
    target.hosts[sizeof target.hosts - 1] = '\0';
    char why[128];
    // Filled as well, because success must set the reason to an empty string and not leave the
    // buffer untouched.
    std::memset(why, '#', sizeof why);
    bool ok = ParseLdapHost(setting.get(), r.startTls, &target, why, sizeof why);
    // Stops here on a mismatch, since the checks below depend on which outcome the row expects.
    ASSERT_EQ(ok, r.ok) << why;
    if (ok) {
      EXPECT_STREQ(target.hosts, r.hosts);
      EXPECT_EQ(target.port, r.port);
      EXPECT_EQ(target.tls, r.tls);
      EXPECT_STREQ(why, "");
    } else {
      // Every refusal has to name the setting, so that the reader of the message knows what to
      // correct.
      EXPECT_NE(std::strstr(why, "LDAP-HOST"), nullptr) << why;
      EXPECT_LT(std::strlen(why), sizeof why);
    }
  }
}

TEST(ParseLdapHost, AListLongerThanTheLibrarysBufferIsAnError) {
  // Ports added to short names make the list longer than the setting.
  std::string list;
  while (list.size() + 2 < kPathSize - 1) list += "a ";
  // The setting itself stays below kPathSize - 1 characters. Each two-character "a " grows to the
  // six of "a:389 ", so it is the expanded list, about three times as long, that does not fit.
  LdapTarget target;
  char why[128];
  EXPECT_FALSE(ParseLdapHost(list.c_str(), 0, &target, why, sizeof why));
  EXPECT_NE(std::strstr(why, "too long"), nullptr) << why;
  // One that fits with its ports.
  std::string fits;
  while (fits.size() + 2 + 4 < kPathSize - 1) fits += "a:1 ";
  // Each entry already has its port, so nothing is added and a list of nearly the same length as
  // the refused one is accepted.
  EXPECT_TRUE(ParseLdapHost(fits.c_str(), 0, &target, why, sizeof why)) << why;
}

TEST(ParseLdapHost, AReasonCutToItsBuffer) {
  LdapTarget target;
  char why[8];
  // The reason is longer than the buffer: seven characters and the terminator remain of it.
  EXPECT_FALSE(ParseLdapHost("http://x", 0, &target, why, sizeof why));
  EXPECT_EQ(std::strlen(why), sizeof why - 1);
  // A caller that wants no reason may pass null with size 0; the result is still false.
  EXPECT_FALSE(ParseLdapHost("http://x", 0, &target, nullptr, 0));
}

}  // namespace

// The servers of a list, each an LDAP-HOST of its own, for the round that
// tries them in turn.
TEST(SplitLdapHost, EachServerAsTheSettingSpellsIt) {
  struct Split {
    const char* setting;
    std::vector<std::string> servers;
  } rows[] = {
      {"", {}},
      {" \t ", {}},
      {"ldap.v.jp", {"ldap.v.jp"}},
      {"  a.v.jp \t ldaps://b.v.jp:1636/  ", {"a.v.jp", "ldaps://b.v.jp:1636/"}},
      {"[2001:db8::1]:389 c", {"[2001:db8::1]:389", "c"}},
  };
  for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE(i);
    // Copied into an exact-size block so that a read past the end shows.
    const std::size_t n = std::strlen(rows[i].setting) + 1;
    std::unique_ptr<char[]> text(new char[n]);
    std::memcpy(text.get(), rows[i].setting, n);
    LdapServerList list = SplitLdapHost(text.get());
    std::vector<std::string> got;
    for (int s = 0; s < list.count; ++s)
      got.emplace_back(text.get() + list.servers[s].begin, list.servers[s].length);
    EXPECT_EQ(got, rows[i].servers);
  }
}

// A list longer than the split holds keeps every server: the last span
// takes the rest, which the library tries in turn.
TEST(SplitLdapHost, TheRestOfALongListStaysInTheLastServer) {
  std::string setting, rest;
  for (int i = 0; i < kMostLdapServers + 3; ++i) {
    std::string one = "h" + std::to_string(i);
    setting += (i ? "  " : "") + one;
    if (i >= kMostLdapServers - 1) rest += (rest.empty() ? "" : "  ") + one;
  }
  setting += " \t";
  LdapServerList list = SplitLdapHost(setting.c_str());
  ASSERT_EQ(list.count, kMostLdapServers);
  EXPECT_EQ(setting.substr(list.servers[0].begin, list.servers[0].length), "h0");
  const LdapServerList::Span& last = list.servers[kMostLdapServers - 1];
  EXPECT_EQ(setting.substr(last.begin, last.length), rest);
}
