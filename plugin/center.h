// Where a dialog goes over its owner window.
#pragma once

namespace vmrn {

struct ScreenRect {
  int left, top, right, bottom;
};

struct ScreenPoint {
  int x, y;
};

// x = (owner width - dialog width) / 2 + owner left + 4, brought down to a
// multiple of 8 (its three low bits cleared, two's complement); y = (owner
// height - dialog height) / 2 + owner top; both divisions truncate toward
// zero. With `floorOne`, an x or y below 1 becomes 1.
ScreenPoint CenterPosition(const ScreenRect& dialog, const ScreenRect& owner,
                           bool floorOne);

}  // namespace vmrn
