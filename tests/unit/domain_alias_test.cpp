// The domain alias table of the CONVERT setting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "address/domain_alias.h"
#include "plugin/settings.h"
#include "tests/support/settings_forms.h"

using namespace vmrn;

namespace {

TEST(ApplyDomainAlias, Table) {
  struct Row {
    const char* what;
    std::string table, address, after;
    bool aliased;
  } rows[] = {
      {"empty table", "", "a@x.jp", "a@x.jp", false},
      {"one entry", "x.jp,y.jp", "a@x.jp", "a@y.jp", true},
      {"blanks between entries", "p.jp,q.jp \t x.jp,y.jp", "a@x.jp", "a@y.jp", true},
      {"inside a longer from-domain, then alone later",
       "mail.x.jp,m.jp x.jp,y.jp", "a@x.jp", "a@y.jp", true},
      {"inside a to-domain only", "p.jp,x.jp", "a@x.jp", "a@x.jp", false},
      {"letter case differs", "X.JP,y.jp", "a@x.jp", "a@x.jp", false},
      {"prefix of a from-domain", "x.jp.old,y.jp", "a@x.jp", "a@x.jp", false},
      {"comma separators: the first takes the rest", "x.jp,y.jp,p.jp,q.jp", "a@x.jp",
       "a@y.jp,p.jp,q.jp", true},
      {"comma separators: later entries never match", "x.jp,y.jp,p.jp,q.jp", "a@p.jp",
       "a@p.jp", false},
      {"semicolon separators", "x.jp,y.jp;p.jp,q.jp", "a@p.jp", "a@p.jp", false},
      {"empty to-domain", "x.jp, p.jp,q.jp", "a@x.jp", "a@", true},
      {"empty to-domain at the end", "x.jp,", "a@x.jp", "a@", true},
      {"first of two equal entries", "x.jp,one.jp x.jp,two.jp", "a@x.jp", "a@one.jp", true},
      {"two @: the domain runs from the first", "b@x.jp,y.jp", "a@b@x.jp", "a@y.jp", true},
      {"no @", "x.jp,y.jp", "x.jp", "x.jp", false},
      {"no chaining", "x.jp,y.jp y.jp,z.jp", "a@x.jp", "a@y.jp", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    char address[kAddressSize];
    std::snprintf(address, sizeof address, "%s", r.address.c_str());
    EXPECT_EQ(ApplyDomainAlias(address, r.table.c_str()), r.aliased);
    EXPECT_EQ(std::string(address), r.after);
  }
}

TEST(ApplyDomainAlias, ToDomainThatWouldNotFitLeavesTheAddress) {
  std::string local(4000, 'l');
  std::string to(94, 't');
  for (size_t extra : {size_t{0}, size_t{1}}) {
    // local + "@" + to + NUL must fit 4096 bytes.
    std::string t = "x.jp," + to + std::string(extra, 't');
    char address[kAddressSize];
    std::snprintf(address, sizeof address, "%s@x.jp", local.c_str());
    const bool aliased = ApplyDomainAlias(address, t.c_str());
    SCOPED_TRACE(extra);
    if (extra == 0) {
      EXPECT_TRUE(aliased);
      EXPECT_TRUE(std::string(address) == local + "@" + to);
    } else {
      EXPECT_FALSE(aliased);
      EXPECT_TRUE(std::string(address) == local + "@x.jp");
    }
  }
}

// The forms a lookup tries: the alias first, then with EXP the shorter
// domains that still hold "nerolan", up to the bound when there is one.
TEST(AddressForms, Table) {
  struct Row {
    const char* what;
    const char* address;
    const char* aliases;
    bool shorten;
    std::size_t most;
    std::vector<std::string> forms;
  } rows[] = {
      {"no EXP: the address alone", "a@x.nerolan.jp", "", false, kEveryForm,
       {"a@x.nerolan.jp"}},
      {"EXP: while what is left holds nerolan", "a@p.q.nerolan.jp", "", true, kEveryForm,
       {"a@p.q.nerolan.jp", "a@q.nerolan.jp", "a@nerolan.jp"}},
      {"EXP: nerolan inside a label counts", "a@p.xnerolany.jp", "", true, kEveryForm,
       {"a@p.xnerolany.jp", "a@xnerolany.jp"}},
      {"EXP: no nerolan, no shorter form", "a@p.q.jp", "", true, kEveryForm, {"a@p.q.jp"}},
      {"EXP: an alias applied stops the walk", "a@p.nerolan.jp", "p.nerolan.jp,q.nerolan.jp",
       true, kEveryForm, {"a@q.nerolan.jp"}},
      {"EXP: an alias that does not match", "a@p.nerolan.jp", "x.jp,y.jp", true, kEveryForm,
       {"a@p.nerolan.jp", "a@nerolan.jp"}},
      {"EXP: the bound", "a@p.q.r.nerolan.jp", "", true, 2,
       {"a@p.q.r.nerolan.jp", "a@q.r.nerolan.jp"}},
      {"EXP: a bound of one", "a@p.nerolan.jp", "", true, 1, {"a@p.nerolan.jp"}},
      {"EXP: no @", "p.nerolan.jp", "", true, kEveryForm, {"p.nerolan.jp"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    AddressForms walk(r.address, r.aliases, r.shorten, r.most);
    std::vector<std::string> got{walk.form()};
    while (walk.Next()) got.push_back(walk.form());
    EXPECT_EQ(got, r.forms);
    EXPECT_FALSE(walk.Next());
    EXPECT_EQ(std::string(walk.form()), r.forms.back());  // left as it was
  }
}

// An address past the buffer is cut to it, as every lookup copy is.
TEST(AddressForms, LongAddressIsCut) {
  const std::string address = "a@" + std::string(kAddressSize, 'x');
  AddressForms walk(address.c_str(), "", true, kEveryForm);
  EXPECT_EQ(std::string(walk.form()), address.substr(0, kAddressSize - 1));
}

TEST(ApplyDomainAlias, UsesTheConvertSetting) {
  PluginSettings = Settings{};
  std::snprintf(PluginSettings.convert, kConvertSize, "old.jp,new.jp");
  char address[kAddressSize] = "a@old.jp";
  EXPECT_TRUE(ApplyDomainAlias(address));
  EXPECT_STREQ(address, "a@new.jp");
  PluginSettings = Settings{};
}

}  // namespace
