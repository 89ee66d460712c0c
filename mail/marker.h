// The marker header "X-Velmoran-Rariduzer-Plugin:", whose value lists the
// tags of the filters that changed a mail, in the order they did.
#pragma once

#include <cstddef>

namespace vmrn {

class FilterPass;

inline constexpr char kMarkerName[] = "X-Velmoran-Rariduzer-Plugin:";

// True when the line begins with the marker's name, letter case ignored.
bool IsMarkerLine(const char* line);

// Writes a new marker line with one tag: the name, " ", the tag, LF.
void WriteNewMarker(FilterPass& pass, const char* tag);

// Writes an existing marker line (changed in place) extended by one tag:
// its trailing blanks and line end cut, then " / ", the tag and LF. The
// extension goes straight to the output, so a line near the buffer's size
// still gains its whole tag.
void WriteExtendedMarker(FilterPass& pass, char* line, const char* tag);

}  // namespace vmrn
