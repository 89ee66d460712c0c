// The send window's option items and summary header through the real DLL.
// This test program is itself the host (Almail.exe with the 34 host
// functions), so it sees every header hand-over and registration.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/face_table.h"
#include "tests/cases/send_cases.h"
#include "tests/host/wintest.h"
#include "tools/almail/host.h"

using namespace wintest;

namespace {

using InitMenuFn = int(__stdcall*)(void*, HMENU, int);
using SendPostFn = int(__stdcall*)(void*, int);

// The tests use this value only as a key: the host stores and returns a header under it, and the
// test code never dereferences it.
void* const kWindow = reinterpret_cast<void*>(0x5150);
// The colon and blank belong to the constant, so a value such as "4\n" follows directly. As it is
// a char pointer, the rows wrap it in std::string wherever the text on its left is a plain
// literal.
const char* const kSummary = "X-Velmoran-Rariduzer-Plugin-Opt: ";

// The DLL is loaded once for the whole suite, while the host's state starts afresh before each
// test. State that should not leak between tests therefore belongs in the host, not in these
// statics.
class Send : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dll = LoadLibraryA((kBin + "vmrn.dll").c_str());
    ASSERT_NE(dll, nullptr);
    initMenu = reinterpret_cast<InitMenuFn>(GetProcAddress(dll, "APCSendInitMenu"));
    sendPost = reinterpret_cast<SendPostFn>(GetProcAddress(dll, "APCSendPost"));
    ASSERT_NE(initMenu, nullptr);
    ASSERT_NE(sendPost, nullptr);
  }
  // Clears headers, registrations and call counts. It runs once per test, so tests that loop over
  // rows call Reset again for each row.
  void SetUp() override { almail::Reset(); }

  // Builds the kind-302 items for the header and returns their commands.
  std::vector<int> Items(HMENU menu) {
    EXPECT_NE(initMenu(kWindow, menu, 302), 0);
    std::vector<int> commands;
    // Takes every registration since the last Reset, in order. After one menu these are urgent,
    // private and importance; a second menu without a Reset makes the list six long.
    for (const almail::Registration& r : almail::Registrations())
      commands.push_back(r.command);
    return commands;
  }

  static HMODULE dll;
  static InitMenuFn initMenu;
  static SendPostFn sendPost;
};
HMODULE Send::dll;
InitMenuFn Send::initMenu;
SendPostFn Send::sendPost;

// The index is the item number used throughout: 0 urgent, 1 private, 2 importance. Item i has the
// bit 1 << i.
const std::string kLabels[3] = {Sjis("優先度(高)"), Sjis("親展"), Sjis("重要度(高)")};

// The zeroed buffer makes a failed lookup return an empty string, which then fails the comparison
// with the label.
std::string Label(HMENU menu, int position) {
  char text[64] = {};
  GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
  return text;
}

TEST_F(Send, CheckedItemsFollowTheHeader) {
  struct Row {
    const char* header;
    bool checked[3];
  } rows[] = {
      {"From: a\r\nSubject: s\r\n", {false, false, false}},
      {"X-Priority: 1\r\n", {true, false, false}},
      {"X-MSMail-Priority: High\r\n", {true, false, false}},
      // A field counts only with a value that means the mark, in any case.
      {"SENSITIVITY: x\r\n", {false, false, false}},
      {"SENSITIVITY: PRIVATE\r\n", {false, true, false}},
      {"X-Priority: 3\r\nImportance: low\r\n", {false, false, false}},
      // ... and only by the item's own names: no name inside a value, none
      // that only ends in one.
      {"Subject: Importance: none\r\n", {false, false, false}},
      {"X-Sensitivity: Private\r\nList-Importance: High\r\n", {false, false, false}},
      {"Priority: urgent\r\nSensitivity: Private\r\nImportance: High\r\n",
       {true, true, true}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.header);
    almail::Reset();
    almail::SetHeader(kWindow, r.header);
    HMENU menu = CreatePopupMenu();
    std::vector<int> commands = Items(menu);
    ASSERT_EQ(GetMenuItemCount(menu), 4);
    EXPECT_TRUE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_SEPARATOR);
    ASSERT_EQ(commands.size(), 3u);
    const uint32_t values[] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Label(menu, i + 1), kLabels[i]);
      UINT state = GetMenuState(menu, i + 1, MF_BYPOSITION);
      EXPECT_EQ((state & MF_CHECKED) != 0, r.checked[i]) << i;
      EXPECT_EQ(GetMenuItemID(menu, i + 1), static_cast<UINT>(commands[i]));
      EXPECT_EQ(almail::Registrations()[i].value, values[i]);
    }
    DestroyMenu(menu);
  }
}

TEST_F(Send, AddOnlyItemsGoIntoTheFourthSubmenu) {
  almail::SetHeader(kWindow, "Priority: urgent\r\n");
  HMENU bar = CreateMenu();
  HMENU subs[4];
  // Each submenu starts with one entry, so a count of 1 shows it was left alone, and 5 in the
  // fourth is the old entry, a separator and three items.
  for (HMENU& s : subs) {
    s = CreatePopupMenu();
    AppendMenuA(s, MF_STRING, 1, "existing");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(s), "menu");
  }
  EXPECT_NE(initMenu(kWindow, bar, 301), 0);
  EXPECT_EQ(almail::Calls("APASendGetHeader"), 0);  // the header is not read
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetMenuItemCount(subs[i]), 1);
  ASSERT_EQ(GetMenuItemCount(subs[3]), 5);
  EXPECT_TRUE(GetMenuState(subs[3], 1, MF_BYPOSITION) & MF_SEPARATOR);
  // The add-only items carry the same bits 1, 2 and 4, with 0x1000000 set on top.
  const uint32_t values[] = {0x1000001, 0x1000002, 0x1000004};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Label(subs[3], i + 2), kLabels[i]);
    // The header does have a Priority field, yet nothing is checked, since this kind doesn't look
    // at it.
    EXPECT_FALSE(GetMenuState(subs[3], i + 2, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_EQ(almail::Registrations()[i].value, values[i]);
  }
  // Destroying the bar also destroys the submenus attached to it.
  DestroyMenu(bar);
}

TEST_F(Send, OtherKindsLeaveTheMenuAlone) {
  for (int kind : {0, 300, 303, 1000}) {
    SCOPED_TRACE(kind);
    HMENU menu = CreatePopupMenu();
    // An unhandled kind is returned as it came, so 0 gives 0. 300 and 303 are the neighbours of
    // the two handled kinds.
    EXPECT_EQ(initMenu(kWindow, menu, kind), kind);
    EXPECT_EQ(GetMenuItemCount(menu), 0);
    EXPECT_TRUE(almail::Registrations().empty());
    DestroyMenu(menu);
  }
}

TEST_F(Send, ItemsToggleTheirFields) {
  const std::string h = "From: a@b\r\nSubject: s\r\n";
  const std::string priority =
      "Priority: urgent\nX-Priority: 1\nX-MSMail-Priority: High\n";
  struct Row {
    const char* what;
    std::string header;
    int item;  // 0 urgent, 1 private, 2 importance
    std::string after;
  } rows[] = {
      {"private adds at the very end", h, 1, h + "Sensitivity: Private\n"},
      {"private again removes", h + "Sensitivity: Private\n", 1, h},
      {"priority adds three lines", h, 0, h + priority},
      {"priority again removes them", h + priority, 0, h},
      {"X-Priority alone is removed, nothing added", "X-Priority: 1\r\n" + h, 0, h},
      {"names and values in capitals count", "PRIORITY: URGENT\r\n" + h, 0, h},
      {"a value that does not mean the mark is replaced", "PRIORITY: low\r\n" + h, 0,
       h + priority},
      {"added before the empty line that ends the header", h + "\r\n", 1,
       h + "Sensitivity: Private\n\r\n"},
      {"importance only in a Subject: no field of it, so it is added",
       "Subject: Importance: x\r\n", 2, "Subject: Importance: x\r\nImportance: High\n"},
      {"importance adds", h, 2, h + "Importance: High\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    almail::Reset();
    almail::SetHeader(kWindow, r.header);
    HMENU menu = CreatePopupMenu();
    std::vector<int> commands = Items(menu);
    int before = almail::Calls("APASendSetHeader");
    ASSERT_TRUE(almail::Choose(commands[r.item], kWindow));
    EXPECT_EQ(almail::Header(kWindow), r.after);
    EXPECT_EQ(almail::Calls("APASendSetHeader"), before + 1);  // always handed back
    DestroyMenu(menu);
  }
}

// An add-only item leaves the fields that count for it; a field of its
// names that does not count makes way for the item's own.
TEST_F(Send, AddOnlyItemsNeverRemoveWhatCounts) {
  const std::string h = "Sensitivity: Private\r\nFrom: a\r\n";
  almail::SetHeader(kWindow, h);
  HMENU bar = CreateMenu();
  for (int i = 0; i < 4; ++i)
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), "m");
  initMenu(kWindow, bar, 301);
  ASSERT_EQ(almail::Registrations().size(), 3u);
  ASSERT_TRUE(almail::Choose(almail::Registrations()[1].command, kWindow));
  EXPECT_EQ(almail::Header(kWindow), h);  // unchanged, still handed back
  EXPECT_EQ(almail::Calls("APASendSetHeader"), 1);
  ASSERT_TRUE(almail::Choose(almail::Registrations()[2].command, kWindow));
  EXPECT_EQ(almail::Header(kWindow), h + "Importance: High\n");
  almail::SetHeader(kWindow, "X-Priority: 3\r\n" + h + "\r\n");
  ASSERT_TRUE(almail::Choose(almail::Registrations()[0].command, kWindow));
  EXPECT_EQ(almail::Header(kWindow),
            h + "Priority: urgent\nX-Priority: 1\nX-MSMail-Priority: High\n\r\n");
  DestroyMenu(bar);
}

// The index is the sum of the marks' bits: priority and sensitivity give 1 + 2 = 3. Returning
// std::string lets the rows join it with +.
std::string Face(unsigned marks) { return vmrn::kFaceTable[marks]; }

TEST_F(Send, SummaryHeaderAtSending) {
  struct Row {
    const char* what;
    std::string header, after;
  } rows[] = {
      {"no marks", "From: a\r\n", "From: a\r\n" + std::string(kSummary) + "No Option\n"},
      {"priority and sensitivity, no face", "Priority: Urgent\r\nSensitivity: private\r\n",
       "Priority: Urgent\r\nSensitivity: private\r\n" + Face(3) + kSummary + "X-Face:3\n"},
      {"values that do not mean the marks", "Priority: 3\r\nSensitivity: x\r\n",
       "Priority: 3\r\nSensitivity: x\r\n" + std::string(kSummary) + "No Option\n"},
      {"added before the empty line that ends the header", "Importance: High\r\n\r\n",
       "Importance: High\r\n" + Face(4) + kSummary + "X-Face:4\n\r\n"},
      {"existing face: bare digit", "X-Face: abc\r\nImportance: High\r\n",
       "X-Face: abc\r\nImportance: High\r\n" + std::string(kSummary) + "4\n"},
      {"X-MSMail-Priority sets urgent", "X-MSMail-Priority: High\r\n",
       "X-MSMail-Priority: High\r\n" + Face(1) + kSummary + "X-Face:1\n"},
      {"an old summary in the middle goes",
       "From: a\r\nX-Velmoran-Rariduzer-Plugin-Opt: X-Face:7\r\nTo: b\r\n",
       "From: a\r\nTo: b\r\n" + std::string(kSummary) + "No Option\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    almail::Reset();
    almail::SetHeader(kWindow, r.header);
    EXPECT_EQ(sendPost(kWindow, 0), 1);
    EXPECT_EQ(almail::Header(kWindow), r.after);
  }
}

// The first send adds the picture and writes "X-Face:4". The second finds that picture in the
// header, so it adds none and the summary becomes the bare "4".
TEST_F(Send, SecondSendReplacesTheSummaryAndAddsNoSecondPicture) {
  almail::SetHeader(kWindow, "Importance: High\r\n");
  sendPost(kWindow, 0);
  sendPost(kWindow, 0);
  EXPECT_EQ(almail::Header(kWindow),
            "Importance: High\r\n" + Face(4) + kSummary + "4\n");
}

// Each case as a user works it: the items chosen from a menu built for the
// header at that moment, the sends through APCSendPost, and the checks of a
// menu built for the header in the end.
TEST_F(Send, WhatTheUserChoseIsWhatIsSent) {
  for (const send_cases::Case& c : send_cases::Cases()) {
    SCOPED_TRACE(c.what);
    almail::Reset();
    almail::SetHeader(kWindow, c.header);
    // Each letter is one action: S sends, U chooses urgent, P private, and any other letter
    // importance.
    for (const char* step = c.steps; *step != '\0'; ++step) {
      if (*step == 'S') {
        EXPECT_EQ(sendPost(kWindow, 0), 1);
        continue;
      }
      // The host keeps the registrations; this menu's are the last three.
      HMENU menu = CreatePopupMenu();
      std::vector<int> commands = Items(menu);
      ASSERT_GE(commands.size(), 3u);
      const int item = *step == 'U' ? 0 : *step == 'P' ? 1 : 2;
      // With two menus built there are six commands, so item 1 is at 6 - 3 + 1 = 4, the private
      // item of the newer menu.
      ASSERT_TRUE(almail::Choose(commands[commands.size() - 3 + item], kWindow));
      DestroyMenu(menu);
    }
    EXPECT_EQ(almail::Header(kWindow), c.after);
    HMENU menu = CreatePopupMenu();
    // Called only to fill the menu from the final header; the commands are not needed.
    Items(menu);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ((GetMenuState(menu, i + 1, MF_BYPOSITION) & MF_CHECKED) != 0, c.checked[i])
          << i;
    DestroyMenu(menu);
  }
}

TEST_F(Send, NullHeaderFromTheHostChangesNothing) {
  // No header text for this window: the host hands out null.
  HMENU menu = CreatePopupMenu();
  std::vector<int> commands = Items(menu);
  ASSERT_EQ(GetMenuItemCount(menu), 4);
  for (int i = 1; i <= 3; ++i)
    EXPECT_FALSE(GetMenuState(menu, i, MF_BYPOSITION) & MF_CHECKED);
  // Choosing still succeeds, but with no text to edit nothing may be handed back, as the zero
  // count below checks.
  for (int c : commands) EXPECT_TRUE(almail::Choose(c, kWindow));
  EXPECT_EQ(sendPost(kWindow, 0), 1);
  EXPECT_EQ(almail::Calls("APASendSetHeader"), 0);
  DestroyMenu(menu);
}

TEST_F(Send, TheWholeSendRoad) {
  const std::string h = "From: taro@example.jp\r\nTo: hanako@example.jp\r\nSubject: s\r\n";
  almail::SetHeader(kWindow, h);
  HMENU menu = CreatePopupMenu();
  std::vector<int> commands = Items(menu);
  // Both commands come from one menu built before either choice. The second must work on the
  // header the first left behind, so the lines appear in the order chosen, and the marks add up to
  // 2 + 4 = 6.
  almail::Choose(commands[1], kWindow);  // private
  almail::Choose(commands[2], kWindow);  // importance
  sendPost(kWindow, 0);
  EXPECT_EQ(almail::Header(kWindow), h + "Sensitivity: Private\nImportance: High\n" +
                                         Face(6) + kSummary + "X-Face:6\n");
  DestroyMenu(menu);
}

}  // namespace
