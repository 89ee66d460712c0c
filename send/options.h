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

// A field name of an item, and the values that mean its mark (as
// ValueMeans reads them; unused places null).
struct OptionName {
  const char* name;
  const char* meanings[2];
};

// A field an item adds, "name value".
struct OptionField {
  const char* name;
  const char* value;
};

// One option item, all it is in one row: its menu label, its bit, the
// names whose fields count for it (and are removed with it), and the
// fields it adds, in the order they are added. `editTurn` is where its
// edits run when several bits are chosen at once (private, priority,
// importance), which is not the menu's order.
struct OptionItem {
  MarkBits flag;
  const char* label;  // Shift-JIS
  int editTurn;
  const OptionName* names;  // only fields of exactly these names count
  std::size_t nameCount;
  const OptionField* fields;
  std::size_t fieldCount;
};

constexpr int kOptionItemCount = 3;

// In menu order.
extern const OptionItem OptionItems[kOptionItemCount];

// Size of the buffers for the lines the edits add.
constexpr std::size_t kAddedSize = 1024;

inline constexpr char kSummaryName[] = "X-Velmoran-Rariduzer-Plugin-Opt:";

// A field counts for an item only by the item's own names ("Priority:",
// "X-Priority:" and "X-MSMail-Priority:" for urgent priority,
// "Sensitivity:" for private, "Importance:" for importance; the line that
// begins the field begins with the name, so "X-Sensitivity:" counts for
// nothing and a name inside a value is no field), and only with a value
// that means the mark, read as the received-mail marks read values
// (ValueMeans): "urgent"; "1" or "2"; "High"; "Private"; "High". The fields
// the items add all count. The menu's checks, the marks at sending and the
// removals all go by that rule.

// The marks of the items that `header`'s fields count for (the menu's
// checks, and the marks at sending); 0 for a null header.
MarkBits HeaderMarks(const char* header);

// A chosen option item, `flags` as registered: for each option bit, in the
// order private, priority, importance, an item that counts (checked) loses
// every field of its names from `header` (in place), unless kAddOnlyBit is
// set; one that does not count first loses every field of its names (none
// of which counted) and then has its lines ("Name: value\n") written to
// added[size]. *place_r is where the added text goes in the edited header:
// before its trailing empty lines (TrailingEmptyLines), so that it stays in
// the header, or at its end when it has none; the added text begins with a line feed when the
// header's text before that place does not end in a CR or LF. Returns the
// length of the added text (NUL-terminated).
std::size_t EditHeaderForOption(char* header, uint32_t flags, char* added,
                                std::size_t size, std::size_t* place_r);

// At sending: every earlier summary field leaves `header` (in place), and
// so does every picture that is the plug-in's own for other marks than the
// header now has; the picture for the header's marks (unless it has an
// X-Face field) and the summary line are written to added[size], to go at
// *place_r as for EditHeaderForOption. Returns the added length.
std::size_t EditHeaderForSending(char* header, char* added, std::size_t size,
                                 std::size_t* place_r);

// What the host gets back: a copy of the host's `header` (only read) with
// the edits of EditHeaderForOption (`flags`) or EditHeaderForSending made
// in the copy and the added text at its place, in a block for the host. Null
// when the block cannot be had: nothing is to be handed over, and the
// host's text is as it was.
HostText HeaderForOption(const char* header, uint32_t flags);
HostText HeaderForSending(const char* header);

}  // namespace vmrn
