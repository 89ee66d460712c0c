// The X-Face pictures of the marks: one ready-made header field for each
// non-empty set of marks, written into a header unchanged.
#pragma once

namespace vmrn {

// Indexed by MarkBits 1 to 7 (1 urgent priority, 2 private, 4 high
// importance); entry 0 is null and never looked up. Each entry is one
// complete folded header field: "X-Face: " and 71 code characters on the
// first line, then lines of one space and up to 78 code characters, every
// line (the last one too) ending in one line feed, no empty line. The
// entries are static data for the whole run; callers only read them.
// Made by tools/make_face_table.py from the pictures in tools/faces/.
extern const char* const kFaceTable[8];

}  // namespace vmrn
