// Directory binding, connection and person lookup over a fake directory
// library filled into the function table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "directory/directory_api.h"
#include "directory/person_lookup.h"
#include "plugin/settings.h"
#include "tests/unit/fake_directory.h"

using namespace vmrn;
using namespace fake_directory;

namespace {

// UTF-8 in the sources; the expected texts are in code page 932.
const std::string kYamadaUtf8 = "\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e";  // 山田 太郎
const std::string kYamadaSjis = "\x8e\x52\x93\x63 \x91\xbe\x98\x59";
const std::string kSalesUtf8 = "\xe5\x96\xb6\xe6\xa5\xad\xe9\x83\xa8";  // 営業部
const std::string kSalesSjis = "\x89\x63\x8b\xc6\x95\x94";

class Lookup : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = Fake{};
    PluginSettings = Settings{};
    std::snprintf(PluginSettings.ldapCn, kPathSize, "cn");
    std::snprintf(PluginSettings.ldapBase, kPathSize, "o=Velmoran");
    BindFake();
    fake.entries = {
        {"taro@v.jp",
         {{"objectClass", {"person"}},
          {"nerolandepartmentname;lang-ja-jp", {kSalesUtf8}},
          {"cn", {kYamadaUtf8}},
          {"title;lang-ja-jp", {"Manager"}},
          {"telephonenumber", {"03-1234"}}}},
        {"hanako@v.jp", {{"cn", {"Hanako"}}}},
        {"dup@v.jp", {{"cn", {"First"}}}},
        {"dup@v.jp", {{"cn", {"Second"}}}},
        {"multi@v.jp", {{"cn", {"One", "Two"}}, {"nerolandepartmentname;lang-ja-jp", {"A", "B"}}}},
        {"case@v.jp",
         {{"CN", {"Upper"}}, {"cn", {"Lower"}}, {"telephoneNumber", {"1"}},
          {"Title;lang-ja-jp", {"T"}}}},
        {"a*b(c)\\d@v.jp", {{"cn", {"Special"}}}},
        {"axb@v.jp", {{"cn", {"Wrong"}}}},
        {"ctrl@v.jp", {{"cn", {"Bad\nName\r\x01"}}}},
    };
  }
  void TearDown() override {
    EXPECT_EQ(fake.liveMessages, 0);
    EXPECT_EQ(fake.liveValues, 0);
    EXPECT_EQ(fake.liveNames, 0);
    DirectoryApi = DirectoryFunctions{};
    PluginSettings = Settings{};
  }

  struct Answer {
    bool found;
    std::string name, extra;
  };
  Answer Ask(const char* address, int isFrom) {
    char extra[kExtraSize];
    std::memset(extra, '#', sizeof extra);
    OpenDirectory();  // starts the mail's time
    char* name = LookupPerson(&ldToken, isFrom, address, extra);
    Answer a{name != nullptr, name ? name : "", extra};
    std::free(name);
    return a;
  }
};

TEST_F(Lookup, SenderAndRecipientForms) {
  struct Row {
    const char* what;
    const char* address;
    int isFrom, nerolan;
    Answer want;
  } rows[] = {
      {"sender, NEROLAN off: walk ends at the name", "taro@v.jp", 1, 0,
       {true, kYamadaSjis, "X-Nerolan-Organization: " + kSalesSjis + "\n"}},
      {"sender, NEROLAN on: every attribute in directory order", "taro@v.jp", 1, 1,
       {true, kYamadaSjis,
        "X-Nerolan-Organization: " + kSalesSjis +
            "\nX-Nerolan-Title: Manager\nX-Nerolan-telephonenumber: 03-1234\n"}},
      {"recipient: name, space, bracketed department", "taro@v.jp", 0, 1,
       {true, kYamadaSjis + " \x81\x79" + kSalesSjis + "\x81\x7a", ""}},
      {"recipient without department: name and a space", "hanako@v.jp", 0, 1,
       {true, "Hanako ", ""}},
      {"several entries: the first", "dup@v.jp", 1, 0, {true, "First", ""}},
      {"several values: the first", "multi@v.jp", 0, 1, {true, "One \x81\x79" "A\x81\x7a", ""}},
      {"names compared exactly, case included", "case@v.jp", 1, 1, {true, "Lower", ""}},
      {"special characters searched literally", "a*b(c)\\d@v.jp", 1, 0, {true, "Special", ""}},
      {"unknown address", "nobody@v.jp", 1, 1, {false, "", ""}},
      {"control bytes in a value become spaces", "ctrl@v.jp", 1, 0, {true, "Bad Name  ", ""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    PluginSettings.nerolan = r.nerolan;
    Answer a = Ask(r.address, r.isFrom);
    EXPECT_EQ(a.found, r.want.found);
    EXPECT_EQ(a.name, r.want.name);
    if (r.want.found) {
      EXPECT_EQ(a.extra, r.want.extra);
    }
  }
  EXPECT_EQ(fake.filters[7], "(mail=a\\2ab\\28c\\29\\5cd@v.jp)");
}

TEST_F(Lookup, EmptyNameSettingFindsNothing) {
  PluginSettings.ldapCn[0] = '\0';
  EXPECT_FALSE(Ask("taro@v.jp", 1).found);
}

TEST_F(Lookup, FallsBackToTheTextValuesAndTheWaitingSearch) {
  BindFake(/*withExtras=*/false, /*withValuesLen=*/false);
  Answer a = Ask("taro@v.jp", 0);
  EXPECT_EQ(a.name, kYamadaSjis + " \x81\x79" + kSalesSjis + "\x81\x7a");
  EXPECT_EQ(fake.lastTimeoutMs, -1);  // no time-out where the library has none
}

TEST_F(Lookup, SearchGetsTheTimeLeftAndAFailedSearchGivesNull) {
  PluginSettings.ldapTimeout = 3;
  Ask("taro@v.jp", 1);
  EXPECT_GT(fake.lastTimeoutMs, 2000);
  EXPECT_LE(fake.lastTimeoutMs, 3000);
  fake.searchResult = 0x55;  // LDAP_TIMEOUT
  EXPECT_FALSE(Ask("taro@v.jp", 1).found);
}

TEST_F(Lookup, FilterThatWouldNotFitMakesNoSearch) {
  std::string longAddress(4096 - 8, 'a');  // "(mail=" + 4088 + ")" = 4095
  EXPECT_FALSE(Ask(longAddress.c_str(), 1).found);
  EXPECT_EQ(fake.filters.size(), 1u);
  std::string tooLong(4096 - 7, 'a');
  EXPECT_FALSE(Ask(tooLong.c_str(), 1).found);
  EXPECT_EQ(fake.filters.size(), 1u);
  std::string stars(2000, '*');  // each becomes three bytes
  EXPECT_FALSE(Ask(stars.c_str(), 1).found);
  EXPECT_EQ(fake.filters.size(), 1u);
}

TEST_F(Lookup, ExtraTextStopsAtTheLastWholeLine) {
  PluginSettings.nerolan = 1;
  fake.entries = {{"long@v.jp",
                   {{"cn", {"Long"}},
                    {"nerolandepartmentname;lang-ja-jp", {std::string(3000, 'd')}},
                    {"title;lang-ja-jp", {std::string(2000, 't')}},
                    {"telephonenumber", {"1"}}}}};
  Answer a = Ask("long@v.jp", 1);
  EXPECT_EQ(a.name, "Long");
  EXPECT_EQ(a.extra, "X-Nerolan-Organization: " + std::string(3000, 'd') + "\n");
}

TEST(BuildMailFilter, EscapesAndBounds) {
  char out[32];
  EXPECT_EQ(BuildMailFilter("a*(b)\\c", out, sizeof out), 1);
  EXPECT_STREQ(out, "(mail=a\\2a\\28b\\29\\5cc)");
  EXPECT_EQ(BuildMailFilter("0123456789012345678901234", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(BuildMailFilter("012345678901234567890123", out, sizeof out), 1);  // 31 bytes
}

// --- Connections -------------------------------------------------------------

TEST_F(Lookup, OpenBindsAnonymouslyOnPort389) {
  std::snprintf(PluginSettings.ldapHost, kPathSize, "ldap.v.jp");
  fake.calls.clear();
  void* c = OpenDirectory();
  EXPECT_EQ(c, &ldToken);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"open:389", "bind:nullnull",
                                                  "result:7", "result2error"}));
  EXPECT_GT(fake.lastTimeoutMs, 4000);  // the default five seconds
  CloseDirectory(c);
  EXPECT_EQ(fake.openConnections, 0);
}

TEST_F(Lookup, RefusedOrSilentServerLeavesNoConnection) {
  struct Row {
    const char* what;
    bool extras;
    uint32_t bindResult, resultKind;
    std::vector<std::string> calls;
  } rows[] = {
      {"refused", true, 0x30, 0x61, {"open:389", "bind:nullnull", "result:7", "result2error", "unbind"}},
      {"no answer in time", true, 0, 0, {"open:389", "bind:nullnull", "result:7", "abandon:7", "unbind"}},
      {"connection failed", true, 0, 0xFFFFFFFFu, {"open:389", "bind:nullnull", "result:7", "unbind"}},
      {"refused, waiting bind", false, 0x30, 0, {"open:389", "bind_s:nullnull", "unbind"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    BindFake(r.extras);
    fake.calls.clear();
    fake.bindResult = r.bindResult;
    fake.resultKind = r.resultKind;
    EXPECT_EQ(OpenDirectory(), nullptr);
    EXPECT_EQ(fake.calls, r.calls);
    EXPECT_EQ(fake.openConnections, 0);
  }
}

// --- Binding -----------------------------------------------------------------

struct FakeLibrary {
  bool present = true;
  std::vector<std::string> missing;
  int loads = 0, releases = 0;
  std::string loadedName;
};
FakeLibrary library;
char moduleToken;
void* LoadLibrary(const char* name) {
  ++library.loads;
  library.loadedName = name;
  return library.present ? &moduleToken : nullptr;
}
AnyFunction Symbol(void*, const char* name) {
  for (const std::string& m : library.missing)
    if (m == name) return nullptr;
  return &Unused;
}
void ReleaseLibrary(void*) { ++library.releases; }
const ModuleLoader kLibraryLoader{LoadLibrary, Symbol, ReleaseLibrary};

TEST(BindDirectoryClient, RequiredAndOptionalFunctions) {
  struct Row {
    const char* what;
    bool present;
    std::vector<std::string> missing;
    int bound;
  } rows[] = {
      {"everything", true, {}, 1},
      {"no library", false, {}, 0},
      {"only optional ones missing", true,
       {"ldap_initA", "ldap_get_dnA", "ldap_memfreeA", "ldap_compare_sA", "ldap_modify_sA",
        "ldap_add_sA", "ldap_get_values_lenA", "ldap_value_free_len", "ldap_simple_bindA",
        "ldap_result", "ldap_result2error", "ldap_abandon", "ldap_search_stA", "ber_free"},
       1},
      {"ldap_next_entry missing", true, {"ldap_next_entry"}, 0},
      {"LdapUnicodeToUTF8 missing", true, {"LdapUnicodeToUTF8"}, 0},
      {"the last required one missing", true, {"LdapUTF8ToUnicode"}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DirectoryApi = DirectoryFunctions{};
    library = FakeLibrary{r.present, r.missing, 0, 0, ""};
    EXPECT_EQ(BindDirectoryClient(kLibraryLoader), r.bound);
    EXPECT_EQ(library.loadedName, "Wldap32.dll");
    EXPECT_EQ(DirectoryApi.module != nullptr, r.bound == 1);
    EXPECT_EQ(library.releases, r.present && r.bound == 0 ? 1 : 0);
  }
  // Bound: a second call loads nothing.
  DirectoryApi = DirectoryFunctions{};
  library = FakeLibrary{};
  ASSERT_EQ(BindDirectoryClient(kLibraryLoader), 1);
  EXPECT_EQ(BindDirectoryClient(kLibraryLoader), 1);
  EXPECT_EQ(library.loads, 1);
  DirectoryApi = DirectoryFunctions{};
}

TEST(Utf8ToLocal, JapaneseAndUnconvertible) {
  BindFake();
  char* s = Utf8ToLocal(kYamadaUtf8.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s), kYamadaSjis);
  std::free(s);
  EXPECT_EQ(Utf8ToLocal("\xff\xfe"), nullptr);  // not UTF-8: nothing converted
  DirectoryApi = DirectoryFunctions{};
}

}  // namespace
