// What the plug-in's dialogs share: placing a dialog over its owner.
#pragma once

#include <windows.h>

namespace vmrn {

// Moves `dialog` over its owner (or parent) by CenterPosition and shows it;
// with `floorOne` x and y stay at 1 or more. Nothing without an owner.
void CenterOnParent(HWND dialog, bool floorOne);

}  // namespace vmrn
