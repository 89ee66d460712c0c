// The AL-Mail32 address book (read) and the plug-in address book (appended),
// on real files: bytes in, names and bytes out, CR LF on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "address/address_book.h"
#include "address/book_file.h"
#include "address/book_index.h"
#include "mail/line_io.h"
#include "platform/files.h"
#include "plugin/settings.h"
#include "tests/support/settings_forms.h"
#include "tests/unit/counting_files.h"
#include "tests/unit/mail_files.h"

using namespace vmrn;
using namespace testing_files;

namespace {

const char* const kAbsent = nullptr;  // the file is not there

// 山田 (Yamada) in Shift-JIS: a name that begins with a double-byte character.
const std::string kYamada = "\x8e\x52\x93\x63";
// ｽｽﾞｷ (Suzuki) in half-width katakana: single bytes, none of them ASCII.
const std::string kHalfWidth = "\xbd\xbd\xde\xb7";

void SetPath(char (&field)[kPathSize], const std::string& path) {
  std::snprintf(field, kPathSize, "%s", path.c_str());
}

// Writes the file, or removes it when `bytes` is kAbsent. The books are
// kept across lookups while their size and last-write time stay; these
// tests rewrite a book faster than the file system's time stamps step, so
// the kept copies are forgotten with it (what a change that the stamps do
// show does is tested with the kept books below).
void Place(const std::string& path, const char* bytes) {
  std::remove(path.c_str());
  if (bytes != kAbsent) WriteBytes(path, bytes);
  TestHookKeptBooks(KeptBooksHook::kForget);
}
// The same for bytes that may hold a NUL.
void Place(const std::string& path, const std::string& bytes) {
  std::remove(path.c_str());
  WriteBytes(path, bytes);
  TestHookKeptBooks(KeptBooksHook::kForget);
}

class AddressBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    PluginSettings = Settings{};
    folder_ = NewFolder();
    hostBook_ = folder_ + "address";
    pluginBook_ = folder_ + "vmrn-book.txt";
    SetPath(PluginSettings.addressBookPath, hostBook_);
    SetPath(PluginSettings.bookFile, pluginBook_);
  }
  void TearDown() override { PluginSettings = Settings{}; }

  struct Found {
    int result;
    std::string name;
  };

  // Looks `address` up in a name buffer of exactly 4096 bytes (so the
  // sanitizers see any write past it) that holds `before` at the start.
  Found Find(const std::string& address, int* inGroup,
             const std::string& before = "(before)") {
    std::vector<char> name(4096, '\x7f');
    std::snprintf(name.data(), name.size(), "%s", before.c_str());
    int result = FindInHostBook(address.c_str(), name.data(), inGroup);
    return {result, std::string(name.data())};
  }

  std::string folder_, hostBook_, pluginBook_;
};

// ---- AL-Mail32 address book: the exact test ------------------------------

TEST_F(AddressBooks, ExactTestIsBoundedByAnglesBlanksAndLineEnds) {
  struct Row {
    const char* what;
    std::string book, address;
    int result;
    std::string name;  // after the call, matched or not
  } rows[] = {
      {"bare, then CR LF", "Taro: taro@x.jp\r\n", "taro@x.jp", 1, "Taro"},
      {"bare, then a bare LF", "Taro: taro@x.jp\n", "taro@x.jp", 1, "Taro"},
      {"in angle brackets behind a phrase",
       "Taro Yamada: \"T. Yamada\" <taro@x.jp>\r\n", "taro@x.jp", 1,
       "Taro Yamada"},
      {"then a space", "Taro: taro@x.jp (work)\r\n", "taro@x.jp", 1, "Taro"},
      {"then a tab", "Taro: taro@x.jp\twork\r\n", "taro@x.jp", 1, "Taro"},
      {"then a lone CR", "Taro: taro@x.jp\rX: y\r\n", "taro@x.jp", 1, "Taro"},
      // The end of the book ends an address as a line end does.
      {"last line, bare, without a line end", "A: a@x.jp\r\nTaro: taro@x.jp",
       "taro@x.jp", 1, "Taro"},
      {"last line, in angle brackets, without a line end",
       "A: a@x.jp\r\nTaro: <taro@x.jp>", "taro@x.jp", 1, "Taro"},
      {"last line, bare, with its line end", "A: a@x.jp\r\nTaro: taro@x.jp\r\n",
       "taro@x.jp", 1, "Taro"},
      {"last line, in angle brackets, with its line end",
       "A: a@x.jp\r\nTaro: <taro@x.jp>\r\n", "taro@x.jp", 1, "Taro"},
      {"the only line, without a line end", "Taro: taro@x.jp", "taro@x.jp", 1,
       "Taro"},
      {"last line without a line end: a longer address still fails",
       "Taro: taro@x.jpn", "taro@x.jp", 0, "Taro"},
      {"last line without a line end: a shorter entry still fails",
       "Taro: taro@x.j", "taro@x.jp", 0, "Taro"},
      {"a NUL inside a last line is no end of the book",
       std::string("Taro: taro@x.jp\0x", 17), "taro@x.jp", 0, "Taro"},
      {"one more letter", "Taro: taro@x.jpn\r\n", "taro@x.jp", 0, "Taro"},
      {"a longer domain", "Taro: taro@x.jp.net\r\n", "taro@x.jp", 0, "Taro"},
      {"a longer local part in front", "Taro: xtaro@x.jp\r\n", "taro@x.jp", 0,
       "Taro"},
      {"entry shorter than the address", "Taro: taro@x.j\r\n", "taro@x.jp", 0,
       "Taro"},
      {"case ignored in the book", "Taro: TARO@X.JP\r\n", "taro@x.jp", 1,
       "Taro"},
      {"case ignored in the address", "Taro: <taro@x.jp>\r\n", "Taro@X.Jp", 1,
       "Taro"},
      {"the first exact entry wins",
       "First: taro@x.jp\r\nSecond: taro@x.jp\r\n", "taro@x.jp", 1, "First"},
      {"a name ends at a comma", "Yamada, Taro: taro@x.jp\r\n", "taro@x.jp", 1,
       "Yamada"},
      {"blanks around the name go", "  Taro \t: taro@x.jp\r\n", "taro@x.jp", 1,
       "Taro"},
      {"the address follows the first colon",
       "Taro: note: taro@x.jp\r\n", "taro@x.jp", 0, "Taro"},
      {"a line without a colon is no entry", "Taro taro@x.jp\r\n", "taro@x.jp",
       0, "(before)"},
      {"no match: the name of the last entry stays",
       "A: a@x.jp\r\nB: b@x.jp\r\nignored line\r\n", "taro@x.jp", 0, "B"},
      {"an empty book", "", "taro@x.jp", 0, "(before)"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::to_string(i) + ": " + r.what);
    Place(hostBook_, r.book);
    int inGroup = 0;
    Found f = Find(r.address, &inGroup);
    EXPECT_EQ(f.result, r.result);
    EXPECT_EQ(f.name, r.name);
  }
}

TEST_F(AddressBooks, MissingHostBookFindsNothing) {
  Place(hostBook_, kAbsent);
  int inGroup = 1;
  Found f = Find("taro@x.jp", &inGroup);
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.name, "(before)");
  EXPECT_EQ(inGroup, 1);
}

// A line longer than 4095 bytes arrives in pieces, and each piece is a line.
TEST_F(AddressBooks, OverLongLinesAreReadInPieces) {
  const std::string address = "taro@x.jp";
  struct Row {
    const char* what;
    std::string book;
    int result;
  } rows[] = {
      {"an entry in the second piece",
       std::string(4095, 'x') + "Taro: taro@x.jp\r\n", 1},
      // "T:" + blanks + address fill the first piece exactly: its end is the
      // end of the text, no bound; the line feed comes as a piece of its own.
      {"address ends the first piece",
       "T:" + std::string(4095 - 2 - address.size(), ' ') + address + "\r\n", 0},
      {"one blank fewer: the line feed is in the same piece",
       "T:" + std::string(4094 - 2 - address.size(), ' ') + address + "\r\n", 1},
      {"address ends the first piece and the book", "T:" +
       std::string(4095 - 2 - address.size(), ' ') + address, 1},
      {"address ends a piece, the book goes on without a line end",
       "T:" + std::string(4095 - 2 - address.size(), ' ') + address + "x", 0},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + rows[i].what);
    Place(hostBook_, rows[i].book.c_str());
    int inGroup = 0;
    EXPECT_EQ(Find(address, &inGroup).result, rows[i].result);
  }
}

// ---- AL-Mail32 address book: groups and TREE ------------------------------

// With TREE, an entry of a group whose name begins with an ASCII byte takes
// the group's name, wherever it stands in the group; any other entry keeps
// its own.
TEST_F(AddressBooks, TreeGivesGroupNamesToAsciiNamedEntries) {
  const std::string book =
      "Group Sales,Tokyo office\r\n"
      "Taro: taro@x.jp\r\n" +
      kYamada + ": yamada@x.jp\r\n"
      "Jiro: jiro@x.jp\r\n" +
      kHalfWidth + ": suzuki@x.jp\r\n"
      "Shiro: shiro@x.jp\r\n"
      "End group\r\n"
      "Saburo: saburo@x.jp\r\n";
  struct Row {
    int tree;
    std::string address, name;
    int inGroupAfter;  // as the scan left it at the matching line
  } rows[] = {
      {0, "taro@x.jp", "Taro", 1},
      {0, "yamada@x.jp", kYamada, 1},
      {0, "jiro@x.jp", "Jiro", 1},
      {0, "suzuki@x.jp", kHalfWidth, 1},
      {0, "shiro@x.jp", "Shiro", 1},
      {0, "saburo@x.jp", "Saburo", 0},
      {1, "taro@x.jp", "Sales", 1},  // the group's first entry
      {1, "yamada@x.jp", kYamada, 1},
      // After a double-byte named entry: the group's, not that entry's.
      {1, "jiro@x.jp", "Sales", 1},
      {1, "suzuki@x.jp", kHalfWidth, 1},  // half-width katakana are no ASCII
      {1, "shiro@x.jp", "Sales", 1},      // after them, the group's again
      {1, "saburo@x.jp", "Saburo", 0},
  };
  Place(hostBook_, book.c_str());
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": TREE " + std::to_string(rows[i].tree) +
                 " " + rows[i].address);
    PluginSettings.tree = rows[i].tree;
    int inGroup = 0;
    Found f = Find(rows[i].address, &inGroup);
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.name, rows[i].name);
    EXPECT_EQ(inGroup, rows[i].inGroupAfter);
  }
}

TEST_F(AddressBooks, GroupLines) {
  struct Row {
    const char* what;
    std::string book, address;
    int result;
    std::string name;
    int inGroupAfter;
  } rows[] = {
      {"the name runs to the line end, blanks inside kept",
       "Group \t Sales Team\r\nT: taro@x.jp\r\n", "taro@x.jp", 1, "Sales Team",
       1},
      {"a last group line without a line feed keeps its whole name",
       "Group Sales", "nobody@x.jp", 0, "Sales", 1},
      {"blanks before the word", " \t Group Sales\r\nT: taro@x.jp\r\n", "taro@x.jp",
       1, "Sales", 1},
      {"a tab after the word", "Group\tSales\r\nT: taro@x.jp\r\n", "taro@x.jp", 1,
       "Sales", 1},
      {"a group line with nothing after the word", "Group\r\nT: taro@x.jp\r\n",
       "taro@x.jp", 1, "", 1},
      // "Group" elsewhere in a line makes no group.
      {"an entry named Sales Group is found",
       "Sales Group: <sales@x.example>\r\n", "sales@x.example", 1, "Sales Group", 0},
      {"... and names no entry after it",
       "Sales Group: <sales@x.example>\r\nT: taro@x.jp\r\n", "taro@x.jp", 1, "T", 0},
      {"an entry named Groupware", "Groupware: gw@x.jp\r\n", "gw@x.jp", 1,
       "Groupware", 0},
      {"an entry named Group: its word is 'Group:'", "Group: g@x.jp\r\n", "g@x.jp",
       1, "Group", 0},
      {"inside a group, such an entry takes the group's name",
       "Group Sales\r\nSales Group: <sales@x.example>\r\n", "sales@x.example", 1,
       "Sales", 1},
      {"'group' in small letters starts nothing", "group Sales\r\nT: taro@x.jp\r\n",
       "taro@x.jp", 1, "T", 0},
      {"'End Group' with a capital G ends it",
       "Group Sales\r\nEnd Group\r\nJiro: jiro@x.jp\r\n", "jiro@x.jp", 1, "Jiro", 0},
      {"'End group' ends it", "Group Sales\r\nEnd group\r\nJiro: jiro@x.jp\r\n",
       "jiro@x.jp", 1, "Jiro", 0},
      {"'End group' with blanks around and between its words",
       "Group Sales\r\n \tEnd \t group \r\nJiro: jiro@x.jp\r\n", "jiro@x.jp", 1,
       "Jiro", 0},
      {"'End group' as the last line without a line end",
       "Group Sales\r\nJiro: jiro@x.jp\r\nEnd group", "nobody@x.jp", 0, "Sales", 0},
      {"'End groups' ends nothing",
       "Group Sales\r\nEnd groups\r\nJiro: jiro@x.jp\r\n", "jiro@x.jp", 1, "Sales", 1},
      {"'Sales End group' ends nothing",
       "Group Sales\r\nSales End group\r\nJiro: jiro@x.jp\r\n", "jiro@x.jp", 1,
       "Sales", 1},
      {"'End group:' with an address is an entry of the group",
       "Group Sales\r\nEnd group: x@x.jp\r\nJiro: jiro@x.jp\r\n", "x@x.jp", 1,
       "Sales", 1},
      {"a group line with an address is no entry",
       "Group Sales: sales@x.jp\r\n", "sales@x.jp", 0, "Sales: sales@x.jp", 1},
  };
  PluginSettings.tree = 1;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::to_string(i) + ": " + r.what);
    Place(hostBook_, r.book.c_str());
    int inGroup = 0;
    Found f = Find(r.address, &inGroup);
    EXPECT_EQ(f.result, r.result);
    EXPECT_EQ(f.name, r.name);
    EXPECT_EQ(inGroup, r.inGroupAfter);
  }
}

// The in-group flag is the caller's: a book that ends inside a group leaves
// it set, and the next scan for the same mail starts with it set.
TEST_F(AddressBooks, InGroupStateIsCarriedAcrossScans) {
  Place(hostBook_,
        "Jiro: jiro@x.jp\r\n"
        "Group Sales\r\n"
        "Taro: taro@x.jp\r\n");
  PluginSettings.tree = 1;
  int inGroup = 0;
  Found first = Find("taro@x.jp", &inGroup, "From the mail");
  EXPECT_EQ(first.result, 1);
  EXPECT_EQ(first.name, "Sales");
  EXPECT_EQ(inGroup, 1);

  // Jiro stands before the group line, but the flag is still set. No group
  // line has been read in this scan, so no group names him: he keeps his
  // own name (never what the buffer held).
  Found second = Find("jiro@x.jp", &inGroup, "From the mail");
  EXPECT_EQ(second.result, 1);
  EXPECT_EQ(second.name, "Jiro");

  // A fresh mail clears the flag; then Jiro has his own name.
  inGroup = 0;
  Found fresh = Find("jiro@x.jp", &inGroup, "From the mail");
  EXPECT_EQ(fresh.name, "Jiro");
  EXPECT_EQ(inGroup, 0);  // the scan ended at Jiro, before the group line

  // No caller flag: a flag of the call alone.
  Found own = Find("taro@x.jp", nullptr);
  EXPECT_EQ(own.result, 1);
  EXPECT_EQ(own.name, "Sales");
}

// ---- AL-Mail32 address book: variants with EXP -----------------------------

TEST_F(AddressBooks, VariantsOfNerolanDomainsWithExp) {
  const std::string mail = "taro@tokyo.nerolan.co.jp";
  struct Row {
    const char* what;
    int exp;
    std::string book;
    int result;
    std::string name;
  } rows[] = {
      {"shorter domain", 1, "V: taro@nerolan.co.jp\r\n", 1, "V"},
      {"shorter domain, EXP off", 0, "V: taro@nerolan.co.jp\r\n", 0, "V"},
      {"longer domain: its first label dropped", 1,
       "V: <taro@mail.tokyo.nerolan.co.jp>\r\n", 1, "V"},
      {"domain cut at the blank after it", 1,
       "V: taro@mail.tokyo.nerolan.co.jp (office)\r\n", 1, "V"},
      {"domain without nerolan", 1, "V: taro@co.jp\r\n", 0, "V"},
      {"the tail has lost nerolan", 1, "V: taro@nerolan.osaka.co.jp\r\n", 0,
       "V"},
      {"local part in another case", 1, "V: TARO@nerolan.co.jp\r\n", 1, "V"},
      {"domain case counts: NEROLAN is no nerolan", 1,
       "V: taro@NEROLAN.co.jp\r\n", 0, "V"},
      {"domain case counts in the substring test", 1,
       "V: taro@nerolan.CO.JP\r\n", 0, "V"},
      {"other local part", 1, "V: jiro@nerolan.co.jp\r\n", 0, "V"},
      {"local part longer", 1, "V: taros@nerolan.co.jp\r\n", 0, "V"},
      {"an exact match after a variant wins", 1,
       "V: taro@nerolan.co.jp\r\nE: taro@tokyo.nerolan.co.jp\r\n"
       "Later: taro@tokyo.nerolan.co.jp\r\n",
       1, "E"},
      {"an exact match before a variant ends the scan", 1,
       "E: taro@tokyo.nerolan.co.jp\r\nV: taro@nerolan.co.jp\r\n", 1, "E"},
      {"the last of several variants wins, with its own name", 1,
       "V1: taro@nerolan.co.jp\r\nV2: <taro@nerolan.co.jp>\r\n"
       "Other: jiro@x.jp\r\n",
       1, "V2"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::to_string(i) + ": " + r.what);
    PluginSettings.exp = r.exp;
    Place(hostBook_, r.book.c_str());
    int inGroup = 0;
    Found f = Find(mail, &inGroup);
    EXPECT_EQ(f.result, r.result);
    if (r.result == 1) {
      EXPECT_EQ(f.name, r.name);
    }
  }
}

// A variant keeps the name the buffer held when it matched: with TREE inside
// a group, the group's name.
TEST_F(AddressBooks, VariantTakesTheNameHeldAtItsLine) {
  Place(hostBook_,
        "Group Sales\r\n"
        "Taro: taro@nerolan.co.jp\r\n"
        "End group\r\n"
        "Jiro: jiro@x.jp\r\n");
  PluginSettings.exp = 1;
  PluginSettings.tree = 1;
  int inGroup = 0;
  Found f = Find("taro@tokyo.nerolan.co.jp", &inGroup);
  EXPECT_EQ(f.result, 1);
  EXPECT_EQ(f.name, "Sales");
}

// ---- AL-Mail32 address book: the aliased second look ----------------------

// An address the book does not hold as the mail writes it is looked for
// again with the domain the CONVERT table gives it (its first matching
// entry, no chaining), from the group state the lookup began with.
TEST_F(AddressBooks, AliasedFormIsLookedForWhenTheAddressIsNotThere) {
  struct Row {
    const char* what;
    const char* convert;
    std::string book, address;
    int result;
    std::string name;
    int inGroupAfter;
  } rows[] = {
      {"found as it is", "gw.x.jp,x.jp", "Hanako: <hanako@gw.x.jp>\r\n",
       "hanako@gw.x.jp", 1, "Hanako", 0},
      {"found by its alias", "gw.x.jp,x.jp", "Hanako: <hanako@x.jp>\r\n",
       "hanako@gw.x.jp", 1, "Hanako", 0},
      {"neither", "gw.x.jp,x.jp", "Hanako: <hanako@y.jp>\r\n", "hanako@gw.x.jp",
       0, "Hanako", 0},
      {"no alias for the domain", "other.jp,x.jp", "Hanako: <hanako@x.jp>\r\n",
       "hanako@gw.x.jp", 0, "Hanako", 0},
      {"an empty table", "", "Hanako: <hanako@x.jp>\r\n", "hanako@gw.x.jp", 0,
       "Hanako", 0},
      {"as it is wins, though the alias stands first",
       "gw.x.jp,x.jp", "Alias: <hanako@x.jp>\r\nOwn: <hanako@gw.x.jp>\r\n",
       "hanako@gw.x.jp", 1, "Own", 0},
      {"no chaining: the alias of the alias is not looked for",
       "gw.x.jp,x.jp x.jp,z.jp", "Hanako: <hanako@z.jp>\r\n", "hanako@gw.x.jp", 0,
       "Hanako", 0},
      {"the first matching entry of the table",
       "gw.x.jp,y.jp gw.x.jp,x.jp", "Y: <hanako@y.jp>\r\nX: <hanako@x.jp>\r\n",
       "hanako@gw.x.jp", 1, "Y", 0},
      {"the from-domain's case counts", "GW.x.jp,x.jp", "Hanako: <hanako@x.jp>\r\n",
       "hanako@gw.x.jp", 0, "Hanako", 0},
      {"by its alias inside a group, from the state it began with",
       "gw.x.jp,x.jp",
       "Jiro: <jiro@x.jp>\r\nGroup Sales\r\nHanako: <hanako@x.jp>\r\nEnd group\r\n"
       "Ken: <ken@x.jp>\r\n",
       "hanako@gw.x.jp", 1, "Sales", 1},
      {"neither, with groups: the state the book leaves", "gw.x.jp,x.jp",
       "Group Sales\r\nHanako: <hanako@y.jp>\r\n", "hanako@gw.x.jp", 0, "Sales", 1},
  };
  PluginSettings.tree = 1;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::to_string(i) + ": " + r.what);
    std::snprintf(PluginSettings.convert, kConvertSize, "%s", r.convert);
    Place(hostBook_, r.book.c_str());
    int inGroup = 0;
    Found f = Find(r.address, &inGroup);
    EXPECT_EQ(f.result, r.result);
    EXPECT_EQ(f.name, r.name);
    EXPECT_EQ(inGroup, r.inGroupAfter);
  }
}

// The second look starts from the group state the call was given, not from
// the one the first look left at the book's end.
TEST_F(AddressBooks, AliasedLookStartsFromTheCallersGroupState) {
  Place(hostBook_,
        "Hanako: <hanako@x.jp>\r\n"
        "Group Sales\r\n"
        "Taro: <taro@y.jp>\r\n");
  PluginSettings.tree = 1;
  std::snprintf(PluginSettings.convert, kConvertSize, "gw.x.jp,x.jp");
  int inGroup = 0;
  Found f = Find("hanako@gw.x.jp", &inGroup);
  EXPECT_EQ(f.result, 1);
  EXPECT_EQ(f.name, "Hanako");
  EXPECT_EQ(inGroup, 0);
}

// ---- Plug-in address book ------------------------------------------------

TEST_F(AddressBooks, AppendsEntriesWithCrLf) {
  PluginSettings.book = 1;
  Place(pluginBook_, kAbsent);
  AddToAddressBook(0, "Taro Yamada", "taro@x.jp");
  AddToAddressBook(0, kYamada.c_str(), "yamada@x.jp");
  EXPECT_EQ(ReadBytes(pluginBook_),
            "Taro Yamada: <taro@x.jp>\r\n" + kYamada + ": <yamada@x.jp>\r\n");
  // Known now: the second call for the same sender adds nothing.
  AddToAddressBook(0, "Other Name", "TARO@x.jp");
  EXPECT_EQ(ReadBytes(pluginBook_),
            "Taro Yamada: <taro@x.jp>\r\n" + kYamada + ": <yamada@x.jp>\r\n");
}

TEST_F(AddressBooks, ExpEntryQuotesTheNameOfTheLocalPart) {
  PluginSettings.book = 1;
  PluginSettings.exp = 1;
  AddToAddressBook(0, "Taro Yamada", "taro_yamada@x.jp");
  EXPECT_EQ(ReadBytes(pluginBook_),
            "Taro Yamada: \"Taro.Yamada\" <taro_yamada@x.jp>\r\n");
}

TEST_F(AddressBooks, WritesNothingWhenOffOrWithoutAFile) {
  struct Row {
    const char* what;
    int book;
    std::string bookFile;
  } rows[] = {
      {"BOOK off", 0, pluginBook_},
      {"BOOKFILE empty", 1, ""},
      {"BOOKFILE in a folder that is not there", 1,
       folder_ + "no-such-folder/book.txt"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + rows[i].what);
    PluginSettings.book = rows[i].book;
    SetPath(PluginSettings.bookFile, rows[i].bookFile);
    AddToAddressBook(0, "Taro", "taro@x.jp");
    EXPECT_TRUE(List(folder_).empty());
  }
}

TEST_F(AddressBooks, PluginBookDuplicatesNeedAngleBrackets) {
  struct Row {
    const char* what;
    const char* book;  // before the call
    bool added;
  } rows[] = {
      {"not there yet", kAbsent, true},
      {"empty", "", true},
      {"in angle brackets", "Taro: <taro@x.jp>\r\n", false},
      {"in angle brackets, other case", "Taro: <TARO@X.JP>\r\n", false},
      {"behind a quoted name", "Taro: \"Taro\" <taro@x.jp>\r\n", false},
      {"on a later line", "A: <a@x.jp>\r\nTaro: <taro@x.jp>\r\n", false},
      {"bare only", "Taro: taro@x.jp\r\n", true},
      {"inside a longer address", "X: <xtaro@x.jp>\r\n", true},
      {"a longer domain", "X: <taro@x.jp.net>\r\n", true},
      {"only the first occurrence in a line counts",
       "Taro: taro@x.jp <taro@x.jp>\r\n", true},
      {"in the second angle brackets of a line", "Taro: <a@x.jp> <taro@x.jp>\r\n", false},
      {"after a '<' inside the brackets", "X: <a<taro@x.jp>\r\n", false},
      {"in angle brackets on a line without a colon", "<taro@x.jp>\r\n", false},
      {"angle brackets without their end", "Taro: <taro@x.jp\r\n", true},
      {"in angle brackets on a last line without a line end", "Taro: <taro@x.jp>", false},
  };
  PluginSettings.book = 1;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::to_string(i) + ": " + r.what);
    Place(pluginBook_, r.book);
    const std::string before = r.book != kAbsent ? r.book : "";
    AddToAddressBook(0, "New", "taro@x.jp");
    EXPECT_EQ(ReadBytes(pluginBook_),
              r.added ? before + "New: <taro@x.jp>\r\n" : before);
  }
}

// A book whose last line has no line end (as Notepad saves it) gets one
// before the new entry, so that the old entry stays whole and the new one
// is found; one that ends in a line feed, or is empty, gets the entry as
// it is. Then both are known: neither is added again.
TEST_F(AddressBooks, EntryStartsALineOfItsOwn) {
  struct Row {
    const char* what;
    const char* book;
    const char* after;
  } rows[] = {
      {"no line end", "Old: <old@x.jp>", "Old: <old@x.jp>\r\nNew: <taro@x.jp>\r\n"},
      {"a lone CR at the end", "Old: <old@x.jp>\r",
       "Old: <old@x.jp>\r\r\nNew: <taro@x.jp>\r\n"},
      {"a line feed alone", "Old: <old@x.jp>\n", "Old: <old@x.jp>\nNew: <taro@x.jp>\r\n"},
      {"CR LF", "Old: <old@x.jp>\r\n", "Old: <old@x.jp>\r\nNew: <taro@x.jp>\r\n"},
      {"empty", "", "New: <taro@x.jp>\r\n"},
      {"no line end, a 0x1A in it", "Old\x1a: <old@x.jp>",
       "Old\x1a: <old@x.jp>\r\nNew: <taro@x.jp>\r\n"},
  };
  PluginSettings.book = 1;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::to_string(i) + ": " + r.what);
    Place(pluginBook_, r.book);
    // The first mail keeps the book; the second and third use the kept
    // copy with the entry in it, which must be the file's bytes.
    AddToAddressBook(0, "New", "taro@x.jp");
    EXPECT_EQ(ReadBytes(pluginBook_), r.after);
    AddToAddressBook(0, "Again", "taro@x.jp");
    if (r.book[0] != '\0') AddToAddressBook(0, "Again", "old@x.jp");
    EXPECT_EQ(ReadBytes(pluginBook_), r.after);
    TestHookKeptBooks(KeptBooksHook::kForget);
    AddToAddressBook(0, "Again", "taro@x.jp");
    EXPECT_EQ(ReadBytes(pluginBook_), r.after);
  }
}

// Senders added mail after mail to a kept book, more than the few hundred
// the check looks through one by one before it orders them with the
// others: each is added once, and found by every later mail.
TEST_F(AddressBooks, SendersAddedMailAfterMailAreEachAddedOnce) {
  PluginSettings.book = 1;
  std::string expected = "Old: <old@x.jp>\r\n";
  Place(pluginBook_, expected);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 600; ++i) {
      const std::string address = "s" + std::to_string(i) + "@x.jp";
      AddToAddressBook(0, ("S" + std::to_string(i)).c_str(), address.c_str());
      if (round == 0) expected += "S" + std::to_string(i) + ": <" + address + ">\r\n";
    }
    AddToAddressBook(0, "Again", "old@x.jp");
    EXPECT_TRUE(ReadBytes(pluginBook_) == expected) << round;
  }
  EXPECT_EQ(TestHookKeptBooks().count, 1u);
}

// The book is looked at in the appenders' turn, as the file is then: an
// entry another client appended after this mail first looked at the book
// is seen, and not added twice; nor is one added while the book is kept
// and another client's entry came meanwhile.
TEST_F(AddressBooks, AnotherClientsEntryIsSeenInTheTurn) {
  PluginSettings.book = 1;
  Place(pluginBook_, "Someone: <someone@x.jp>\r\n");
  const std::string theirs = "Jiro: <jiro@x.jp>\r\n";
  {
    GlobalBooks books;
    books.AddToAddressBook(0, "Taro", "taro@x.jp");
    WriteBytes(pluginBook_, ReadBytes(pluginBook_) + theirs);
    books.AddToAddressBook(0, "J", "jiro@x.jp");
    books.AddToAddressBook(0, "Ken", "ken@x.jp");
  }
  const std::string all =
      "Someone: <someone@x.jp>\r\nTaro: <taro@x.jp>\r\n" + theirs + "Ken: <ken@x.jp>\r\n";
  EXPECT_EQ(ReadBytes(pluginBook_), all);
  // The kept copy took Ken with the file's bytes: what it holds is the file.
  AddToAddressBook(0, "J", "jiro@x.jp");
  AddToAddressBook(0, "K", "ken@x.jp");
  AddToAddressBook(0, "T", "taro@x.jp");
  EXPECT_EQ(ReadBytes(pluginBook_), all);
}

// While another appender holds the turn, an append waits about a second
// and then writes nothing (no mail waits longer on a shared book); the
// sender is added by a later mail.
TEST_F(AddressBooks, NoTurnWritesNothing) {
  PluginSettings.book = 1;
  Place(pluginBook_, "Someone: <someone@x.jp>\r\n");
  struct Held {
    std::string book;
    double seconds = 0;
  } held{ReadBytes(pluginBook_)};
  auto inTurn = [](void* context, std::size_t* n_r) -> const char* {
    Held& h = *static_cast<Held*>(context);
    const auto start = std::chrono::steady_clock::now();
    AddToAddressBook(0, "Taro", "taro@x.jp");
    h.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    h.book = ReadBytes(PluginSettings.bookFile);
    *n_r = 0;
    return nullptr;
  };
  EXPECT_EQ(AppendInTurn(pluginBook_.c_str(), inTurn, &held), AppendEnd::kNothing);
  EXPECT_EQ(held.book, "Someone: <someone@x.jp>\r\n");
  EXPECT_GE(held.seconds, 0.9);
  EXPECT_LT(held.seconds, 10.0);
  AddToAddressBook(0, "Taro", "taro@x.jp");
  EXPECT_EQ(ReadBytes(pluginBook_), "Someone: <someone@x.jp>\r\nTaro: <taro@x.jp>\r\n");
}

TEST_F(AddressBooks, HostBookCheckLooksForTheBoundedAddress) {
  struct Row {
    const char* what;
    int check;
    const char* hostBook;
    bool added;
  } rows[] = {
      {"no host book, checked: nothing added", 1, kAbsent, false},
      {"no host book, not checked", 0, kAbsent, true},
      {"held bare, not checked", 0, "Taro: taro@x.jp\r\n", true},
      {"held bare", 1, "Taro: taro@x.jp\r\n", false},
      {"held in angle brackets", 1, "Taro: <taro@x.jp>\r\n", false},
      {"held between tabs", 1, "Taro:\ttaro@x.jp\tx\r\n", false},
      {"held in another case", 1, "Taro: TARO@X.jp\r\n", false},
      {"after a colon", 1, "Taro:taro@x.jp\r\n", true},
      {"at the start of a line", 1, "taro@x.jp\r\n", true},
      // The end of the book and a CR end an address, as in the lookup.
      {"on a last line without a line feed", 1, "Taro: taro@x.jp", false},
      {"in angle brackets on a last line without a line feed", 1, "Taro: <taro@x.jp>", false},
      {"before a lone CR", 1, "Taro: taro@x.jp\rX\r\n", false},
      {"a longer address on a last line without a line feed", 1, "Taro: taro@x.jpn", true},
      {"inside a longer domain", 1, "Taro: taro@x.jp.net\r\n", true},
      {"on a later line", 1, "A: a@x.jp\r\nTaro: taro@x.jp\r\n", false},
  };
  PluginSettings.book = 1;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::to_string(i) + ": " + r.what);
    Place(hostBook_, r.hostBook);
    Place(pluginBook_, kAbsent);
    AddToAddressBook(r.check, "Taro", "taro@x.jp");
    EXPECT_EQ(ReadBytes(pluginBook_),
              r.added ? "Taro: <taro@x.jp>\r\n" : "<missing>");
  }
}

// Both books are searched for the aliased address, and it is what is stored.
TEST_F(AddressBooks, StoresAndSearchesTheAliasedAddress) {
  struct Row {
    const char* what;
    const char* hostBook;
    const char* pluginBook;
    bool added;
  } rows[] = {
      {"stored aliased", "", kAbsent, true},
      {"plug-in book holds the alias", "", "T: <taro-yamada@new.jp>\r\n",
       false},
      {"plug-in book holds the mail's form only", "",
       "T: <taro-yamada@old.jp>\r\n", true},
      {"host book holds the alias", "T: taro-yamada@new.jp\r\n", kAbsent,
       false},
      // The host book is looked in as the lookup looks: as written, then
      // aliased.
      {"host book holds the mail's form only", "T: taro-yamada@old.jp\r\n",
       kAbsent, false},
      {"host book holds the mail's form on its last line, without a line end",
       "T: <taro-yamada@old.jp>", kAbsent, false},
      {"host book holds neither", "T: taro-yamada@other.jp\r\n", kAbsent, true},
  };
  PluginSettings.book = 1;
  PluginSettings.exp = 1;
  std::snprintf(PluginSettings.convert, kConvertSize, "old.jp,new.jp");
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::to_string(i) + ": " + r.what);
    Place(hostBook_, r.hostBook);
    Place(pluginBook_, r.pluginBook);
    const std::string before = r.pluginBook != kAbsent ? r.pluginBook : "";
    AddToAddressBook(1, "Taro Yamada", "taro-yamada@old.jp");
    EXPECT_EQ(ReadBytes(pluginBook_),
              r.added ? before +
                            "Taro Yamada: \"Taro.Yamada\" "
                            "<taro-yamada@new.jp>\r\n"
                      : (r.pluginBook != kAbsent ? before : "<missing>"));
  }
}

// An entry longer than any 4096-byte line is still written whole.
TEST_F(AddressBooks, LongEntriesAreWrittenWhole) {
  PluginSettings.book = 1;
  const std::string local(4000, 'a');
  const std::string address = local + "@x.jp";
  for (size_t nameLength : {size_t{0}, size_t{4095}, size_t{10000}}) {
    for (int exp : {0, 1}) {
      SCOPED_TRACE("name of " + std::to_string(nameLength) + " bytes, EXP " +
                   std::to_string(exp));
      PluginSettings.exp = exp;
      Place(pluginBook_, kAbsent);
      const std::string name(nameLength, 'N');
      AddToAddressBook(0, name.c_str(), address.c_str());
      const std::string quoted = "\"A" + std::string(local.size() - 1, 'a') + "\" ";
      EXPECT_TRUE(ReadBytes(pluginBook_) ==
                  name + ": " + (exp ? quoted : "") + "<" + address + ">\r\n");
    }
  }
}

// ---- The index against the scan ------------------------------------------

// Books made of random lines from a small stock (groups, group lines that
// only look like ones, entries with ASCII, double-byte and half-width
// names, addresses bare, in angle brackets, behind a phrase
// or followed by a comment, in varying letter case, lines that only look
// like entries, lines longer than the reader's buffer, a last line with or
// without its line feed), and addresses
// from the same stock: the index must give what the scan gives, byte for
// byte, for every setting of TREE and EXP and every incoming group state.
std::string RandomBook(std::mt19937& random) {
  const char* const locals[] = {"taro", "TARO", "hanako", "jiro", "t.yamada", "a b", ""};
  const char* const domains[] = {"x.jp", "X.JP", "nerolan.co.jp", "tokyo.nerolan.co.jp",
                                 "nerolan.jp", "y.x.jp"};
  auto pick = [&](auto& list) { return std::string(list[random() % std::size(list)]); };
  auto address = [&]() { return pick(locals) + "@" + pick(domains); };
  auto name = [&]() {
    switch (random() % 6) {
      case 0: return "Person " + std::to_string(random() % 10);
      case 1: return kYamada + std::to_string(random() % 3);
      case 2: return std::string(" \t") + kYamada;
      case 3: return kHalfWidth;
      case 4: return std::string("Sales Group");
      default: return std::string("Yamada, Taro");
    }
  };
  const char* const groups[] = {"Sales", "\x89\x63\x8b\xc6", "A,B"};
  const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
  std::string book;
  const int lines = static_cast<int>(random() % 40);
  for (int i = 0; i < lines; ++i) {
    std::string line;
    switch (random() % 16) {
      case 0: line = "Group " + pick(groups); break;
      case 1: line = "End group"; break;
      case 10: line = " \tGroup\t" + pick(groups); break;
      case 11: line = random() % 2 ? "End Group" : "End groups"; break;
      case 12: line = "End group: " + address(); break;
      // An address twice on a line, in a name, after a "<" in a comment.
      case 13: line = name() + ": " + address() + " <" + address() + ">"; break;
      case 14: line = name() + " " + address() + ": <" + address() + ">"; break;
      case 15: line = "see <" + address() + " or " + address(); break;
      case 2:  // now and then a line the reader takes in pieces
        line = random() % 8 ? "a comment"
                            : std::string(4000 + random() % 5000, 'n') + ": " + address();
        break;
      case 3: line = "Group: " + address(); break;  // a group start, by its word
      case 4: line = name() + ": \"Quoted\" <" + address() + ">"; break;
      case 5: line = name() + ": " + address() + " (work)"; break;
      case 6: line = name() + ":" + address(); break;
      default: line = name() + ": " + address(); break;
    }
    book += line + (i + 1 == lines && random() % 2 ? "" : pick(ends));
  }
  return book;
}

// The lines a book holds in memory, and those our line reader gives for
// the same bytes, each up to its first NUL (what a line's text shows).
std::vector<std::string> LinesOf(const BookFile& book) {
  std::vector<std::string> lines;
  for (LineAt at = book.First(); at != kNoLine; at = book.Next(at)) lines.push_back(book.Text(at));
  return lines;
}
std::vector<std::string> ReaderLines(const std::string& bytes) {
  MailPiece all;
  all.memory = bytes.data();
  all.length = bytes.size();
  LineReader reader(7);  // a small block: a CR LF split between two reads
  reader.OpenPieces(&all, 1);
  std::vector<std::string> lines;
  char line[kLineSize];
  while (reader.ReadLine(line, sizeof line) > 0) lines.push_back(line);
  return lines;
}

const char* const kLooked[] = {
    "taro@x.jp", "TARO@X.JP", "Taro@tokyo.nerolan.co.jp", "hanako@nerolan.co.jp",
    "jiro@a.tokyo.nerolan.co.jp", "t.yamada@y.x.jp", "nobody@x.jp", "taro",
    "", "@x.jp", "a b@x.jp", "taro@x.jp>", "taro@x.jp (work)", "hanako@nerolan.jp"};

// The scan and the index over `book` give the same return, name and group
// state for every address of kLooked, setting of TREE and EXP and
// incoming group state.
void ExpectIndexGivesTheScan(BookFile& book, int* compared) {
  for (int tree : {0, 1}) {
    for (int exp : {0, 1}) {
      PluginSettings.tree = tree;
      PluginSettings.exp = exp;
      for (int state : {0, 1, 7}) {
        for (const char* address : kLooked) {
          SCOPED_TRACE(std::string(address) + " TREE " + std::to_string(tree) + " EXP " +
                       std::to_string(exp) + " in group " + std::to_string(state));
          std::vector<char> a(4096, '\x7f'), b(4096, '\x7f');
          std::snprintf(a.data(), a.size(), "(before)");
          std::snprintf(b.data(), b.size(), "(before)");
          int groupA = state, groupB = state;
          const int ra = ScanBook(book, address, a.data(), &groupA);
          const int rb = LookUpBook(book, address, b.data(), &groupB);
          EXPECT_EQ(ra, rb);
          EXPECT_EQ(groupA, groupB);
          EXPECT_TRUE(a == b) << std::string(a.data()) << " | " << std::string(b.data());
          ++*compared;
        }
      }
    }
  }
}

// Each random book: its lines in memory are the reader's, and the index
// answers as the scan does; then bytes appended to it (random lines too,
// so a last line without a line end goes on in them) give the lines of
// the whole file, and the index, made again or taking the new entries,
// still answers as the scan does.
TEST_F(AddressBooks, IndexGivesWhatTheScanGives) {
  std::mt19937 random(23);
  int compared = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string text = RandomBook(random);
    SCOPED_TRACE("book " + std::to_string(round) + ":\n" + text);
    Place(hostBook_, text);
    BookFile book;
    ASSERT_TRUE(book.Load(hostBook_.c_str()));
    EXPECT_EQ(LinesOf(book), ReaderLines(text));
    EXPECT_EQ(book.Length(), text.size());
    ASSERT_NE(book.Index(), nullptr);
    ExpectIndexGivesTheScan(book, &compared);
    if (round % 2 == 0) continue;
    const std::string more = RandomBook(random);
    SCOPED_TRACE("appended:\n" + more);
    book.Append(more.data(), more.size());
    ASSERT_TRUE(book.Loaded());
    EXPECT_EQ(LinesOf(book), ReaderLines(text + more));
    EXPECT_EQ(book.EndsInLineEnd(), (text + more).empty() || (text + more).back() == '\n');
    ASSERT_NE(book.Index(), nullptr);
    ExpectIndexGivesTheScan(book, &compared);
  }
  EXPECT_EQ(compared, 450 * 2 * 2 * 3 * static_cast<int>(std::size(kLooked)));
}

// The check before an append, through the index and line by line, over
// the same random books (before and after bytes are appended to them):
// the same answer for every address of kLooked and for ones that only a
// part of a word holds, that begin with "<" or hold no "@".
TEST_F(AddressBooks, IndexedHostCheckGivesWhatTheScanGives) {
  std::vector<std::string> checked(std::begin(kLooked), std::end(kLooked));
  for (const char* more : {"aro@x.jp", "<taro@x.jp", "x.jp", "TARO@x.JP", "taro@x.jp\r",
                           "hanako@nerolan.co.jp.x"})
    checked.push_back(more);
  std::mt19937 random(41);
  int held = 0, compared = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = RandomBook(random);
    SCOPED_TRACE("book " + std::to_string(round) + ":\n" + text);
    Place(hostBook_, text);
    BookFile book;
    ASSERT_TRUE(book.Load(hostBook_.c_str()));
    for (int appended = 0; appended < 2; ++appended) {
      ASSERT_NE(book.Index(), nullptr);
      for (const std::string& address : checked) {
        SCOPED_TRACE("\"" + address + "\", appended " + std::to_string(appended));
        const bool scanned = ScanForAddress(book, address.c_str());
        EXPECT_EQ(HoldsAddress(book, address.c_str()), scanned);
        held += scanned ? 1 : 0;
        ++compared;
      }
      const std::string more = RandomBook(random);
      book.Append(more.data(), more.size());
      ASSERT_TRUE(book.Loaded());
    }
  }
  EXPECT_EQ(compared, 400 * 2 * static_cast<int>(checked.size()));
  EXPECT_GT(held, compared / 20);  // the books do hold the addresses, often
}

// The odd places of the check, each answered alike by the index and by
// the scan: the first occurrence on a line decides, wherever it stands.
TEST_F(AddressBooks, HostCheckOddPlaces) {
  struct Row {
    const char* what;
    const char* book;
    const char* address;
    bool held;
  } rows[] = {
      {"at the end of the book without a line end", "A: <a@x.jp>\r\nTaro: taro@x.jp",
       "taro@x.jp", true},
      {"a longer one at the end of the book", "Taro: taro@x.jpn", "taro@x.jp", false},
      {"before a lone CR", "Taro: taro@x.jp\rX\r\n", "taro@x.jp", true},
      {"at the line's second byte, after a \"<\"", "<taro@x.jp>\r\n", "taro@x.jp", true},
      {"at the line's second byte, after a blank", " taro@x.jp\r\n", "taro@x.jp", true},
      {"after a \"<\" without a \">\"", "Taro: <taro@x.jp\r\n", "taro@x.jp", true},
      {"after a \"<\" in a comment", "see <taro@x.jp or so\r\n", "taro@x.jp", true},
      {"on a group start line", "Group Sales taro@x.jp\r\nEnd group\r\n", "taro@x.jp", true},
      {"on a group end line", "Group Sales\r\nEnd group <taro@x.jp>\r\n", "taro@x.jp", true},
      {"on a group line with a colon", "Group: <taro@x.jp>\r\n", "taro@x.jp", true},
      {"twice, the first held", "A: <taro@x.jp> xtaro@x.jp\r\n", "taro@x.jp", true},
      {"twice, the first not held", "A: xtaro@x.jp <taro@x.jp>\r\n", "taro@x.jp", false},
      {"twice, the first inside a longer word", "Taro: taro@x.jp aro@x.jp\r\n", "aro@x.jp",
       false},
      {"twice, the first a word of its own", "Taro: aro@x.jp taro@x.jp\r\n", "aro@x.jp", true},
      {"in a name, in angle brackets", "Taro <taro@x.jp>: <t@x.jp>\r\n", "taro@x.jp", true},
      {"in a name before the colon", "Taro taro@x.jp: <t@x.jp>\r\n", "taro@x.jp", false},
      {"in a name at the line's start", "taro@x.jp Taro: <t@x.jp>\r\n", "taro@x.jp", false},
      {"in a name, the entry's own later", "Taro taro@x.jp: taro@x.jp\r\n", "taro@x.jp",
       false},
      {"in another case", "Taro: <TARO@X.JP>\r\n", "taro@x.jp", true},
      {"a byte that bounds in the address: the scan", "Taro: a b@x.jp\r\n", "a b@x.jp", true},
      {"no \"@\" in the address: the scan", "Taro: taro x.jp\r\n", "x.jp", true},
      {"a \"<\" first in the address: the scan", "Taro: <taro@x.jp>\r\n", "<taro@x.jp", true},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::to_string(i) + ": " + r.what);
    Place(hostBook_, r.book);
    BookFile book;
    ASSERT_TRUE(book.Load(hostBook_.c_str()));
    EXPECT_EQ(ScanForAddress(book, r.address), r.held);
    EXPECT_EQ(HoldsAddress(book, r.address), r.held);
  }
}

// Entries appended one at a time to a book whose index is made are found
// as a fresh read of the file finds them, also past the few hundred the
// index looks through one by one before it orders them with the others;
// the first of two equal entries still wins.
TEST_F(AddressBooks, AppendedEntriesAreFoundAsInTheFile) {
  std::string text = "Group Sales\r\nFirst: <dup@x.jp>\r\nEnd group\r\n";
  Place(hostBook_, text);
  BookFile book;
  ASSERT_TRUE(book.Load(hostBook_.c_str()));
  ASSERT_NE(book.Index(), nullptr);
  PluginSettings.tree = 1;
  for (int i = 0; i < 700; ++i) {
    const std::string line = (i % 50 == 0 ? std::string("Second: <dup@x.jp>")
                                          : "P" + std::to_string(i) + ": <p" +
                                                std::to_string(i) + "@x.jp> or w" +
                                                std::to_string(i) + "@x.jp") +
                             "\r\n";
    book.Append(line.data(), line.size());
    text += line;
    ASSERT_NE(book.Index(), nullptr);
    if (i % 97 != 0 && i != 699) continue;
    SCOPED_TRACE(i);
    WriteBytes(hostBook_, text);
    BookFile fresh;
    ASSERT_TRUE(fresh.Load(hostBook_.c_str()));
    for (const std::string& address : {std::string("dup@x.jp"), "p" + std::to_string(i) + "@x.jp",
                                      std::string("p1@x.jp"), std::string("none@x.jp")}) {
      std::vector<char> a(4096, '\x7f'), b(4096, '\x7f');
      int groupA = 0, groupB = 0;
      EXPECT_EQ(LookUpBook(book, address.c_str(), a.data(), &groupA),
                LookUpBook(fresh, address.c_str(), b.data(), &groupB));
      EXPECT_STREQ(a.data(), b.data());
      EXPECT_EQ(groupA, groupB);
    }
    // The check before an append finds the entries and the other words.
    for (const std::string& address : {"p" + std::to_string(i) + "@x.jp",
                                       "w" + std::to_string(i) + "@x.jp",
                                       "w" + std::to_string(i / 2) + "@x.jp",
                                       std::string("none@x.jp")}) {
      EXPECT_EQ(HoldsAddress(book, address.c_str()), ScanForAddress(fresh, address.c_str()));
      EXPECT_EQ(HoldsAddress(book, address.c_str()), address != "none@x.jp" && i % 50 != 0);
    }
  }
  char name[4096];
  int inGroup = 0;
  EXPECT_EQ(LookUpBook(book, "dup@x.jp", name, &inGroup), 1);
  EXPECT_STREQ(name, "Sales");
}

// ---- Books kept across mails ---------------------------------------------

// Gives the file a last-write time `seconds` later than it has.
void Later(const std::string& path, int seconds) {
  namespace fs = std::filesystem;
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
}

class KeptBooks : public AddressBooks {
 protected:
  // One mail's lookup of `address`, on books of its own.
  Found Mail(const std::string& address) {
    GlobalBooks books;
    std::vector<char> name(4096, '\x7f');
    std::snprintf(name.data(), name.size(), "(before)");
    int inGroup = 0;
    int result = books.FindInHostBook(address.c_str(), name.data(), &inGroup);
    return {result, std::string(name.data())};
  }
};

// An unchanged book costs one query of its times per mail and no open.
TEST_F(KeptBooks, UnchangedBookIsAskedOnceAndNotOpened) {
  Place(hostBook_, "Group Sales\r\nTaro: taro@x.jp\r\nEnd group\r\nJiro: jiro@x.jp\r\n");
  PluginSettings.tree = 1;
  testing_files::CountingFiles files;
  EXPECT_EQ(Mail("taro@x.jp").name, "Sales");
  EXPECT_EQ(files.OpensOf(hostBook_), 1);
  EXPECT_EQ(files.StampsOf(hostBook_), 1);
  for (int mail = 0; mail < 3; ++mail) {
    files.Clear();
    GlobalBooks books;
    char name[4096] = "";
    int inGroup = 0;
    EXPECT_EQ(books.FindInHostBook("taro@x.jp", name, &inGroup), 1);
    EXPECT_STREQ(name, "Sales");
    EXPECT_EQ(books.FindInHostBook("jiro@x.jp", name, &inGroup), 1);
    EXPECT_STREQ(name, "Jiro");
    EXPECT_EQ(inGroup, 0);
    EXPECT_EQ(files.OpensOf(hostBook_), 0);
    EXPECT_EQ(files.StampsOf(hostBook_), 1);
    EXPECT_EQ(files.identities[hostBook_], 0);  // its times alone, by path
  }
  EXPECT_EQ(TestHookKeptBooks().count, 1u);
}

// A book edited between two mails gives the second mail the new names.
TEST_F(KeptBooks, EditsBetweenMailsAreSeen) {
  const std::string first = "Taro: taro@x.jp\r\nJiro: jiro@x.jp\r\n";
  struct Row {
    const char* what;
    const char* after;  // kAbsent: the book is deleted
    int later;          // seconds the new book's write time is moved on
    int result;
    const char* name;   // for taro@x.jp
  } rows[] = {
      {"an entry added", "Taro: taro@x.jp\r\nJiro: jiro@x.jp\r\nKen: ken@x.jp\r\n", 0, 1, "Taro"},
      {"the entry removed", "Jiro: jiro@x.jp\r\n", 0, 0, "Jiro"},
      {"replaced by one of the same size a second later",
       "Tarp: taro@x.jp\r\nJiro: jiro@x.jp\r\n", 1, 1, "Tarp"},
      {"deleted", kAbsent, 0, 0, "(before)"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::to_string(i) + ": " + r.what);
    Place(hostBook_, first.c_str());
    ASSERT_EQ(Mail("taro@x.jp").name, "Taro");
    std::remove(hostBook_.c_str());
    if (r.after != kAbsent) {
      WriteBytes(hostBook_, r.after);
      if (r.later != 0) Later(hostBook_, r.later);
    }
    Found f = Mail("taro@x.jp");
    EXPECT_EQ(f.result, r.result);
    EXPECT_EQ(f.name, r.name);
  }
}

// A relative path is kept under its full path: another working folder is
// another book.
TEST_F(KeptBooks, RelativePathsAreKeptUnderTheWorkingFolder) {
  namespace fs = std::filesystem;
  const fs::path was = fs::current_path();
  const std::string other = NewFolder();
  WriteBytes(folder_ + "address", "Taro: taro@x.jp\r\n");
  WriteBytes(other + "address", "Tarp: taro@x.jp\r\n");
  TestHookKeptBooks(KeptBooksHook::kForget);
  SetPath(PluginSettings.addressBookPath, "address");
  fs::current_path(folder_);
  EXPECT_EQ(Mail("taro@x.jp").name, "Taro");
  fs::current_path(other);
  EXPECT_EQ(Mail("taro@x.jp").name, "Tarp");
  fs::current_path(folder_);
  EXPECT_EQ(Mail("taro@x.jp").name, "Taro");
  fs::current_path(was);
}

// What the plug-in appends to its own book is in the kept copy, and the
// copy stays kept: the next mail neither opens the book nor adds the
// sender again. What someone else appends is seen.
TEST_F(KeptBooks, OwnAppendsStayKeptOthersAreSeen) {
  PluginSettings.book = 1;
  Place(pluginBook_, "Someone: <someone@x.jp>\r\n");
  testing_files::CountingFiles files;
  { GlobalBooks books; books.AddToAddressBook(0, "Taro", "taro@x.jp"); }
  EXPECT_EQ(ReadBytes(pluginBook_), "Someone: <someone@x.jp>\r\nTaro: <taro@x.jp>\r\n");
  files.Clear();
  { GlobalBooks books; books.AddToAddressBook(0, "Taro", "taro@x.jp"); }
  EXPECT_EQ(files.OpensOf(pluginBook_), 0);
  EXPECT_EQ(files.StampsOf(pluginBook_), 1);
  EXPECT_EQ(ReadBytes(pluginBook_), "Someone: <someone@x.jp>\r\nTaro: <taro@x.jp>\r\n");
  // Another program adds Jiro; the next mail reads the book again.
  WriteBytes(pluginBook_, ReadBytes(pluginBook_) + "Jiro: <jiro@x.jp>\r\n");
  files.Clear();
  { GlobalBooks books; books.AddToAddressBook(0, "J", "jiro@x.jp"); }
  EXPECT_EQ(files.OpensOf(pluginBook_), 1);
  EXPECT_EQ(ReadBytes(pluginBook_),
            "Someone: <someone@x.jp>\r\nTaro: <taro@x.jp>\r\nJiro: <jiro@x.jp>\r\n");
}

// ---- What tells a kept book changed -----------------------------------------

// The services with the stamp of every file given as `stamp` (the real
// one until a test sets it) and, with `holdOpens`, every open refused as
// while another program holds the file: the lookups see only what the
// table gives them.
struct StampedFiles {
  StampedFiles() {
    saved = Files;
    Files.stampOf = [](const char* path, FileStamp* s) {
      if (!SystemFiles.stampOf(path, s)) return false;
      if (pinned) *s = stamp;
      return true;
    };
    Files.timesOf = [](const char* path, FileStamp* s) {
      if (!SystemFiles.timesOf(path, s)) return false;
      if (pinned) {
        *s = stamp;
        s->volume = s->index = 0;
      }
      return true;
    };
    Files.open = [](const char* path, const char* mode) -> std::FILE* {
      ++opens;
      return holdOpens ? nullptr : SystemFiles.open(path, mode);
    };
    pinned = holdOpens = false;
    opens = 0;
  }
  ~StampedFiles() { Files = saved; }
  FileServices saved;
  static inline bool pinned = false, holdOpens = false;
  static inline FileStamp stamp;
  static inline int opens = 0;
};

// Every part of the stamp is read: a book whose stamp differs in any one
// part only is read again, and the copy kept before is let go; with the
// same stamp the kept copy answers, even where the file has changed. Per
// mail the times are asked by path; the file's identity is asked as well
// on a file system that keeps no change time (FAT), where a file saved by
// rename may keep the size and both times of the one it replaced.
TEST_F(KeptBooks, AnyPartOfTheStampThatDiffersReadsTheBookAgain) {
  struct Row {
    const char* what;
    unsigned long long FileStamp::*part;
    unsigned long long changeTime;  // 0: none kept
  } rows[] = {
      {"another volume, no change times", &FileStamp::volume, 0},
      {"another file (saved by rename), no change times", &FileStamp::index, 0},
      {"another size", &FileStamp::size, 2000},
      {"another size, no change times", &FileStamp::size, 0},
      {"another last-write time", &FileStamp::writeTime, 2000},
      {"another change time (a write in place, its time set back)", &FileStamp::changeTime,
       2000},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + rows[i].what);
    Place(hostBook_, "Taro: taro@x.jp\r\n");
    StampedFiles files;
    files.pinned = true;
    files.stamp = FileStamp{7, 9, 17, 1000, rows[i].changeTime};
    EXPECT_EQ(Mail("taro@x.jp").name, "Taro");
    EXPECT_EQ(files.opens, 1);
    WriteBytes(hostBook_, "Tarp: taro@x.jp\r\n");
    EXPECT_EQ(Mail("taro@x.jp").name, "Taro");  // the stamp says: unchanged
    EXPECT_EQ(files.opens, 1);
    files.stamp.*rows[i].part += 1;
    EXPECT_EQ(Mail("taro@x.jp").name, "Tarp");
    EXPECT_EQ(files.opens, 2);
    EXPECT_EQ(TestHookKeptBooks().count, 1u);
  }
}

// A book whose file is larger than the bound is read for each mail, and
// not kept; one within it is kept.
TEST_F(KeptBooks, BookOverTheBoundIsReadPerMail) {
  Place(hostBook_, "Taro: taro@x.jp\r\n");
  StampedFiles files;
  files.pinned = true;
  for (unsigned long long size : {kKeptBooksBound + 1, kKeptBooksBound}) {
    SCOPED_TRACE(size);
    files.stamp = FileStamp{7, 9, size, 1000, 2000};
    files.opens = 0;
    for (int mail = 0; mail < 2; ++mail) EXPECT_EQ(Mail("taro@x.jp").name, "Taro");
    EXPECT_EQ(files.opens, size > kKeptBooksBound ? 2 : 1);
    EXPECT_EQ(TestHookKeptBooks().count, size > kKeptBooksBound ? 0u : 1u);
  }
}

// The edits that keep the size and the last-write time, on the file
// system's own stamps: the book saved by rename with its old time (as
// cp -p, rsync -t or an unpacked archive leave it), and written in place
// to the same size with its time set back.
TEST_F(KeptBooks, EditsThatKeepSizeAndTimeAreSeen) {
  namespace fs = std::filesystem;
  struct Row {
    const char* what;
    bool byRename;
  } rows[] = {{"saved by rename, its time kept", true},
              {"written in place, its time set back", false}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + rows[i].what);
    Place(hostBook_, "Taro: taro@x.jp\r\n");
    const fs::file_time_type was = fs::last_write_time(hostBook_);
    ASSERT_EQ(Mail("taro@x.jp").name, "Taro");
    // The change time is the system clock's: let it step.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (rows[i].byRename) {
      WriteBytes(hostBook_ + ".new", "Tarp: taro@x.jp\r\n");
      fs::last_write_time(hostBook_ + ".new", was);
      fs::rename(hostBook_ + ".new", hostBook_);
    } else {
      std::FILE* f = std::fopen(hostBook_.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      std::fputs("Tarp", f);
      std::fclose(f);
      fs::last_write_time(hostBook_, was);
    }
    ASSERT_EQ(fs::file_size(hostBook_), 17u);
    ASSERT_EQ(fs::last_write_time(hostBook_), was);
    EXPECT_EQ(Mail("taro@x.jp").name, "Tarp");
  }
}

// One file is read and kept once, whatever names it: two spellings of its
// path, a second name of it (a hard link), or both roles at once.
TEST_F(KeptBooks, OneFileIsKeptOnceWhateverNamesIt) {
  namespace fs = std::filesystem;
  Place(hostBook_, "Taro: <taro@x.jp>\r\n");
  fs::create_hard_link(hostBook_, folder_ + "linked");
  testing_files::CountingFiles files;
  for (const std::string& spelling :
       {hostBook_, folder_ + "./address", folder_ + "sub/../address", folder_ + "linked"}) {
    SCOPED_TRACE(spelling);
    if (spelling.find("sub/") != std::string::npos) fs::create_directories(folder_ + "sub");
    SetPath(PluginSettings.addressBookPath, spelling);
    EXPECT_EQ(Mail("taro@x.jp").name, "Taro");
  }
  EXPECT_EQ(files.OpensOf(hostBook_), 1);
  EXPECT_EQ(TestHookKeptBooks().count, 1u);

  // The same file as both books: its entries are both the host's and the
  // plug-in's, read once.
  SetPath(PluginSettings.addressBookPath, hostBook_);
  SetPath(PluginSettings.bookFile, folder_ + "./address");
  PluginSettings.book = 1;
  files.Clear();
  { GlobalBooks books; books.AddToAddressBook(1, "Taro", "taro@x.jp"); }
  { GlobalBooks books; books.AddToAddressBook(0, "Taro", "taro@x.jp"); }
  EXPECT_EQ(ReadBytes(hostBook_), "Taro: <taro@x.jp>\r\n");
  EXPECT_EQ(files.OpensOf(hostBook_) + files.OpensOf(folder_ + "./address"), 0);
  // The append opens the file to write; the kept copy takes the entry, so
  // the host's lookups find it without reading the file again.
  { GlobalBooks books; books.AddToAddressBook(1, "Jiro", "jiro@x.jp"); }
  EXPECT_EQ(ReadBytes(hostBook_), "Taro: <taro@x.jp>\r\nJiro: <jiro@x.jp>\r\n");
  files.Clear();
  EXPECT_EQ(Mail("jiro@x.jp").name, "Jiro");
  EXPECT_EQ(files.OpensOf(hostBook_), 0);
  EXPECT_EQ(TestHookKeptBooks().count, 1u);
}

// A kept book that has changed but cannot be opened now (held by another
// program for a moment) gives the names it was kept with, and the new ones
// once it can be read; a book that is gone gives none.
TEST_F(KeptBooks, BookHeldForAMomentKeepsItsNamesGoneGivesNone) {
  Place(hostBook_, "Taro: taro@x.jp\r\n");
  StampedFiles files;
  EXPECT_EQ(Mail("taro@x.jp").name, "Taro");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteBytes(hostBook_, "Tarp: taro@x.jp\r\n");
  files.holdOpens = true;
  EXPECT_EQ(Mail("taro@x.jp").name, "Taro");
  EXPECT_EQ(Mail("taro@x.jp").name, "Taro");
  EXPECT_EQ(files.opens, 3);  // each mail tries again
  files.holdOpens = false;
  EXPECT_EQ(Mail("taro@x.jp").name, "Tarp");
  std::remove(hostBook_.c_str());
  Found gone = Mail("taro@x.jp");
  EXPECT_EQ(gone.result, 0);
  EXPECT_EQ(gone.name, "(before)");
  EXPECT_EQ(TestHookKeptBooks().count, 0u);
  // Never kept and held: nothing to give.
  WriteBytes(hostBook_, "Taro: taro@x.jp\r\n");
  files.holdOpens = true;
  EXPECT_EQ(Mail("taro@x.jp").result, 0);
}

// ---- Names made from the local part --------------------------------------

TEST(NameFromLocalPart, CapitalsOrExpandedWords) {
  struct Row {
    std::string address;
    int expand;
    std::string name;
  } rows[] = {
      {"taro_yamada@x.jp", 0, "TARO_YAMADA"},
      {"taro_yamada@x.jp", 1, "Taro.Yamada"},
      {"t-yamada@x.jp", 1, "T.Yamada"},
      {"taro.yamada@x.jp", 1, "Taro.Yamada"},
      {"TARO.YAMADA@x.jp", 1, "Taro.Yamada"},
      // Two separators in a row: the second stays, the byte after it is
      // made small.
      {"taro__yamada@x.jp", 1, "Taro._yamada"},
      {"taro_-yamada@x.jp", 1, "Taro.-yamada"},
      {"a___b@x.jp", 1, "A._.B"},
      // The first byte always stays.
      {"_taro@x.jp", 1, "_taro"},
      {"-@x.jp", 1, "-"},
      {"taro2000@x.jp", 1, "Taro2000"},
      {"taro", 0, "TARO"},
      {"taro", 1, "Taro"},
      {"a@b@c", 1, "A"},
      {"@x.jp", 1, ""},
      {"", 1, ""},
      // Bytes of 0x80 and above never change case, whatever the locale.
      {"\xe9\xc0_\xe9@x.jp", 0, "\xe9\xc0_\xe9"},
      {"\xe9\xc0_\xe9@x.jp", 1, "\xe9\xc0.\xe9"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::to_string(i) + ": " + r.address + " expand " +
                 std::to_string(r.expand));
    std::vector<char> out(4096, '\x7f');
    NameFromLocalPart(r.address.c_str(), r.expand, out.data());
    EXPECT_EQ(std::string(out.data()), r.name);
  }
}

TEST(NameFromLocalPart, LongLocalPartIsCutToTheBuffer) {
  for (size_t length : {size_t{4095}, size_t{4096}, size_t{6000}}) {
    SCOPED_TRACE(length);
    const std::string address = std::string(length, 'a') + "@x.jp";
    std::vector<char> out(4096, '\x7f');  // exact size: no room past it
    NameFromLocalPart(address.c_str(), 0, out.data());
    EXPECT_EQ(out[4095], '\0');
    EXPECT_TRUE(std::string(out.data()) == std::string(4095, 'A'));
  }
}

}  // namespace
