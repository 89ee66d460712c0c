// Where the dialogs go over their owner window.
#include <gtest/gtest.h>

#include "plugin/center.h"

using namespace vmrn;

namespace {

TEST(CenterPosition, Arithmetic) {
  struct Row {
    ScreenRect dialog, owner;
    bool floorOne;
    ScreenPoint want;
  } rows[] = {
      // 1000 wide at 0, dialog 300: 350 + 4 = 354, then 352.
      {{0, 0, 300, 200}, {0, 0, 1000, 600}, false, {352, 200}},
      {{0, 0, 300, 200}, {0, 0, 1000, 600}, true, {352, 200}},
      // Odd sizes: the divisions truncate toward zero.
      // (1000 - 301) / 2 = 349, + 10 + 4 = 363, then 360.
      {{0, 0, 301, 201}, {10, 20, 1010, 621}, false, {360, 220}},
      // A dialog wider than its owner: negative halves truncate toward zero.
      {{0, 0, 300, 300}, {0, 0, 101, 101}, false, {-96, -99}},
      // Near the left and top edges: zero and negative for the setup
      // dialog, raised to 1 for the version dialog.
      {{0, 0, 400, 300}, {-300, -250, 100, 50}, false, {-296, -250}},
      {{0, 0, 400, 300}, {-300, -250, 100, 50}, true, {1, 1}},
      // 0 - 104 + 4 = -100, then -104; y exactly 0.
      {{0, 0, 200, 100}, {-104, 0, 96, 100}, false, {-104, 0}},
      {{0, 0, 200, 100}, {-104, 0, 96, 100}, true, {1, 1}},
      // Clearing the three low bits of a negative value rounds it down.
      {{0, 0, 20, 10}, {-13, 5, -3, 15}, false, {-16, 5}},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    ScreenPoint p = CenterPosition(rows[i].dialog, rows[i].owner, rows[i].floorOne);
    EXPECT_EQ(p.x, rows[i].want.x);
    EXPECT_EQ(p.y, rows[i].want.y);
  }
}

}  // namespace
