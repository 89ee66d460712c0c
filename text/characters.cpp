/*
 * Splits header text into characters, one per call. The caller advances by the returned length,
 * while the walk remembers only whether it is inside an ISO-2022-JP run.
 */
#include "text/characters.h"

#include "text/header_text.h"

namespace vmrn {

namespace {

constexpr char kEsc = '\x1b';

bool StartsJis(const char* p) {
  // Each byte is read only after the one before it matched, so the test stops at the terminator.
  return p[0] == kEsc && p[1] == '$' && (p[2] == 'B' || p[2] == '@');
}

bool EndsJis(const char* p) {
  return p[0] == kEsc && p[1] == '(' && (p[2] == 'B' || p[2] == 'J');
}

}  // namespace

TextChar CharWalk::Next(const char* p) {
  const unsigned char c = static_cast<unsigned char>(*p);
  if (inJis_) {
    if (EndsJis(p)) {
      inJis_ = false;
      return {3, CharKind::kJis};
    }
    // A repeated start escape is taken whole and the run goes on.
    if (c != '\r' && c != '\n') return {StartsJis(p) ? 3u : 1u, CharKind::kJis};
    inJis_ = false;
    return {1, CharKind::kSingle};
  }
  if (StartsJis(p)) {
    inJis_ = true;
    return {3, CharKind::kJis};
  }
  if (IsSjisLead(c)) {
    if (IsSjisTrail(static_cast<unsigned char>(p[1])))
      return {2, CharKind::kDoubleByte};
    return {1, CharKind::kLoneLead};
  }
  return {1, CharKind::kSingle};
}

}  // namespace vmrn
