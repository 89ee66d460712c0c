#include "text/profile_text.h"

#include <cstring>

#include "platform/code_page.h"
#include "text/ascii.h"

namespace vmrn {

namespace {

// The blanks the profile functions drop around lines, names and values.
constexpr bool IsProfileBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1A;
}

// One line of the text: its bytes [begin, end), its line end [end, next).
// `first` and `last` bound what is left of it without the blanks around.
struct Line {
  std::size_t begin, end, next;
  std::size_t first, last;
  bool empty() const { return first == last; }
  bool ended() const { return next > end; }
};

Line LineAt(const char* t, std::size_t n, std::size_t at) {
  Line line{at, at, n, at, at};
  std::size_t e = at;
  while (e < n && t[e] != '\r' && t[e] != '\n') ++e;
  line.end = e;
  line.next = e == n ? n : (t[e] == '\r' && e + 1 < n && t[e + 1] == '\n') ? e + 2 : e + 1;
  std::size_t first = at, last = e;
  while (first < last && IsProfileBlank(static_cast<unsigned char>(t[first]))) ++first;
  while (last > first && IsProfileBlank(static_cast<unsigned char>(t[last - 1]))) --last;
  line.first = first;
  line.last = last;
  return line;
}

// True when t[begin, end), blanks around it dropped, is `name` (ASCII
// letters in either case).
bool IsName(const char* t, std::size_t begin, std::size_t end, const char* name) {
  while (begin < end && IsProfileBlank(static_cast<unsigned char>(t[begin]))) ++begin;
  while (end > begin && IsProfileBlank(static_cast<unsigned char>(t[end - 1]))) --end;
  const std::size_t length = std::strlen(name);
  if (end - begin != length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (FoldAscii(t[begin + i]) != FoldAscii(name[i])) return false;
  return true;
}

// For a section line (one that starts with "["): where its last "]" is, in
// whole characters (a trail byte may be 5D); `line.last` when it has none
// and so is no section line.
std::size_t ClosingBracket(const char* t, const Line& line) {
  std::size_t closing = line.last;
  for (std::size_t i = line.first + 1; i < line.last; ++i) {
    if (t[i] == ']') closing = i;
    if (IsSjisLead(static_cast<unsigned char>(t[i])) && i + 1 < line.last) ++i;
  }
  return closing;
}

// The line end the text's added lines take: its first.
const char* LineEndOf(const char* t, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (t[i] == '\n') return "\n";
    if (t[i] == '\r') return i + 1 < n && t[i + 1] == '\n' ? "\r\n" : "\r";
  }
  return "\r\n";
}

// Bytes put one after another into out[size]; a put that does not fit
// writes nothing and marks the whole as failed.
class Output {
 public:
  Output(char* out, std::size_t size) : out_(out), size_(size) {}
  void Put(const char* bytes, std::size_t n) {
    if (n == 0) return;
    if (!fits_ || n > size_ - length_) {
      fits_ = false;
      return;
    }
    std::memcpy(out_ + length_, bytes, n);
    length_ += n;
  }
  void Put(const char* text) { Put(text, std::strlen(text)); }
  bool fits() const { return fits_; }
  std::size_t length() const { return length_; }

 private:
  char* out_;
  std::size_t size_;
  std::size_t length_ = 0;
  bool fits_ = true;
};

// Walks the lines of the first section named `section`, and calls
// visit(line, named) for each of them that is not empty, `named` when it is
// a key line of `name`, until visit answers false. Returns false when there
// is no such section; else true with its "[section]" line in *header_r.
template <typename Visit>
bool WalkSection(const char* t, std::size_t n, const char* section, const char* name,
                 Line* header_r, Visit visit) {
  bool inside = false;
  for (std::size_t at = 0; at < n;) {
    const Line line = LineAt(t, n, at);
    at = line.next;
    if (line.empty()) continue;
    if (t[line.first] == '[') {
      const std::size_t closing = ClosingBracket(t, line);
      if (closing != line.last) {
        if (inside) break;  // the first section of the name ends here
        if (IsName(t, line.first + 1, closing, section)) {
          inside = true;
          *header_r = line;
        }
        continue;
      }
    }
    if (!inside) continue;
    const void* equals = std::memchr(t + line.first, '=', line.last - line.first);
    const std::size_t nameEnd =
        equals != nullptr ? static_cast<std::size_t>(static_cast<const char*>(equals) - t)
                          : line.last;
    if (!visit(line, IsName(t, line.first, nameEnd, name))) break;
  }
  return inside;
}

// Where a value goes, as found by one walk over the lines.
struct Place {
  bool section = false;     // the section is there
  bool key = false;         // and the key in it: `line` is its first line
  Line line{};
  std::size_t after = 0;    // where a new key line goes: after the
  bool afterEnded = true;   // section's last line that is not empty,
                            // which has a line end or not
};

Place Find(const char* t, std::size_t n, const char* section, const char* name) {
  Place place;
  Line header{}, last{};
  bool lines = false;
  place.section = WalkSection(t, n, section, name, &header, [&](const Line& line, bool named) {
    if (named) {
      place.key = true;
      place.line = line;
      return false;
    }
    last = line;
    lines = true;
    return true;
  });
  // After the section's last line, or after its "[section]" line.
  const Line& before = lines ? last : header;
  place.after = before.next;
  place.afterEnded = before.ended();
  return place;
}

// The text without every line of the key in the section: a later line of
// the name would be read once the first is gone.
void PutWithoutKey(const char* t, std::size_t n, const char* section, const char* name,
                   Output& o) {
  std::size_t copied = 0;
  Line header{};
  WalkSection(t, n, section, name, &header, [&](const Line& line, bool named) {
    if (named) {
      o.Put(t + copied, line.begin - copied);
      copied = line.next;
    }
    return true;
  });
  o.Put(t + copied, n - copied);
}

// The length of the value as it goes into the file: up to its first line end.
std::size_t ValueLength(const char* value) { return std::strcspn(value, "\r\n"); }

// The text with the value in place of the old one on the key's line: after
// "=" and its blanks, up to the blanks at the end of the line; a line
// without "=" gets one after its name.
void PutWithValue(const char* t, std::size_t n, const Line& line, const char* value,
                  Output& o) {
  const void* equals = std::memchr(t + line.first, '=', line.last - line.first);
  std::size_t from = line.last;
  if (equals != nullptr) {
    from = static_cast<std::size_t>(static_cast<const char*>(equals) - t) + 1;
    while (from < line.last && IsProfileBlank(static_cast<unsigned char>(t[from]))) ++from;
  }
  o.Put(t, from);
  if (equals == nullptr) o.Put("=");
  o.Put(value, ValueLength(value));
  o.Put(t + line.last, n - line.last);
}

// The text with a line for the key after the section's last line, or with
// the section and the key at the end; a line end first where the line
// before has none. Added lines end as the text's first line does.
void PutWithNewLine(const char* t, std::size_t n, const Place& place, const char* section,
                    const ProfileKey& key, Output& o) {
  const char* eol = LineEndOf(t, n);
  const std::size_t at = place.section ? place.after : n;
  const bool ended = place.section ? place.afterEnded
                                   : n == 0 || t[n - 1] == '\r' || t[n - 1] == '\n';
  o.Put(t, at);
  if (!ended) o.Put(eol);
  if (!place.section) {
    o.Put("[");
    o.Put(section);
    o.Put("]");
    o.Put(eol);
  }
  o.Put(key.name);
  o.Put("=");
  o.Put(key.value, ValueLength(key.value));
  o.Put(eol);
  o.Put(t + at, n - at);
}

}  // namespace

bool IsUnicodeProfileText(const char* text, std::size_t n) {
  const auto* b = reinterpret_cast<const unsigned char*>(text);
  return (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) ||
         (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF);
}

std::size_t ProfileEditRoom(std::size_t n, const char* section, const ProfileKey& key) {
  // At most: a line end, "[section]", a line end, "name=value", a line end.
  const std::size_t value = key.value != nullptr ? ValueLength(key.value) : 0;
  return n + 2 + std::strlen(section) + 2 + 2 + std::strlen(key.name) + 1 + value + 2;
}

bool EditProfileText(const char* in, std::size_t n, const char* section,
                     const ProfileKey& key, char* out, std::size_t size,
                     std::size_t* length_r) {
  *length_r = 0;
  if (size < ProfileEditRoom(n, section, key)) return false;
  Output o(out, size);
  if (key.value == nullptr) {
    PutWithoutKey(in, n, section, key.name, o);
  } else {
    const Place place = Find(in, n, section, key.name);
    if (place.key) {
      PutWithValue(in, n, place.line, key.value, o);
    } else {
      PutWithNewLine(in, n, place, section, key, o);
    }
  }
  if (!o.fits()) return false;
  *length_r = o.length();
  return true;
}

}  // namespace vmrn
