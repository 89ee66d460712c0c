// The send window's three option items (urgent priority, private, high
// importance) and the option summary header added at sending. These are the
// header edits themselves, on the host's header text; the menus and the
// hand-over to the host are in send_window.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/marks.h"

namespace vmrn {

// Registered with an item that only ever adds its fields (menu kind 301).
constexpr uint32_t kAddOnlyBit = 0x1000000;

struct OptionItem {
  MarkBits flag;
  const char* label;      // Shift-JIS
  const char* checkName;  // the item is checked when the header holds it
};

// In menu order.
extern const OptionItem OptionItems[3];

// Size of the buffers for the lines the edits add.
constexpr std::size_t kAddedSize = 1024;

inline constexpr char kSummaryName[] = "X-Velmoran-Rariduzer-Plugin-Opt:";

// A chosen option item, `flags` as registered: for each option bit, in the
// order private, priority, importance, the fields are removed from `header`
// (in place) when it holds them, unless kAddOnlyBit is set, and otherwise
// their lines ("Name: value\n") are written to added[size]. Returns the
// length of the added text (NUL-terminated).
std::size_t EditHeaderForOption(char* header, uint32_t flags, char* added,
                                std::size_t size);

// At sending: an earlier summary field leaves `header` (in place); the
// picture for the header's marks (unless it has an X-Face field) and the
// summary line are written to added[size]. Returns the added length.
std::size_t EditHeaderForSending(char* header, char* added, std::size_t size);

}  // namespace vmrn
