// The views of the settings that the layers below take: each setting lands
// in the member that says what it does there, and in no other.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "plugin/settings_views.h"

namespace vmrn {
namespace {

// The switches of the address view, each alone.
TEST(AddressSettingsOf, EachSwitchMovesOneMember) {
  struct Case {
    int Settings::*key;
    bool AddressSettings::*view;
  } const cases[] = {
      {&Settings::tree, &AddressSettings::groupNames},
      {&Settings::exp, &AddressSettings::namesFromAddress},
      {&Settings::nerolan, &AddressSettings::senderExtraLines},
      {&Settings::book, &AddressSettings::keepOwnBook},
      {&Settings::ldap, &AddressSettings::useDirectory},
  };
  const bool AddressSettings::*all[] = {
      &AddressSettings::groupNames, &AddressSettings::namesFromAddress,
      &AddressSettings::senderExtraLines, &AddressSettings::keepOwnBook,
      &AddressSettings::useDirectory};
  for (const Case& c : cases) {
    for (int value : {2, 0}) {  // any non-zero value is on
      Settings s;
      s.tree = s.exp = s.nerolan = s.book = s.ldap = 0;
      s.*(c.key) = value;
      const AddressSettings view = AddressSettingsOf(s);
      for (const bool AddressSettings::*member : all)
        EXPECT_EQ(view.*member, member == c.view && value != 0)
            << "case " << (&c - cases) << " value " << value;
    }
  }
}

// The texts are the snapshot's own, not copies: they live as long as it.
TEST(AddressSettingsOf, TextsPointIntoTheSnapshot) {
  Settings s;
  std::snprintf(s.convert, sizeof s.convert, "a.jp,b.jp");
  std::snprintf(s.addressBookPath, sizeof s.addressBookPath, "C:\\mail\\address");
  std::snprintf(s.bookFile, sizeof s.bookFile, "book.txt");
  const AddressSettings view = AddressSettingsOf(s);
  EXPECT_EQ(view.aliases, s.convert);
  EXPECT_EQ(view.hostBookPath, s.addressBookPath);
  EXPECT_EQ(view.ownBookPath, s.bookFile);
}

TEST(MakeDirectorySettings, CopiesTheDirectoryKeysAndKeepsThePasswordProtected) {
  Settings s;
  std::snprintf(s.ldapHost, sizeof s.ldapHost, "ldaps://ldap.v.jp:636");
  std::snprintf(s.ldapBase, sizeof s.ldapBase, "o=Velmoran");
  std::snprintf(s.ldapCn, sizeof s.ldapCn, "cn");
  std::snprintf(s.ldapBindDn, sizeof s.ldapBindDn, "cn=r,o=v");
  std::snprintf(s.ldapPassword, sizeof s.ldapPassword, "dm1ybgBwcm90ZWN0ZWQ=");
  s.nerolan = 1;
  s.ldapStartTls = 1;
  s.ldapTimeout = 9;
  DirectorySettings d;
  std::memset(d.password, 'x', sizeof d.password - 1);  // made anew, not kept
  MakeDirectorySettings(s, &d);
  EXPECT_STREQ(d.host, s.ldapHost);
  EXPECT_STREQ(d.base, s.ldapBase);
  EXPECT_STREQ(d.cn, s.ldapCn);
  EXPECT_STREQ(d.bindDn, s.ldapBindDn);
  EXPECT_EQ(d.walkPastName, 1);
  EXPECT_EQ(d.startTls, 1);
  EXPECT_EQ(d.timeoutSeconds, 9);
  // The stored text's blob, as bytes; opened only by the round that binds.
  ASSERT_EQ(d.storedPasswordLength, 14u);
  EXPECT_EQ(std::memcmp(d.storedPassword, "vmrn\0protected", 14), 0);
  EXPECT_FALSE(d.storedPasswordUnreadable);
  EXPECT_STREQ(d.password, "");
}

// No LDAP-PASSWORD is no blob; one that is not Base64 is told apart, so
// that the round says why it does not bind.
TEST(MakeDirectorySettings, NoPasswordAndAnUnreadableOne) {
  const struct {
    const char* stored;
    bool unreadable;
  } cases[] = {{"", false}, {"not base64!", true}, {"Zg", true}, {"AAAA", false}};
  for (const auto& c : cases) {
    Settings s;
    std::snprintf(s.ldapPassword, sizeof s.ldapPassword, "%s", c.stored);
    DirectorySettings d;
    MakeDirectorySettings(s, &d);
    EXPECT_EQ(d.storedPasswordUnreadable, c.unreadable) << c.stored;
    EXPECT_EQ(d.storedPasswordLength, c.stored[0] == '\0' || c.unreadable ? 0u : 3u)
        << c.stored;
  }
}

}  // namespace
}  // namespace vmrn
