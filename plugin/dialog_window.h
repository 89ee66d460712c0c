// What the plug-in's dialogs share: the module their templates are in, and
// placing a dialog over its owner.
#pragma once

#include <windows.h>

namespace vmrn {

// This library's module, which holds the dialog templates: set by the entry
// routine on process attach (plugin/entry.cpp), before any export runs.
extern HINSTANCE PluginInstance;

// Moves `dialog` over its owner (or parent) by CenterPosition and shows it;
// with `floorOne` x and y stay at 1 or more. Nothing without an owner.
void CenterOnParent(HWND dialog, bool floorOne);

}  // namespace vmrn
