// The send window's three option items (urgent priority, private, high
// importance) and the option summary header added at sending. These are the
// header edits themselves, on the host's header text; the menus and the
// hand-over to the host are in plugin/send_window.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mail/marks.h"
#include "platform/host_text.h"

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

// A field name counts only where it names a field (FindFieldNamed): in the
// field-name part of a line that begins a field, never inside a value. The
// menu's checks, the marks and the removals all go by that rule.

// The marks of the items whose fields `header` holds (the menu's checks).
MarkBits HeaderMarks(const char* header);

// A chosen option item, `flags` as registered: for each option bit, in the
// order private, priority, importance, every field that names it leaves
// `header` (in place) when it holds one, unless kAddOnlyBit is set, and
// otherwise their lines ("Name: value\n") are written to added[size].
// Added text begins with a line feed when the header's text does not end in
// a CR or LF. Returns the length of the added text (NUL-terminated).
std::size_t EditHeaderForOption(char* header, uint32_t flags, char* added,
                                std::size_t size);

// At sending: every earlier summary field leaves `header` (in place), and
// so does every picture that is the plug-in's own for other marks than the
// header now has; the picture for the header's marks (unless it has an
// X-Face field) and the summary line are written to added[size], after a
// line feed when the header does not end in a CR or LF. Returns the added
// length.
std::size_t EditHeaderForSending(char* header, char* added, std::size_t size);

// What the host gets back: a copy of the host's `header` (only read) with
// the edits of EditHeaderForOption (`flags`) or EditHeaderForSending made
// in the copy and the added text behind it, in a block for the host. Null
// when the block cannot be had: nothing is to be handed over, and the
// host's text is as it was.
HostText HeaderForOption(const char* header, uint32_t flags);
HostText HeaderForSending(const char* header);

}  // namespace vmrn
