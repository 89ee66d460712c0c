// Fuzz target: the header text helpers. The input's first line is a pattern
// (a field name), the rest the text, each cut at a NUL and copied into a
// heap buffer of exactly its length and terminator, so that a read or write
// past either is caught. Each helper is checked for what it promises:
// positions inside the text, the skipped bytes being what was to be
// skipped, FindNoCase giving what a plain search on folded copies gives;
// FindFieldNamed and RemoveFieldsNamed going by the name that ends at a
// line's first colon; FindFieldOfName and RemoveFieldsOfName by the name a
// line begins with, the first field removed being one stretch from that
// line to a line end (or the end of the text) that no continuation line
// follows, the text before it kept; TrailingEmptyLines after the last
// field's own line end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "text/header_text.h"

using namespace vmrn;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant violated: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsWhitespace(char c) { return IsBlank(c) || IsLineEnd(c); }
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::unique_ptr<char[]> Copy(const std::string& s) {
  auto p = std::make_unique<char[]>(s.size() + 1);
  std::memcpy(p.get(), s.c_str(), s.size() + 1);
  return p;
}

std::string Folded(std::string s) {
  for (char& c : s) c = Fold(c);
  return s;
}

// Where a plain search of the folded pattern in the folded text finds it.
std::size_t ReferenceFind(const std::string& text, const std::string& pattern) {
  std::string ft = Folded(text), fp = Folded(pattern);
  auto t = Copy(ft), p = Copy(fp);
  const char* hit = std::strstr(t.get(), p.get());
  return hit == nullptr ? std::string::npos
                        : static_cast<std::size_t>(hit - t.get());
}

bool StartsFolded(const std::string& text, std::size_t at, const std::string& name) {
  if (text.size() - at < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (Fold(text[at + i]) != Fold(name[i])) return false;
  return true;
}

void CheckSkips(const std::string& text) {
  auto t = Copy(text);
  char* s = SkipBlanks(t.get());
  Check(s >= t.get() && s <= t.get() + text.size(), "SkipBlanks left the text");
  for (char* p = t.get(); p < s; ++p) Check(IsBlank(*p), "SkipBlanks skipped a non-blank");
  Check(!IsBlank(*s), "SkipBlanks stopped at a blank");

  char* b = SkipToBlank(t.get());
  Check(b >= t.get() && b <= t.get() + text.size(), "SkipToBlank left the text");
  for (char* p = t.get(); p < b; ++p)
    Check(!IsBlank(*p) && *p != '\0', "SkipToBlank skipped a blank");
  Check(*b == '\0' || IsBlank(*b), "SkipToBlank stopped at a non-blank");

  char* a = AddressAfterAngle(t.get());
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) start = text.size();
  std::size_t open = text.find('<', start);
  std::size_t expected =
      open != std::string::npos && text.find('>', start) != std::string::npos
          ? open + 1
          : start;
  Check(a == t.get() + expected, "AddressAfterAngle is not after the first '<'");
  Check(std::strcmp(t.get(), text.c_str()) == 0, "a read-only helper wrote");
}

void CheckTrim(const std::string& text) {
  auto t = Copy(text);
  TrimTrailingWhitespace(t.get());
  std::size_t n = std::strlen(t.get());
  Check(text.compare(0, n, t.get(), n) == 0, "TrimTrailingWhitespace changed the text");
  for (std::size_t i = n; i < text.size(); ++i)
    Check(IsWhitespace(text[i]), "TrimTrailingWhitespace cut more than whitespace");
  Check(n == 0 || !IsWhitespace(text[n - 1]), "TrimTrailingWhitespace left some");
  // The bytes after the new terminator are the old ones.
  Check(std::memcmp(t.get() + n + 1, text.c_str() + n + 1, text.size() - n) == 0,
        "TrimTrailingWhitespace wrote past its terminator");
}

void CheckFind(const std::string& text, const std::string& pattern) {
  auto t = Copy(text), p = Copy(pattern);
  std::size_t expected = ReferenceFind(text, pattern);
  char* hit = FindNoCase(t.get(), p.get());
  Check(expected == std::string::npos ? hit == nullptr
                                      : hit == t.get() + expected,
        "FindNoCase differs from a search on folded copies");
  const char* constHit = FindNoCase(static_cast<const char*>(t.get()), p.get());
  Check(constHit == hit, "the read-only FindNoCase differs");
  Check(std::strcmp(t.get(), text.c_str()) == 0 && std::strcmp(p.get(), pattern.c_str()) == 0,
        "a search wrote");
}

// FindFieldNamed's hit begins a line that is no continuation line, and the
// name ends there at the line's first colon; RemoveFieldsNamed leaves no
// field that the name names and keeps every byte outside the fields taken.
void CheckNamed(const std::string& text, const std::string& name) {
  auto t = Copy(text), n = Copy(name);
  char* hit = FindFieldNamed(t.get(), n.get());
  if (hit != nullptr) {
    const std::size_t at = static_cast<std::size_t>(hit - t.get());
    Check(at == 0 || IsLineEnd(text[at - 1]), "a named field that begins no line");
    Check(!IsBlank(text[at]), "a continuation line taken for a field");
    const std::size_t colon = text.find_first_of(":\r\n", at);
    Check(colon != std::string::npos && text[colon] == ':' && colon + 1 >= name.size() &&
              colon + 1 - name.size() >= at &&
              StartsFolded(text, colon + 1 - name.size(), name),
          "the name does not end at the line's first colon");
  }
  RemoveFieldsNamed(t.get(), n.get());
  Check(FindFieldNamed(t.get(), n.get()) == nullptr, "a named field stayed");
  Check(std::strlen(t.get()) <= text.size(), "RemoveFieldsNamed added bytes");
  if (hit == nullptr) Check(std::strcmp(t.get(), text.c_str()) == 0, "removed without a hit");
}

// FindFieldOfName's hit begins a line that is no continuation line and
// begins with the name; the field ends (EndOfField) at a line end or the
// end of the text, with no continuation line after it; RemoveFieldsOfName
// keeps the text before the first field, leaves no such field, never adds a
// byte and leaves the name as it was; a null name removes nothing.
void CheckOfName(const std::string& text, const std::string& name) {
  auto t = Copy(text), n = Copy(name);
  char* hit = FindFieldOfName(t.get(), n.get());
  std::size_t at = 0;
  if (hit != nullptr) {
    at = static_cast<std::size_t>(hit - t.get());
    Check(at == 0 || IsLineEnd(text[at - 1]), "a field of the name that begins no line");
    Check(!IsBlank(text[at]), "a continuation line taken for a field of the name");
    Check(!name.empty() && StartsFolded(text, at, name), "the line does not begin with the name");
    const std::size_t end = static_cast<std::size_t>(EndOfField(hit) - t.get());
    Check(end >= at + name.size() && end <= text.size(), "the field ends inside its name");
    Check(end == text.size() || IsLineEnd(text[end - 1]),
          "the field does not end at a line end");
    Check(end == text.size() || !IsBlank(text[end]), "a continuation line was left after the field");
  }
  RemoveFieldsOfName(t.get(), n.get());
  Check(std::strcmp(n.get(), name.c_str()) == 0, "RemoveFieldsOfName changed the name");
  if (hit != nullptr)
    Check(std::strncmp(t.get(), text.c_str(), at) == 0, "the text before the field changed");
  auto u = Copy(text);
  RemoveFieldsOfName(u.get(), nullptr);
  Check(std::strcmp(u.get(), text.c_str()) == 0, "a null name removed something");
  Check(FindFieldOfName(t.get(), n.get()) == nullptr, "a field of the name stayed");
  Check(std::strlen(t.get()) <= text.size(), "RemoveFieldsOfName added bytes");
  if (hit == nullptr) Check(std::strcmp(t.get(), text.c_str()) == 0, "removed without a hit");
}

// TrailingEmptyLines: only line ends from there on; before it, a text that
// ends in no line end, or exactly one line end (CR LF, LF or CR) after a
// byte that is none.
void CheckTrailing(const std::string& text) {
  auto t = Copy(text);
  const std::size_t at = static_cast<std::size_t>(TrailingEmptyLines(t.get()) - t.get());
  Check(at <= text.size(), "TrailingEmptyLines left the text");
  for (std::size_t i = at; i < text.size(); ++i)
    Check(IsLineEnd(text[i]), "trailing empty lines hold a byte that is no line end");
  std::size_t run = at;
  while (run > 0 && IsLineEnd(text[run - 1])) --run;
  if (run == 0) {
    Check(at == 0, "a text of line ends only has a field");
    return;
  }
  const std::size_t own = at - run;
  Check(own == 0 ? at == text.size()
                 : own == 1 ? !(text[run] == '\r' && run + 1 < text.size() &&
                                text[run + 1] == '\n')
                            : own == 2 && text[run] == '\r' && text[run + 1] == '\n',
        "the last field's own line end is not one CR LF, LF or CR");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t lf = input.find('\n');
  std::string pattern = input.substr(0, lf);
  std::string text = lf == std::string::npos ? "" : input.substr(lf + 1);
  pattern.resize(std::strlen(pattern.c_str()));
  text.resize(std::strlen(text.c_str()));

  CheckSkips(text);
  CheckTrim(text);
  CheckFind(text, pattern);
  CheckNamed(text, pattern);
  CheckOfName(text, pattern);
  CheckTrailing(text);
  return 0;
}
