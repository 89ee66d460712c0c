/*
 * Tests for marker lines and writes them piecewise into the pass's output.
 */
#include "mail/marker.h"

#include <cstring>

#include "mail/filter_pass.h"
#include "text/ascii.h"
#include "text/header_text.h"

namespace vmrn {

bool IsMarkerLine(const char* line) {
  return StartsNoCase(line, kMarkerName);
}

void WriteNewMarker(FilterPass& pass, const char* tag) {
  pass.Write(kMarkerName);
  pass.Write(" ");
  pass.Write(tag);
  pass.Write("\n");
}

void WriteExtendedMarker(FilterPass& pass, char* line, const char* tag) {
  // The old line end goes first, or the tag would land on a line of its own.
  TrimTrailingWhitespace(line);
  pass.Write(line);
  pass.Write(" / ");
  pass.Write(tag);
  pass.Write("\n");
}

}  // namespace vmrn
