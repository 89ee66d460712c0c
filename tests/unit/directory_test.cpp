// Directory binding, connection and person lookup over a fake directory
// library filled into the function table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "directory/directory_api.h"
#include "directory/person_lookup.h"
#include "plugin/settings.h"
#include "tests/support/settings_forms.h"
#include "tests/unit/fake_directory.h"

using namespace vmrn;
using namespace fake_directory;

namespace {

// UTF-8 in the sources; the expected texts are in code page 932.
const std::string kYamadaUtf8 = "\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e";  // 山田 太郎
// Both texts keep the plain one-byte space between family and given name, so a lookup has to
// convert the two-byte characters and leave that space alone.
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
        // Names as a directory's schema spells them; beside them names that
        // only look alike (another option, a longer name, the name with an
        // option).
        {"case@v.jp",
         {{"NerolanDepartmentName;Lang-JA-JP", {"D"}},
          {"title;lang-ja", {"not the title"}},
          {"CN", {"Upper"}},
          {"cn;lang-ja-jp", {"not the name"}},
          {"Title;LANG-ja-jp", {"T"}},
          {"telephonenumbers", {"2"}},
          {"TelephoneNumber", {"1"}}}},
        {"a*b(c)\\d@v.jp", {{"cn", {"Special"}}}},
        {"axb@v.jp", {{"cn", {"Wrong"}}}},
        {"ctrl@v.jp", {{"cn", {"Bad\nName\r\x01"}}}},
    };
  }
  void TearDown() override {
    connection_.reset();
    EXPECT_EQ(fake_directory::Unfreed(), "");
    DirectoryApi = DirectoryFunctions{};
    PluginSettings = Settings{};
  }

  // One LookupPerson result copied into strings, so that it outlives the buffer and the name freed
  // in Ask. Without a name, found is false and name is empty.
  struct Answer {
    bool found;
    std::string name, extra;
  };
  // The fixture's connection, closed as a mail closes it (every test then
  // shows that nothing is left), its unbind left out of the calls, so that
  // the calls the tests compare end where the lookups end.
  struct CloseQuietly {
    // Saves the recorded calls, closes, then puts the saved list back, so whatever the close
    // recorded is dropped. unique_ptr does not run this for a null pointer, so a test whose
    // OpenDirectory gave null needs no special care.
    void operator()(DirectoryConnection* c) const {
      std::vector<std::string> calls = fake.calls;
      CloseDirectory(c);
      fake.calls = calls;
    }
  };
  std::unique_ptr<DirectoryConnection, CloseQuietly> connection_;
  Answer Ask(const char* address, int isFrom) {
    char extra[kExtraSize];
    // The buffer starts without a terminator, so the copy into Answer below depends on
    // LookupPerson ending the text itself, also when it returns null.
    std::memset(extra, '#', sizeof extra);
    // OpenDirectory runs before reset closes the old connection, so for a moment two are open. The
    // calls of the new one stay in the record; those of the old one's close do not.
    connection_.reset(OpenDirectory());  // starts the mail's time
    char* name = LookupPerson(connection_.get(), isFrom, address, extra);
    // A null name is turned into an empty string because building a std::string from a null
    // pointer is undefined.
    Answer a{name != nullptr, name ? name : "", extra};
    std::free(name);
    return a;
  }
};

// How a lookup ended: a name, an answer without one, a server that failed,
// or no search at all; the name is there only with kNamed.
TEST_F(Lookup, TellsNotFoundFromAServerError) {
  fake.entries.push_back({"noname@v.jp", {{"objectClass", {"person"}}}});
  // The address alone is already longer than the filter buffer, before "(mail=" and ")" are added,
  // so it cannot fit whatever kFilterSize is.
  const std::string tooLong = std::string(kFilterSize, 'a') + "@v.jp";
  struct Row {
    const char* what;
    std::string address;
    uint32_t searchResult;
    LookupEnd want;
  } rows[] = {
      {"named", "hanako@v.jp", kLdapSuccess, LookupEnd::kNamed},
      {"no entry", "nobody@v.jp", kLdapSuccess, LookupEnd::kNotFound},
      {"an entry without a name", "noname@v.jp", kLdapSuccess, LookupEnd::kNotFound},
      {"the server is down", "hanako@v.jp", kLdapServerDown, LookupEnd::kServerError},
      {"no answer in time", "hanako@v.jp", kLdapTimeout, LookupEnd::kServerError},
      {"a local error", "hanako@v.jp", kLdapLocalError, LookupEnd::kServerError},
      {"no filter fits the address", tooLong, kLdapSuccess, LookupEnd::kNotAsked},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Set for each row, so that the error of one row does not carry over to the next, whose
    // address may be one the directory knows.
    fake.searchResult = r.searchResult;
    // The sender and the recipient form build different texts, but both must report the same end
    // for the same address.
    for (int isFrom = 0; isFrom <= 1; ++isFrom) {
      char extra[kExtraSize];
      connection_.reset(OpenDirectory());
      ASSERT_NE(connection_, nullptr);
      // Starts from a value of its own in each round, so a call that left end unwritten would not
      // pass on the result of the round before.
      LookupEnd end = static_cast<LookupEnd>(-1);
      char* name = LookupPerson(connection_.get(), isFrom, r.address.c_str(), extra, &end);
      EXPECT_EQ(end, r.want);
      EXPECT_EQ(name != nullptr, r.want == LookupEnd::kNamed);
      std::free(name);
    }
  }
}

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
      {"names in any case, sender, NEROLAN off", "case@v.jp", 1, 0,
       {true, "Upper", "X-Nerolan-Organization: D\n"}},
      {"names in any case, sender, NEROLAN on: the lines keep their spelling",
       "case@v.jp", 1, 1,
       {true, "Upper",
        "X-Nerolan-Organization: D\nX-Nerolan-Title: T\nX-Nerolan-telephonenumber: 1\n"}},
      {"names in any case, recipient", "case@v.jp", 0, 1, {true, "Upper \x81\x79" "D\x81\x7a", ""}},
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
  EXPECT_EQ(fake.filters[9], "(mail=a\\2ab\\28c\\29\\5cd@v.jp)");
}

TEST_F(Lookup, EmptyNameSettingFindsNothing) {
  // taro is in the directory, so the missing name comes from the empty attribute setting and not
  // from an unknown address.
  PluginSettings.ldapCn[0] = '\0';
  EXPECT_FALSE(Ask("taro@v.jp", 1).found);
}

// LDAP-CN names the attribute in any ASCII case; only A-Z and a-z are
// folded, so brackets and braces (apart by the same 0x20) stay apart.
TEST_F(Lookup, NameSettingInAnyCase) {
  fake.entries.push_back({"braced@v.jp", {{"{Name}", {"Braced"}}}});
  fake.entries.push_back({"option@v.jp", {{"displayName;Lang-Ja-JP", {"Opted"}}}});
  struct Row {
    const char* cn;
    const char* address;
    Answer want;
  } rows[] = {
      {"CN", "taro@v.jp", {true, kYamadaSjis, ""}},
      {"cN", "hanako@v.jp", {true, "Hanako", ""}},
      {"cn;lang-ja-jp", "hanako@v.jp", {false, "", ""}},
      {"c", "hanako@v.jp", {false, "", ""}},
      {"cnn", "hanako@v.jp", {false, "", ""}},
      {"{NAME}", "braced@v.jp", {true, "Braced", ""}},
      {"[name]", "braced@v.jp", {false, "", ""}},
      {"displayname;lang-ja-jp", "option@v.jp", {true, "Opted", ""}},
      {"DISPLAYNAME;LANG-JA-JP", "option@v.jp", {true, "Opted", ""}},
      {"displayname;lang-ja", "option@v.jp", {false, "", ""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.cn) + " for " + r.address);
    std::snprintf(PluginSettings.ldapCn, kPathSize, "%s", r.cn);
    Answer a = Ask(r.address, 1);
    EXPECT_EQ(a.found, r.want.found);
    EXPECT_EQ(a.name, r.want.name);
  }
}

TEST_F(Lookup, FallsBackToTheTextValuesAndTheWaitingSearch) {
  // Replaces the full table that SetUp bound. The recipient text must come out the same as in
  // SenderAndRecipientForms, although the values are now read as text and the search has no time
  // limit.
  BindFake(/*withExtras=*/false, /*withValuesLen=*/false);
  Answer a = Ask("taro@v.jp", 0);
  EXPECT_EQ(a.name, kYamadaSjis + " \x81\x79" + kSalesSjis + "\x81\x7a");
  EXPECT_EQ(fake.lastTimeoutMs, -1);  // no time-out where the library has none
}

TEST_F(Lookup, SearchGetsTheTimeLeftAndAFailedSearchGivesNull) {
  PluginSettings.ldapTimeout = 3;
  Ask("taro@v.jp", 1);
  // The time runs from OpenDirectory, so the search gets the three seconds less what the bind used
  // up. The lower bound leaves a slow machine almost a second; the upper one shows that the search
  // does not get more than the setting.
  EXPECT_GT(fake.lastTimeoutMs, 2000);
  EXPECT_LE(fake.lastTimeoutMs, 3000);
  fake.searchResult = 0x55;  // LDAP_TIMEOUT
  EXPECT_FALSE(Ask("taro@v.jp", 1).found);
}

TEST_F(Lookup, FilterThatWouldNotFitMakesNoSearch) {
  // With its terminator this filter fills 4096 bytes exactly. The address is unknown, so found is
  // false, and the recorded filter is what shows that the search was made.
  std::string longAddress(4096 - 8, 'a');  // "(mail=" + 4088 + ")" = 4095
  EXPECT_FALSE(Ask(longAddress.c_str(), 1).found);
  EXPECT_EQ(fake.filters.size(), 1u);
  // One character more gives 4096 bytes plus the terminator. The filter count stays at 1, so the
  // lookup gave up before searching and did not ask with a shortened address.
  std::string tooLong(4096 - 7, 'a');
  EXPECT_FALSE(Ask(tooLong.c_str(), 1).found);
  EXPECT_EQ(fake.filters.size(), 1u);
  // Unescaped, these would need just 2007 bytes and fit; escaped they need 6000 + 7. The limit
  // therefore has to be applied to the escaped length.
  std::string stars(2000, '*');  // each becomes three bytes
  EXPECT_FALSE(Ask(stars.c_str(), 1).found);
  EXPECT_EQ(fake.filters.size(), 1u);
}

TEST_F(Lookup, ExtraTextStopsAtTheLastWholeLine) {
  // The department line takes 24 + 3000 + 1 = 3025 bytes, and the title line would add 17 + 2000 +
  // 1 = 2018. The title does not fit and is left out whole, and the short telephone line after it
  // is left out too, so the text ends at the first line that does not fit.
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
  EXPECT_TRUE(BuildMailFilter("a*(b)\\c", out, sizeof out));
  EXPECT_STREQ(out, "(mail=a\\2a\\28b\\29\\5cc)");
  EXPECT_FALSE(BuildMailFilter("0123456789012345678901234", out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(BuildMailFilter("012345678901234567890123", out, sizeof out));  // 31 bytes
}

// --- Many addresses in one round ---------------------------------------------

class People : public Lookup {
 protected:
  void SetUp() override {
    // Must come first: the base SetUp replaces the whole fake, so entries added before it would be
    // lost.
    Lookup::SetUp();
    fake.entries.push_back({"one@v.jp",
                            {{"nerolandepartmentname;lang-ja-jp", {"Dept"}},
                             {"cn", {"One Two"}},
                             {"telephonenumber", {"12"}}},
                            {"two@v.jp", "ONE.TWO@v.jp"}});
    // This entry has no cn, while a later one for the same address does. The pair shows that the
    // first entry decides, even when it has no name to give.
    fake.entries.push_back({"noname@v.jp", {{"sn", {"No"}}}});
    fake.entries.push_back({"zed@v.jp", {{"cn", {"Zed"}}}, {std::string("nul@v.jp\0.tail", 14)}});
    fake.entries.push_back({"noname@v.jp", {{"cn", {"Second Has One"}}}});
  }

  // A PersonAnswer copied into strings, so that results can still be compared after FreeAnswers
  // has released the originals. The defaulted comparison covers all four fields.
  struct Got {
    bool found;
    std::string senderName, senderExtra, recipientName;
    bool operator==(const Got&) const = default;
  };
  // Lets a failed comparison print the names and the header text instead of the raw bytes of the
  // struct.
  friend std::ostream& operator<<(std::ostream& o, const Got& g) {
    return o << (g.found ? "found" : "not found") << " [" << g.senderName << "] ["
             << g.senderExtra << "] [" << g.recipientName << "]";
  }
  static Got NotFound() { return {false, "", "", ""}; }

  // LookupPeople over the addresses, each in an exact-size block of its own.
  std::vector<Got> AskAll(const std::vector<std::string>& addresses) {
    // Owns the address copies until AskAll returns. When the vector grows, the unique_ptrs move
    // but the character blocks stay where they are, so the pointers gathered beside them remain
    // valid.
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<const char*> pointers;
    for (const std::string& a : addresses) {
      // The block ends right after the terminator, so a memory checker notices a read even one
      // byte past the address.
      blocks.emplace_back(new char[a.size() + 1]);
      std::memcpy(blocks.back().get(), a.c_str(), a.size() + 1);
      pointers.push_back(blocks.back().get());
    }
    // Answers full of stray bytes: LookupPeople must set every one.
    std::vector<PersonAnswer> answers(addresses.size());
    // The data pointer of an empty vector may be null, and memset must not be given null even for
    // zero bytes. The cast to void* tells the compiler that overwriting the struct's bytes is
    // meant.
    if (!answers.empty())
      std::memset(static_cast<void*>(answers.data()), 0x5a, answers.size() * sizeof answers[0]);
    connection_.reset(OpenDirectory());  // starts the mail's time
    LookupPeople(connection_.get(), pointers.data(), pointers.size(), answers.data());
    EXPECT_EQ(fake.waitingSearches, 0) << "searches left neither collected nor abandoned";
    std::vector<Got> got;
    for (const PersonAnswer& a : answers) {
      if (!a.found) {
        // The block was filled with 0x5a, so null pointers here prove that LookupPeople wrote the
        // answers it had no name for as well.
        EXPECT_TRUE(a.senderName == nullptr && a.senderExtra == nullptr &&
                    a.recipientName == nullptr);
        got.push_back(NotFound());
        continue;
      }
      EXPECT_TRUE(a.senderName != nullptr && a.senderExtra != nullptr &&
                  a.recipientName != nullptr);
      // An EXPECT does not end the test, so the nulls are guarded again to avoid a crash after a
      // failure above has been reported.
      got.push_back({true, a.senderName ? a.senderName : "", a.senderExtra ? a.senderExtra : "",
                     a.recipientName ? a.recipientName : ""});
    }
    // Comes after the texts were copied into got. FreeAnswers must also reset found, which the
    // next line checks.
    FreeAnswers(answers.data(), answers.size());
    for (const PersonAnswer& a : answers) EXPECT_FALSE(a.found);
    return got;
  }

  // What LookupPerson gives for the address, as the sender and as a recipient.
  Got Alone(const std::string& address) {
    // Each form is asked on a connection of its own. The extra text is taken from the sender's
    // lookup, since the recipient form puts the department into the name instead.
    Answer sender = Ask(address.c_str(), 1);
    Answer recipient = Ask(address.c_str(), 0);
    EXPECT_EQ(sender.found, recipient.found) << address;
    if (!sender.found) return NotFound();
    return {true, sender.name, sender.extra, recipient.name};
  }

  // The filters of the asynchronous searches, in the order they were sent.
  std::vector<std::string> Filters() const { return fake.filters; }

  static std::string Or(const std::vector<std::string>& terms) {
    // Gives "(|(mail=a)(mail=b))" for a and b. The terms must come in already escaped. A search
    // for a single address has no "(|" around it, so the tests write that filter out by hand.
    std::string f = "(|";
    for (const std::string& t : terms) f += "(mail=" + t + ")";
    return f + ")";
  }
};

TEST_F(People, SameAnswersAsOneAddressAtATime) {
  const std::vector<std::string> addresses = {
      "taro@v.jp",   "hanako@v.jp", "dup@v.jp",   "multi@v.jp",   "case@v.jp",
      "a*b(c)\\d@v.jp", "axb@v.jp", "ctrl@v.jp",  "one@v.jp",     "two@v.jp",
      "one.two@V.JP", "noname@v.jp", "nobody@v.jp", "TARO@V.JP", "*", ""};
  struct Row {
    const char* what;
    int nerolan;
    bool extras, valuesLen, async;
  } rows[] = {
      {"NEROLAN off", 0, true, true, true},
      {"NEROLAN on", 1, true, true, true},
      {"without raw values: one search per address", 1, true, false, true},
      {"without the asynchronous search: one search per address", 1, true, true, false},
      {"without time-outs: one search per address", 0, false, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The single lookups and the batch run on the same binding and the same nerolan setting, so
    // any difference between them comes from the batching.
    BindFake(r.extras, r.valuesLen, r.async);
    PluginSettings.nerolan = r.nerolan;
    std::vector<Got> want;
    for (const std::string& a : addresses) want.push_back(Alone(a));
    // The single lookups above have recorded their own filters; those must go before the searches
    // of the batch are counted.
    fake.filters.clear();
    std::vector<Got> got = AskAll(addresses);
    for (size_t i = 0; i < addresses.size(); ++i) EXPECT_EQ(got[i], want[i]) << addresses[i];
    // One search for many addresses needs all three: raw values, the asynchronous search and
    // time-outs. If one is missing, LookupPeople has to ask address by address and still give the
    // same answers.
    if (r.extras && r.valuesLen && r.async) {
      // One search for all (the letter case variants asked once).
      ASSERT_EQ(fake.filters.size(), 1u);
      EXPECT_EQ(fake.filters[0].find("TARO"), std::string::npos);
    } else {
      // One search per distinct address, as before.
      EXPECT_EQ(fake.filters.size(), addresses.size() - 1);
    }
  }
}

TEST_F(People, WhatBatchingCouldChange) {
  const std::string yamadaSender = kYamadaSjis;
  const std::string yamadaRecipient = kYamadaSjis + " \x81\x79" + kSalesSjis + "\x81\x7a";
  const std::string salesLine = "X-Nerolan-Organization: " + kSalesSjis + "\n";
  const Got taro{true, yamadaSender, salesLine, yamadaRecipient};
  // The literal is split before "Dept" because D is a hexadecimal digit and would otherwise be
  // read as part of the escape \x79.
  const Got oneTwo{true, "One Two", "X-Nerolan-Organization: Dept\n",
                   "One Two \x81\x79" "Dept\x81\x7a"};
  const Got hanako{true, "Hanako", "", "Hanako "};
  // want follows the order of addresses, with repeated ones answered again. filters lists the
  // searches in the order sent, with each address under its first spelling; an empty list means
  // that no search may be made at all.
  struct Row {
    const char* what;
    std::vector<std::string> addresses;
    std::vector<Got> want;
    std::vector<std::string> filters;
  } rows[] = {
      {"an address held by two entries: the first returned wins",
       {"dup@v.jp", "hanako@v.jp"},
       {{true, "First", "", "First "}, hanako},
       {Or({"dup@v.jp", "hanako@v.jp"})}},
      {"the first entry decides even without a name",
       {"noname@v.jp", "hanako@v.jp"},
       {NotFound(), hanako},
       {Or({"noname@v.jp", "hanako@v.jp"})}},
      {"addresses that differ only in letter case: asked once, both named",
       {"Hanako@V.JP", "taro@v.jp", "hanako@v.jp", "TARO@v.jp"},
       {hanako, taro, hanako, taro},
       {Or({"Hanako@V.JP", "taro@v.jp"})}},
      {"an entry with several mail values names each of them",
       {"two@v.jp", "hanako@v.jp", "one.two@v.jp", "one@v.jp"},
       {oneTwo, hanako, oneTwo, oneTwo},
       {Or({"two@v.jp", "hanako@v.jp", "one.two@v.jp", "one@v.jp"})}},
      {"filter characters escaped in every term; a star is no pattern",
       {"a*b(c)\\d@v.jp", "*", "x)(mail=*@v.jp", "hanako@v.jp"},
       {{true, "Special", "", "Special "}, NotFound(), NotFound(), hanako},
       {Or({"a\\2ab\\28c\\29\\5cd@v.jp", "\\2a", "x\\29\\28mail=\\2a@v.jp", "hanako@v.jp"})}},
      {"the sender and a recipient with one address: both forms from one entry",
       {"taro@v.jp", "taro@v.jp"},
       {taro, taro},
       {"(mail=taro@v.jp)"}},
      {"a mail value is compared whole, also past a NUL",
       {"zed@v.jp", "nul@v.jp", "hanako@v.jp"},
       {{true, "Zed", "", "Zed "}, NotFound(), hanako},
       {Or({"zed@v.jp", "nul@v.jp", "hanako@v.jp"})}},
      {"nothing to ask", {}, {}, {}},
  };
  PluginSettings.nerolan = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Cleared for each row, as the fake goes on collecting filters across calls.
    fake.filters.clear();
    EXPECT_EQ(AskAll(r.addresses), r.want);
    EXPECT_EQ(Filters(), r.filters);
  }
}

// Addresses "pN@v.jp"; every `every`th is in the directory as "Person N".
std::vector<std::string> Persons(int n, std::vector<Entry>* entries, int every = 2) {
  std::vector<std::string> addresses;
  for (int i = 0; i < n; ++i) {
    addresses.push_back("p" + std::to_string(i) + "@v.jp");
    // With null entries just the addresses are made, for tests that count search terms. With every
    // = 2 and n = 5 the directory gets p0, p2 and p4, while p1 and p3 stay unknown.
    if (i % every == 0 && entries != nullptr)
      entries->push_back({addresses.back(), {{"cn", {"Person " + std::to_string(i)}}}});
  }
  return addresses;
}

// The most searches waiting at one time, from the calls the fake recorded.
size_t MostWaiting() {
  size_t waiting = 0, most = 0;
  for (const std::string& c : fake.calls) {
    if (c.rfind("search:", 0) == 0) most = std::max(most, ++waiting);
    if (c.rfind("result:", 0) == 0 || c.rfind("abandon:", 0) == 0) --waiting;
  }
  return most;
}

TEST_F(People, SearchesOfAtMost50AddressesOr4KBSentTogether) {
  struct Row {
    const char* what;
    std::vector<std::string> addresses;
    // How many addresses each search asks for, in sending order. Addresses are packed in their
    // given order: in the last row the 4088-character one fills 4095 bytes alone, so x before it
    // and y after it end up in separate searches, and the 4089-character one appears in none.
    std::vector<size_t> termsPerSearch;
  } rows[] = {
      {"120 addresses", Persons(120, nullptr), {50, 50, 20}},
      {"50 addresses", Persons(50, nullptr), {50}},
      {"51 addresses", Persons(51, nullptr), {50, 1}},
      // 1500 + 7 bytes a term: two fit 4 KB with "(|" and ")", three do not.
      {"long addresses",
       {std::string(1500, 'a'), std::string(1500, 'b'), std::string(1500, 'c'),
        std::string(1500, 'd'), std::string(1500, 'e')},
       {2, 2, 1}},
      // The longest address LookupPerson asks for, alone; one longer is not asked.
      {"an address that needs a filter of its own",
       {"x@v.jp", std::string(4096 - 8, 'l'), std::string(4096 - 7, 'm'), "y@v.jp"},
       {1, 1, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fake.filters.clear();
    fake.calls.clear();
    AskAll(r.addresses);
    std::vector<size_t> terms;
    for (const std::string& f : fake.filters) {
      // Strictly less, so that the terminator still fits into the buffer.
      EXPECT_LT(f.size(), kPeopleFilterSize);
      size_t n = 0;
      // Counts the terms by their opening text, which works because none of the addresses in these
      // rows contains "(mail=" itself.
      for (size_t at = f.find("(mail="); at != std::string::npos; at = f.find("(mail=", at + 1)) ++n;
      terms.push_back(n);
    }
    EXPECT_EQ(terms, r.termsPerSearch);
    // Every search was sent before the first result was collected.
    size_t firstSend = fake.calls.size(), lastSend = 0, firstResult = fake.calls.size();
    for (size_t i = 0; i < fake.calls.size(); ++i) {
      if (fake.calls[i].rfind("search:", 0) == 0) {
        firstSend = std::min(firstSend, i);
        lastSend = i;
      }
      // The bind's own result is recorded before the first search. firstSend still holds the
      // list's length at that point, so the condition skips that result and takes those that
      // follow a search.
      if (fake.calls[i].rfind("result:", 0) == 0 && i > firstSend)
        firstResult = std::min(firstResult, i);
    }
    EXPECT_LT(lastSend, firstResult);
  }
}

TEST_F(People, TenThousandAddresses) {
  // Drops the fixture's entries, so that the directory holds nothing but the 1000 persons made
  // below, one for every tenth address.
  fake.entries.clear();
  std::vector<std::string> addresses = Persons(10000, &fake.entries, 10);
  std::vector<Got> got = AskAll(addresses);
  for (int i = 0; i < 10000; ++i) {
    Got want = i % 10 == 0 ? Got{true, "Person " + std::to_string(i), "",
                                "Person " + std::to_string(i) + " "}
                          : NotFound();
    // ASSERT stops at the first wrong answer; with EXPECT one mistake could print thousands of
    // failures.
    ASSERT_EQ(got[i], want) << i;
  }
  // 10000 addresses at 50 a search.
  EXPECT_EQ(fake.filters.size(), 200u);
  EXPECT_LE(MostWaiting(), kSearchesInFlight);
}

TEST_F(People, TimeRunningOutKeepsWhatWasFound) {
  fake.entries.clear();
  // Makes three searches, of 50, 50 and 20 addresses. Those with even numbers are in the
  // directory, so the first search alone finds 25 persons.
  std::vector<std::string> addresses = Persons(120, &fake.entries);
  PluginSettings.ldapTimeout = 3;
  fake.resultsInTime = 1;  // the first search answers, then nothing in time
  fake.calls.clear();
  std::vector<Got> got = AskAll(addresses);
  for (int i = 0; i < 120; ++i)
    EXPECT_EQ(got[i].found, i < 50 && i % 2 == 0) << i;
  // The second wait gave up; the third search was abandoned unawaited.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{
                            "open:389", "bind:nullnull", "result:7", "result2error",
                            "search:100", "search:101", "search:102", "result:100",
                            "result2error", "result:101", "abandon:101", "abandon:102"}));
  // Each wait is bounded by the mail's directory time.
  EXPECT_GT(fake.lastTimeoutMs, 2000);
  EXPECT_LE(fake.lastTimeoutMs, 3000);
}

TEST_F(People, RefusedSearchesSplitDownToSingleAddresses) {
  fake.entries.clear();
  // Five entries for one address are more than the size limit of 3 set below, so crowd is refused
  // even when asked alone, and it drags down each search that contains it.
  for (int i = 0; i < 5; ++i)
    fake.entries.push_back({"crowd@v.jp", {{"cn", {"Crowd " + std::to_string(i)}}}});
  fake.entries.push_back({"taro@v.jp", {{"cn", {"Taro"}}}});
  fake.entries.push_back({"hanako@v.jp", {{"cn", {"Hanako"}}}});
  fake.entries.push_back({"jiro@v.jp", {{"cn", {"Jiro"}}}});
  const std::vector<std::string> addresses = {"taro@v.jp", "crowd@v.jp", "hanako@v.jp",
                                              "nobody@v.jp", "jiro@v.jp"};
  const std::vector<Got> named = {{true, "Taro", "", "Taro "}, NotFound(),
                                  {true, "Hanako", "", "Hanako "}, NotFound(),
                                  {true, "Jiro", "", "Jiro "}};
  struct Row {
    const char* what;
    uint32_t status;
    bool sendFails;
    std::vector<Got> want;
    std::vector<std::string> filters;
  } rows[] = {
      {"size limit exceeded", 4, false, named,
       {Or({"taro@v.jp", "crowd@v.jp", "hanako@v.jp", "nobody@v.jp", "jiro@v.jp"}),
        Or({"taro@v.jp", "crowd@v.jp"}), Or({"hanako@v.jp", "nobody@v.jp", "jiro@v.jp"}),
        "(mail=taro@v.jp)", "(mail=crowd@v.jp)"}},
      {"administrative limit exceeded", 11, false, named,
       {Or({"taro@v.jp", "crowd@v.jp", "hanako@v.jp", "nobody@v.jp", "jiro@v.jp"}),
        Or({"taro@v.jp", "crowd@v.jp"}), Or({"hanako@v.jp", "nobody@v.jp", "jiro@v.jp"}),
        "(mail=taro@v.jp)", "(mail=crowd@v.jp)"}},
      {"every search refused at sending", 4, true,
       {NotFound(), NotFound(), NotFound(), NotFound(), NotFound()},
       {Or({"taro@v.jp", "crowd@v.jp", "hanako@v.jp", "nobody@v.jp", "jiro@v.jp"}),
        Or({"taro@v.jp", "crowd@v.jp"}), Or({"hanako@v.jp", "nobody@v.jp", "jiro@v.jp"}),
        "(mail=taro@v.jp)", "(mail=crowd@v.jp)", "(mail=hanako@v.jp)",
        Or({"nobody@v.jp", "jiro@v.jp"}), "(mail=nobody@v.jp)", "(mail=jiro@v.jp)"}},
  };
  // Applies to the entries one search would return: the first search matches 5 + 3 = 8, taro alone
  // matches 1.
  fake.sizeLimit = 3;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fake.limitStatus = r.status;
    fake.sendFails = r.sendFails;
    fake.filters.clear();
    EXPECT_EQ(AskAll(addresses), r.want);
    EXPECT_EQ(Filters(), r.filters);
  }
  // As LookupPerson: a single address that is still refused has no name.
  fake.sendFails = false;
  EXPECT_FALSE(Ask("crowd@v.jp", 1).found);
}

// With referrals not chased the library may give a search's result as a
// referral (LDAP_REFERRAL, or LDAPv2's partial results): the entries the
// server has answer, as after success, and nothing is asked again.
TEST_F(People, AReferralResultAnswersWithItsEntries) {
  const std::vector<std::string> addresses = {"taro@v.jp", "hanako@v.jp", "nobody@v.jp"};
  // Taken while the fake still reports plain success, so these answers are the measure for the
  // referral results below.
  const std::vector<Got> want = {Alone("taro@v.jp"), Alone("hanako@v.jp"), NotFound()};
  // Without this the comparison would also pass if neither way of asking found anybody.
  ASSERT_TRUE(want[0].found && want[1].found);
  for (uint32_t status : {kLdapReferral, kLdapPartialResults}) {
    SCOPED_TRACE(status);
    fake.foundStatus = status;
    fake.filters.clear();
    EXPECT_EQ(AskAll(addresses), want);
    // A single filter shows that the result was not taken for a refusal, which would have split
    // the search and asked again.
    EXPECT_EQ(Filters(), (std::vector<std::string>{Or(addresses)}));
    // The single lookup has to accept the same results, or the batch and LookupPerson would
    // disagree.
    for (std::size_t i = 0; i < addresses.size(); ++i) EXPECT_EQ(Alone(addresses[i]), want[i]);
  }
}

TEST_F(People, EntriesWithoutMailValuesSendTheirAddressesToSingleSearches) {
  fake.entries.clear();
  fake.entries.push_back({"a@v.jp", {{"cn", {"A"}}}});
  fake.entries.push_back({"b@v.jp", {{"cn", {"B"}}}, {}, /*hideMail=*/true});
  fake.entries.push_back({"c@v.jp", {{"cn", {"C"}}}});
  // If the batch skipped the hidden entry and read on, it would give b this name, while
  // LookupPerson answers with the first entry, "B". That is why b and the addresses after it have
  // to be asked again alone.
  fake.entries.push_back({"b@v.jp", {{"cn", {"B Second"}}}});
  const std::vector<std::string> addresses = {"a@v.jp", "b@v.jp", "c@v.jp", "d@v.jp"};
  const std::vector<Got> want = {{true, "A", "", "A "}, {true, "B", "", "B "},
                                 {true, "C", "", "C "}, NotFound()};
  // What came before the entry without mail stands; the rest are asked alone,
  // and the hidden entry then answers b as it does for LookupPerson.
  EXPECT_EQ(AskAll(addresses), want);
  EXPECT_EQ(Filters(), (std::vector<std::string>{Or(addresses), "(mail=b@v.jp)",
                                                 "(mail=c@v.jp)", "(mail=d@v.jp)"}));
  for (size_t i = 0; i < addresses.size(); ++i) EXPECT_EQ(Alone(addresses[i]), want[i]);

  // No entry has mail values: every address is asked alone.
  for (Entry& e : fake.entries) e.hideMail = true;
  fake.filters.clear();
  EXPECT_EQ(AskAll(addresses), want);
  EXPECT_EQ(Filters(), (std::vector<std::string>{Or(addresses), "(mail=a@v.jp)", "(mail=b@v.jp)",
                                                 "(mail=c@v.jp)", "(mail=d@v.jp)"}));
}

// --- Connections -------------------------------------------------------------

TEST_F(Lookup, OpenBindsAnonymouslyOnPort389) {
  std::snprintf(PluginSettings.ldapHost, kPathSize, "ldap.v.jp");
  fake.calls.clear();
  // Held outside connection_, so that the test closes it itself and can see the count of open
  // connections go back to zero.
  DirectoryConnection* c = OpenDirectory();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ld, &ldToken);
  // "nullnull" records a null name and a null password, which is what makes the bind anonymous.
  // The bind is sent, its result is awaited under the number 7, and result2error then turns that
  // result into a status.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"open:389", "bind:nullnull",
                                                  "result:7", "result2error"}));
  EXPECT_EQ(fake.lastTimeoutMs, 3000);  // the default three seconds, in whole seconds
  CloseDirectory(c);
  EXPECT_EQ(fake.openConnections, 0);
}

// However the bind fails, unbind comes last and the caller gets null. A bind without an answer in
// time is abandoned first, as it is still under way. After a failed connection there is nothing to
// abandon and no result to read. The waiting bind returns its status directly, so no result call
// appears.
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
    // Chooses between the bind with a time limit and the waiting one, which is used when the
    // optional functions are absent.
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
  // Names for which Symbol returns null, as if the library did not export them.
  std::vector<std::string> missing;
  int loads = 0, releases = 0;
  std::string loadedName;
};
// The loader is made of plain functions without state, so they share this object. Tests assign a
// new value before each binding to start the counters at zero.
FakeLibrary library;
// Its address serves as a module handle that is not null; the content is not used.
char moduleToken;
void* LoadLibrary(const char* name) {
  ++library.loads;
  library.loadedName = name;
  return library.present ? &moduleToken : nullptr;
}
AnyFunction Symbol(void*, const char* name) {
  for (const std::string& m : library.missing)
    if (m == name) return nullptr;
  // One address stands in for all the functions found. It is enough for binding, but a table
  // filled this way is not meant to be called, so the tests empty it afterwards.
  return &Unused;
}
void ReleaseLibrary(void*) { ++library.releases; }
const ModuleLoader kLibraryLoader{LoadLibrary, Symbol, ReleaseLibrary};

TEST(StartDirectoryClient, RequiredAndOptionalFunctions) {
  struct Row {
    const char* what;
    bool present;
    std::vector<std::string> missing;
    bool bound;
  } rows[] = {
      {"everything", true, {}, true},
      {"no library", false, {}, false},
      {"only optional ones missing", true,
       {"ldap_initA", "ldap_get_dnA", "ldap_memfreeA", "ldap_compare_sA", "ldap_modify_sA",
        "ldap_add_sA", "ldap_get_values_lenA", "ldap_value_free_len", "ldap_simple_bindA",
        "ldap_result", "ldap_result2error", "ldap_abandon", "ldap_search_stA", "ber_free",
        "ldap_searchA"},
       true},
      {"ldap_next_entry missing", true, {"ldap_next_entry"}, false},
      {"LdapUnicodeToUTF8 missing", true, {"LdapUnicodeToUTF8"}, false},
      {"the last required one missing", true, {"LdapUTF8ToUnicode"}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DirectoryApi = DirectoryFunctions{};
    library = FakeLibrary{r.present, r.missing, 0, 0, ""};
    EXPECT_EQ(StartDirectoryClient(kLibraryLoader), r.bound);
    EXPECT_EQ(library.loadedName, "Wldap32.dll");
    EXPECT_EQ(DirectoryApi.module != nullptr, r.bound);
    EXPECT_EQ(library.releases, r.present && !r.bound ? 1 : 0);
  }
  // Each function missing alone: only the 13 required ones fail the binding.
  const std::vector<std::string> required = {
      "ldap_openA", "ldap_simple_bind_sA", "ldap_unbind_s", "ldap_search_sA",
      "ldap_first_entry", "ldap_next_entry", "ldap_msgfree", "ldap_value_freeA",
      "ldap_first_attributeA", "ldap_next_attributeA", "ldap_get_valuesA",
      "LdapUnicodeToUTF8", "LdapUTF8ToUnicode"};
  for (int i = 0; i < kDirFnCount; ++i) {
    std::string name = kDirectoryFunctionNames[i];
    SCOPED_TRACE(name);
    bool isRequired = false;
    for (const std::string& r : required) isRequired = isRequired || r == name;
    DirectoryApi = DirectoryFunctions{};
    library = FakeLibrary{true, {name}, 0, 0, ""};
    EXPECT_EQ(StartDirectoryClient(kLibraryLoader), !isRequired);
  }
  // Bound: a second call loads nothing.
  DirectoryApi = DirectoryFunctions{};
  library = FakeLibrary{};
  ASSERT_TRUE(StartDirectoryClient(kLibraryLoader));
  EXPECT_TRUE(StartDirectoryClient(kLibraryLoader));
  EXPECT_EQ(library.loads, 1);
  DirectoryApi = DirectoryFunctions{};
}

TEST(Utf8ToLocal, JapaneseAndUnconvertible) {
  // The conversion goes through functions in the directory table, so the fake has to be bound even
  // though no connection is opened.
  BindFake();
  char* s = Utf8ToLocal(kYamadaUtf8.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s), kYamadaSjis);
  std::free(s);
  // Text that cannot be converted gives null, not an empty string, so callers have to check before
  // they use or copy the result.
  EXPECT_EQ(Utf8ToLocal("\xff\xfe"), nullptr);  // not UTF-8: nothing converted
  DirectoryApi = DirectoryFunctions{};
}

}  // namespace
