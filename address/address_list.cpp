#include "address/address_list.h"

#include <cstring>

#include "text/characters.h"

namespace vmrn {

namespace {

bool IsSpaceOrBreak(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Collects one element's address text, bounded.
class Collected {
 public:
  Collected(char* out, std::size_t size) : out_(out), size_(size) {}
  void Put(const char* p, std::size_t n) {
    if (length_ == 0 && n == 1 && IsSpaceOrBreak(*p)) return;  // cut at once
    if (n >= size_ - length_) {
      full_ = true;
      return;
    }
    std::memcpy(out_ + length_, p, n);
    length_ += n;
  }
  // Cuts blanks and line breaks at its end (those at its start never went
  // in); false when it did not fit.
  bool Finish() {
    out_[length_] = '\0';
    if (full_) return false;
    while (length_ > 0 && IsSpaceOrBreak(out_[length_ - 1])) --length_;
    out_[length_] = '\0';
    return true;
  }
  void Clear() {
    length_ = 0;
    full_ = false;
  }
  std::size_t length() const { return length_; }

 private:
  char* out_;
  std::size_t size_;
  std::size_t length_ = 0;
  bool full_ = false;
};

// From the opening quote or parenthesis at `p`: the byte after its end,
// or null when it does not end before `end` (or a NUL). Quoted pairs are
// stepped over, comments nest, and a double-byte character is one
// character (its second byte may be 0x5C and escapes nothing).
const char* SkipEnclosed(const char* p, const char* end) {
  const bool comment = *p == '(';
  int depth = 0;
  CharWalk walk;
  while (p < end && *p != '\0') {
    const TextChar ch = walk.Next(p);
    if (ch.kind == CharKind::kSingle) {
      if (*p == '\\') {
        // The quoted character, a double-byte one whole.
        ++p;
        if (p < end && *p != '\0') p += walk.Next(p).length;
        continue;
      }
      if (comment && *p == '(') ++depth;
      if (comment ? *p == ')' && --depth == 0 : *p == '"' && depth++ > 0)
        return p + 1;
    }
    p += ch.length;
  }
  return nullptr;
}

}  // namespace

ListedAddresses::ListedAddresses(const char* field, std::size_t n)
    : at_(field), end_(field + n) {
  const void* colon = std::memchr(field, ':', n);
  const void* lineEnd = std::memchr(field, '\n', n);
  if (colon != nullptr && (lineEnd == nullptr || colon < lineEnd))
    at_ = static_cast<const char*>(colon) + 1;
  else
    at_ = end_;  // no field name: no list
}

ListStep ListedAddresses::Next(char* out, std::size_t size) {
  if (size == 0) return ListStep::kBroken;
  for (;;) {
    if (at_ >= end_) return ListStep::kEnd;
    Collected text(out, size);
    bool angle = false;   // inside the angle brackets
    bool angled = false;  // the element had its angle brackets
    CharWalk walk;
    const char* p = at_;
    while (p < end_ && *p != ',') {
      const TextChar ch = walk.Next(p);
      if (ch.length > static_cast<std::size_t>(end_ - p)) return ListStep::kBroken;
      const char c = *p;
      if (ch.kind != CharKind::kSingle) {
        if (angled && !angle) return ListStep::kBroken;
        text.Put(p, ch.length);
        p += ch.length;
        continue;
      }
      if (c == '\0' || c == ':' || c == ';' || c == '>') {
        if (c != '>' || !angle) return ListStep::kBroken;
        angle = false;
        ++p;
        continue;
      }
      if (c == '(') {
        // A comment, nested ones and quoted pairs in it: it is no text.
        p = SkipEnclosed(p, end_);
        if (p == nullptr) return ListStep::kBroken;
        continue;
      }
      if (angled && !angle) {
        if (IsSpaceOrBreak(c)) {
          ++p;
          continue;
        }
        return ListStep::kBroken;  // text after the angle brackets
      }
      if (c == '<') {
        if (angled) return ListStep::kBroken;
        angle = angled = true;
        text.Clear();  // what stood before it was the display name
        ++p;
        continue;
      }
      if (c == '"') {
        // A quoted string, quoted pairs in it, kept as it stands.
        const char* after = SkipEnclosed(p, end_);
        if (after == nullptr) return ListStep::kBroken;
        text.Put(p, static_cast<std::size_t>(after - p));
        p = after;
        continue;
      }
      text.Put(p, 1);
      ++p;
    }
    if (angle) return ListStep::kBroken;
    at_ = p < end_ ? p + 1 : end_;
    if (!text.Finish()) return ListStep::kBroken;
    if (text.length() > 0 || angled) return ListStep::kAddress;
  }
}

bool IsWholeAddress(const char* address) {
  if (*address == '\0') return false;
  for (const char* p = address; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"\\()<>,;", c) != nullptr)
      return false;
  }
  return true;
}

}  // namespace vmrn
