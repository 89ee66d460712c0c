// The domain alias table of the CONVERT setting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "address/domain_alias.h"
#include "plugin/settings.h"
#include "tests/support/settings_forms.h"

using namespace vmrn;

namespace {

TEST(ApplyDomainAlias, Table) {
  struct Row {
    const char* what;
    std::string table, address, after;
    int result;
  } rows[] = {
      {"empty table", "", "a@x.jp", "a@x.jp", 0},
      {"one entry", "x.jp,y.jp", "a@x.jp", "a@y.jp", 1},
      {"blanks between entries", "p.jp,q.jp \t x.jp,y.jp", "a@x.jp", "a@y.jp", 1},
      {"inside a longer from-domain, then alone later",
       "mail.x.jp,m.jp x.jp,y.jp", "a@x.jp", "a@y.jp", 1},
      {"inside a to-domain only", "p.jp,x.jp", "a@x.jp", "a@x.jp", 0},
      {"letter case differs", "X.JP,y.jp", "a@x.jp", "a@x.jp", 0},
      {"prefix of a from-domain", "x.jp.old,y.jp", "a@x.jp", "a@x.jp", 0},
      {"comma separators: the first takes the rest", "x.jp,y.jp,p.jp,q.jp", "a@x.jp",
       "a@y.jp,p.jp,q.jp", 1},
      {"comma separators: later entries never match", "x.jp,y.jp,p.jp,q.jp", "a@p.jp",
       "a@p.jp", 0},
      {"semicolon separators", "x.jp,y.jp;p.jp,q.jp", "a@p.jp", "a@p.jp", 0},
      {"empty to-domain", "x.jp, p.jp,q.jp", "a@x.jp", "a@", 1},
      {"empty to-domain at the end", "x.jp,", "a@x.jp", "a@", 1},
      {"first of two equal entries", "x.jp,one.jp x.jp,two.jp", "a@x.jp", "a@one.jp", 1},
      {"two @: the domain runs from the first", "b@x.jp,y.jp", "a@b@x.jp", "a@y.jp", 1},
      {"no @", "x.jp,y.jp", "x.jp", "x.jp", 0},
      {"no chaining", "x.jp,y.jp y.jp,z.jp", "a@x.jp", "a@y.jp", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    char address[kAddressSize];
    std::snprintf(address, sizeof address, "%s", r.address.c_str());
    EXPECT_EQ(ApplyDomainAlias(address, r.table.c_str()), r.result);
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
    int r = ApplyDomainAlias(address, t.c_str());
    SCOPED_TRACE(extra);
    if (extra == 0) {
      EXPECT_EQ(r, 1);
      EXPECT_TRUE(std::string(address) == local + "@" + to);
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_TRUE(std::string(address) == local + "@x.jp");
    }
  }
}

TEST(ApplyDomainAlias, UsesTheConvertSetting) {
  PluginSettings = Settings{};
  std::snprintf(PluginSettings.convert, kConvertSize, "old.jp,new.jp");
  char address[kAddressSize] = "a@old.jp";
  EXPECT_EQ(ApplyDomainAlias(address), 1);
  EXPECT_STREQ(address, "a@new.jp");
  PluginSettings = Settings{};
}

}  // namespace
