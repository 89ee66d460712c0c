#include "address/address_list.h"

#include <cstring>

#include "text/ascii.h"
#include "text/characters.h"
#include "text/encoded_word.h"

namespace vmrn {

namespace {

// Collects one element's address text, bounded.
class Collected {
 public:
  Collected(char* out, std::size_t size) : out_(out), size_(size) {}
  void Put(const char* p, std::size_t n) {
    if (length_ == 0 && n == 1 && IsBlankOrLineEnd(*p)) return;  // cut at once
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
    while (length_ > 0 && IsBlankOrLineEnd(out_[length_ - 1])) --length_;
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

bool ListedAddresses::SplitWordAt(const char* p) {
  if (noLookEnd_ || (lookEnd_ != nullptr && p < lookEnd_)) return false;
  bool unended = false;
  const std::size_t n = EncodedWordLook(p, end_, &unended);
  if (n == 0) {
    noLookEnd_ = unended;
    return false;
  }
  lookEnd_ = p + n;
  if (!IsEncodedWord(p, n)) return true;
  for (std::size_t i = 0; i < n; ++i)
    if (std::strchr(",\"<>();:@", p[i]) != nullptr) return true;
  return false;
}

// One element as it is read: its address text, and where its angle
// brackets and comments stand.
struct ListedAddresses::Element {
  explicit Element(Collected collected) : text(collected) {}
  Collected text;
  bool angle = false;   // inside the angle brackets
  bool angled = false;  // the element had its angle brackets
  // Where its comments stand: how many, whether text came before the
  // first, and whether any came after one.
  int comments = 0;
  bool before = false, after = false;
  bool splitWord = false;  // encoded-word-looking text that is none

  void PutText(const char* p, std::size_t n) {
    text.Put(p, n);
    if (comments > 0 && !(n == 1 && IsBlankOrLineEnd(*p))) after = true;
  }
  // As nameReadOtherwise() tells it.
  bool NameReadOtherwise() const {
    return splitWord || (comments > 0 && (angled || comments > 1 || !before || after));
  }
};

const char* ListedAddresses::ReadElement(const char* p, Element* e) {
  CharWalk walk;
  while (p < end_ && *p != ',') {
    const TextChar ch = walk.Next(p);
    if (ch.length > static_cast<std::size_t>(end_ - p)) return nullptr;
    const char c = *p;
    if (ch.kind != CharKind::kSingle) {
      if (e->angled && !e->angle) return nullptr;
      e->PutText(p, ch.length);
      p += ch.length;
      continue;
    }
    if (c == '\0' || c == ':' || c == ';' || c == '>') {
      if (c != '>' || !e->angle) return nullptr;
      e->angle = false;
      ++p;
      continue;
    }
    if (c == '(') {
      // A comment, nested ones and quoted pairs in it: it is no text.
      if (e->comments++ == 0) e->before = e->text.length() > 0;
      p = SkipEnclosed(p, end_);
      if (p == nullptr) return nullptr;
      continue;
    }
    if (e->angled && !e->angle) {
      if (IsBlankOrLineEnd(c)) {
        ++p;
        continue;
      }
      return nullptr;  // text after the angle brackets
    }
    if (c == '<') {
      if (e->angled) return nullptr;
      e->angle = e->angled = true;
      e->text.Clear();  // what stood before it was the display name
      ++p;
      continue;
    }
    if (c == '"') {
      // A quoted string, quoted pairs in it, kept as it stands.
      const char* closed = SkipEnclosed(p, end_);
      if (closed == nullptr) return nullptr;
      e->PutText(p, static_cast<std::size_t>(closed - p));
      p = closed;
      continue;
    }
    if (c == '=' && SplitWordAt(p)) e->splitWord = true;
    e->PutText(p, 1);
    ++p;
  }
  return e->angle ? nullptr : p;
}

ListStep ListedAddresses::Next(char* out, std::size_t size) {
  if (size == 0) return ListStep::kBroken;
  for (;;) {
    if (at_ >= end_) return ListStep::kEnd;
    Element element{Collected(out, size)};
    const char* p = ReadElement(at_, &element);
    if (p == nullptr) return ListStep::kBroken;
    at_ = p < end_ ? p + 1 : end_;
    if (!element.text.Finish()) return ListStep::kBroken;
    if (element.text.length() > 0 || element.angled) {
      nameReadOtherwise_ = element.NameReadOtherwise();
      return ListStep::kAddress;
    }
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
