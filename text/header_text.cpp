#include "text/header_text.h"

#include "text/ascii.h"

#include <cstring>

namespace vmrn {

namespace {

bool IsTrailingWhitespace(char c) { return IsBlank(c) || IsLineEnd(c); }

// Returns the position right after the line end that starts at `p` (a CR or
// LF): one byte, or two when the next byte is a line-end byte too.
char* AfterLineEnd(char* p) { return IsLineEnd(p[1]) ? p + 2 : p + 1; }

// Returns the position right after the one line end that starts at `p` (a
// CR or LF): CR LF, or the one byte. What follows (an empty line) is a line
// of its own.
char* AfterOneLineEnd(char* p) { return p[0] == '\r' && p[1] == '\n' ? p + 2 : p + 1; }

// True when `name` names the field whose first line starts at `line`: it
// ends at the line's first colon.
bool NamesField(const char* line, const char* name) {
  const std::size_t n = std::strlen(name);
  const char* colon = line;
  while (*colon != '\0' && *colon != ':' && !IsLineEnd(*colon)) ++colon;
  if (*colon != ':' || n == 0 || static_cast<std::size_t>(colon + 1 - line) < n)
    return false;
  const char* start = colon + 1 - n;
  for (std::size_t i = 0; i < n; ++i)
    if (FoldAscii(start[i]) != FoldAscii(name[i])) return false;
  return true;
}

}  // namespace

char* EndOfField(char* field) {
  char* p = field;
  for (;;) {
    while (*p != '\0' && !IsLineEnd(*p)) ++p;
    if (*p == '\0') return p;
    p = AfterOneLineEnd(p);
    if (!IsBlank(*p)) return p;  // the terminator or the next line
  }
}

namespace {

// True when `name` is the name of the field whose first line starts at
// `line`: the line begins with it. A name that holds a line end is the name
// of no field.
bool IsNameOf(const char* line, const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c)
    if (IsLineEnd(*c)) return false;
  return StartsNoCase(line, name);
}

// Returns the first line of `text` that begins a field (not with a blank)
// for which `test` holds with `name`, or null.
char* FindField(char* text, const char* name,
                bool (*test)(const char* line, const char* name)) {
  if (text == nullptr || name == nullptr) return nullptr;
  for (char* line = text; *line != '\0';) {
    if (!IsBlank(*line) && test(line, name)) return line;
    char* end = line;
    while (*end != '\0' && !IsLineEnd(*end)) ++end;
    if (*end == '\0') return nullptr;
    line = AfterLineEnd(end);
  }
  return nullptr;
}

// Removes every field FindField finds with `test`, in place.
void RemoveFields(char* header, const char* name,
                  bool (*test)(const char* line, const char* name)) {
  for (char* field = FindField(header, name, test); field != nullptr;
       field = FindField(field, name, test)) {
    char* rest = EndOfField(field);
    std::memmove(field, rest, std::strlen(rest) + 1);
  }
}

}  // namespace

char* FindFieldNamed(char* text, const char* name) {
  return FindField(text, name, NamesField);
}

void RemoveFieldsNamed(char* header, const char* name) {
  RemoveFields(header, name, NamesField);
}

char* FindFieldOfName(char* text, const char* name) {
  return FindField(text, name, IsNameOf);
}

void RemoveFieldsOfName(char* header, const char* name) {
  RemoveFields(header, name, IsNameOf);
}

char* SkipBlanks(char* text) {
  while (IsBlank(*text)) ++text;
  return text;
}

char* SkipToBlank(char* text) {
  while (*text != '\0' && !IsBlank(*text)) ++text;
  return text;
}

void TrimTrailingWhitespace(char* text) {
  char* run = nullptr;  // first byte of the current whitespace run
  char* p = text;
  for (; *p != '\0'; ++p) {
    if (!IsTrailingWhitespace(*p)) {
      run = nullptr;
    } else if (run == nullptr) {
      run = p;
    }
  }
  if (run != nullptr) *run = '\0';
}

char* AddressAfterAngle(char* text) {
  char* start = SkipBlanks(text);
  char* open = std::strchr(start, '<');
  if (open != nullptr && std::strchr(start, '>') != nullptr) return open + 1;
  return start;
}

// A plain scan that folds as it compares, with the same answer as searching a
// folded copy of the pattern in a folded copy of the text: folding keeps every
// length and never yields a NUL, so positions in the copy are positions here.
char* FindNoCase(char* text, const char* pattern) {
  if (*pattern == '\0') return text;
  const unsigned char first = FoldAscii(pattern[0]);
  for (char* t = text; *t != '\0'; ++t) {
    if (FoldAscii(*t) != first) continue;
    std::size_t i = 1;
    while (pattern[i] != '\0' && FoldAscii(t[i]) == FoldAscii(pattern[i])) ++i;
    if (pattern[i] == '\0') return t;
    // The text ran out before the pattern did: no later start can fit.
    if (t[i] == '\0') return nullptr;
  }
  return nullptr;
}

char* TrailingEmptyLines(char* header) {
  char* end = header + std::strlen(header);
  char* run = end;  // where the run of line ends at the end begins
  while (run != header && IsLineEnd(run[-1])) --run;
  if (run == end || run == header) return run;  // none; no field at all
  // The last field's own line end: CR LF, or one CR or LF.
  return run[0] == '\r' && run[1] == '\n' ? run + 2 : run + 1;
}

}  // namespace vmrn
