// The directory code with Wine's real Wldap32.dll against real LDAP servers
// and silent endpoints, started by tests/directory/with_directory.sh.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "directory/directory_api.h"
#include "directory/person_lookup.h"
#include "platform/win32/system.h"
#include "plugin/settings.h"
#include "tests/host/wintest.h"

using namespace vmrn;
using namespace wintest;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class Directory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(Env("VMRN_LDAP_PORT").empty())
        << "run through tests/directory/with_directory.sh";
    ASSERT_EQ(BindDirectoryClient(QuietModuleLoader()), 1);
  }
  void SetUp() override {
    PluginSettings = Settings{};
    PluginSettings.ldap = 1;
    PluginSettings.ldapTimeout = 2;
    std::snprintf(PluginSettings.ldapCn, kPathSize, "cn");
    UseServer("VMRN_LDAP_PORT", "VMRN_LDAP_BASE");
  }
  void UseServer(const char* portVariable, const char* baseVariable) {
    std::snprintf(PluginSettings.ldapHost, kPathSize, "127.0.0.1:%s",
                  Env(portVariable).c_str());
    std::snprintf(PluginSettings.ldapBase, kPathSize, "%s", Env(baseVariable).c_str());
  }
  struct Answer {
    bool found;
    std::string name, extra;
  };
  Answer Ask(const char* address, int isFrom) {
    void* c = OpenDirectory();
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return {false, "", ""};
    char extra[kExtraSize];
    char* name = LookupPerson(c, isFrom, address, extra);
    Answer a{name != nullptr, name ? name : "", extra};
    std::free(name);
    CloseDirectory(c);
    return a;
  }
};

TEST_F(Directory, SecondBindLoadsNothing) {
  void* module = DirectoryApi.module;
  EXPECT_EQ(BindDirectoryClient(QuietModuleLoader()), 1);
  EXPECT_EQ(DirectoryApi.module, module);
}

TEST_F(Directory, LookupsAgainstTheGatewayDirectory) {
  const std::string yamada = Sjis("山田 太郎");
  const std::string sales = Sjis("営業部");
  const std::string chief = Sjis("課長");
  const std::string open = "\x81\x79", close = "\x81\x7a";
  struct Row {
    const char* what;
    const char* address;
    int isFrom, nerolan;
    Answer want;
  } rows[] = {
      {"sender, NEROLAN off: the department before the name only",
       "taro.yamada@velmoran.example.jp", 1, 0,
       {true, yamada, "X-Nerolan-Organization: " + sales + "\n"}},
      {"sender, NEROLAN on: every line in directory order",
       "taro.yamada@velmoran.example.jp", 1, 1,
       {true, yamada, "X-Nerolan-Organization: " + sales + "\nX-Nerolan-Title: " + chief +
                          "\nX-Nerolan-telephonenumber: 03-1234-5678\n"}},
      {"recipient with department", "taro.yamada@velmoran.example.jp", 0, 1,
       {true, yamada + " " + open + sales + close, ""}},
      {"recipient without department", "hanako.sato@velmoran.example.jp", 0, 1,
       {true, Sjis("佐藤 花子") + " ", ""}},
      {"mail compared without case; NEROLAN off keeps what came before the name",
       "TARO.YAMADA@velmoran.example.jp", 0, 0,
       {true, yamada + " " + open + sales + close, ""}},
      {"several entries: the first", "dup@velmoran.example.jp", 1, 0, {true, "First Dup", ""}},
      {"several values: the first", "multi@velmoran.example.jp", 0, 1,
       {true, "Multi One " + open + "Dept A" + close, ""}},
      {"special characters searched literally", "a*b(c)\\d@velmoran.example.jp", 1, 0,
       {true, "Special Chars", ""}},
      {"a pattern finds nothing", "a*", 1, 0, {false, "", ""}},
      {"unknown", "nobody@velmoran.example.jp", 1, 1, {false, "", ""}},
      {"a line feed in a value becomes a space", "ctrl@velmoran.example.jp", 1, 0,
       {true, "Bad Name", ""}},
      {"a character the code page lacks", "snowman@velmoran.example.jp", 1, 0,
       {true, "Snow ? Man", ""}},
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
}

TEST_F(Directory, ExtraTextStopsAtTheLastWholeLine) {
  PluginSettings.nerolan = 1;
  Answer a = Ask("long@velmoran.example.jp", 1);
  EXPECT_EQ(a.name, "Long Values");
  std::string department;
  for (int i = 0; i < 300; ++i) department += "0123456789";
  EXPECT_EQ(a.extra, "X-Nerolan-Organization: " + department + "\n");
}

TEST_F(Directory, NamesInOtherCaseAddNothing) {
  UseServer("VMRN_LDAP_OTHERCASE_PORT", "VMRN_LDAP_OTHERCASE_BASE");
  PluginSettings.nerolan = 1;
  Answer a = Ask("taro.yamada@velmoran.example.jp", 1);
  EXPECT_EQ(a.name, "Other Case Taro");
  EXPECT_EQ(a.extra, "");
}

TEST_F(Directory, EmptyNameSettingFindsNothing) {
  PluginSettings.ldapCn[0] = '\0';
  EXPECT_FALSE(Ask("taro.yamada@velmoran.example.jp", 1).found);
}

// Every case returns; the wait is bounded by LDAP-TIMEOUT (2 s here). The
// test fails only far past the bound.
TEST_F(Directory, ServersThatRefuseOrDoNotAnswer) {
  struct Row {
    const char* what;
    const char* port;
    bool opens;
  } rows[] = {
      {"refuses anonymous binds", "VMRN_LDAP_REFUSING_PORT", false},
      {"accepts and stays silent", "VMRN_LDAP_SILENT_PORT", false},
      {"nothing listens", "VMRN_LDAP_CLOSED_PORT", false},
      {"answers the bind, then goes silent", "VMRN_LDAP_BIND_SILENT_PORT", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    UseServer(r.port, "VMRN_LDAP_BASE");
    DWORD start = GetTickCount();
    void* c = OpenDirectory();
    EXPECT_EQ(c != nullptr, r.opens);
    if (c != nullptr) {
      char extra[kExtraSize];
      EXPECT_EQ(LookupPerson(c, 1, "taro.yamada@velmoran.example.jp", extra), nullptr);
      // The mail's time is used up: the next lookup does not wait again.
      DWORD before = GetTickCount();
      EXPECT_EQ(LookupPerson(c, 1, "hanako.sato@velmoran.example.jp", extra), nullptr);
      EXPECT_LT(GetTickCount() - before, 500u);
      CloseDirectory(c);
    }
    DWORD waited = GetTickCount() - start;
    std::printf("[ wait     ] %s: %lu ms\n", r.what, static_cast<unsigned long>(waited));
    EXPECT_LT(waited, 6000u);
  }
}

}  // namespace
