/*
 * Finds a dialog's top left corner by integer arithmetic alone, without touching a window.
 */
#include "plugin/center.h"

namespace vmrn {

ScreenPoint CenterPosition(const ScreenRect& dialog, const ScreenRect& owner,
                           bool floorOne) {
  int w = dialog.right - dialog.left, h = dialog.bottom - dialog.top;
  int pw = owner.right - owner.left, ph = owner.bottom - owner.top;
  int x = (pw - w) / 2 + owner.left + 4;
  // With the 4 added above, this rounds to the nearest multiple: 250 gives 248, 252 gives 256.
  x &= ~7;
  int y = (ph - h) / 2 + owner.top;
  if (floorOne) {
    if (x < 1) x = 1;
    if (y < 1) y = 1;
  }
  return {x, y};
}

}  // namespace vmrn
