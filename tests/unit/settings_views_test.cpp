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
  EXPECT_EQ(d.nerolan, 1);
  EXPECT_EQ(d.startTls, 1);
  EXPECT_EQ(d.timeoutSeconds, 9);
  EXPECT_STREQ(d.storedPassword, s.ldapPassword);
  EXPECT_STREQ(d.password, "");  // opened only by the round that binds

  // The longest stored text there can be fits whole.
  std::memset(s.ldapPassword, 'A', kSecretTextSize - 1);
  s.ldapPassword[kSecretTextSize - 1] = '\0';
  MakeDirectorySettings(s, &d);
  EXPECT_EQ(std::strlen(d.storedPassword), kSecretTextSize - 1);
}

}  // namespace
}  // namespace vmrn
