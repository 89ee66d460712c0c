#include "address/address_parser.h"

#include <cstring>

#include "text/ascii.h"
#include "text/characters.h"
#include "text/header_text.h"

namespace vmrn {

namespace {

using Byte = unsigned char;

// Space, tab, digits, ASCII letters and ". @ - + _".
bool IsPlain(Byte c) {
  return IsBlank(c) || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '.' || c == '@' || c == '-' ||
         c == '+' || c == '_';
}

bool IsAsciiPunctuation(Byte c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// The bytes of the character at `p`: 2 for a lead byte with a trail byte
// after it, else 1. Every scan of a line steps by characters, so that the
// second byte of a double-byte character (0x40-0x7E for many, 0x5C, a
// backslash, for 表, ソ, 能, 十 and more) is never read as ASCII; a lone
// lead byte takes nothing with it.
std::size_t CharLength(const char* p) {
  return IsSjisLead(static_cast<Byte>(p[0])) && IsSjisTrail(static_cast<Byte>(p[1]))
             ? 2
             : 1;
}

// The form of the element at `start`: angle ("phrase <address>") or plain
// ("address (comment)"). A backslash escapes the whole character after it;
// a run of ISO-2022-JP holds no specials.
bool IsAngleForm(const char* start) {
  const char* q = start;
  while (*q != '\0' && IsPlain(static_cast<Byte>(*q))) ++q;
  if (*q == '\0' || *q == ',' || *q == '(') return false;
  bool quoted = false;
  CharWalk walk;
  while (*q != '\0') {
    const TextChar ch = walk.Next(q);
    if (ch.kind == CharKind::kSingle) {
      if (*q == '"') {
        quoted = !quoted;
      } else if (*q == '\\' && q[1] != '\0') {
        q += 1 + walk.Next(q + 1).length;
        continue;
      } else if (!quoted && (*q == '<' || *q == ',')) {
        break;
      }
    }
    q += ch.length;
  }
  return *q == '<';
}

// A bounded writer into a caller's buffer; what does not fit is dropped.
struct Out {
  char* buffer;
  std::size_t size;
  std::size_t length = 0;
  void Put(char c) {
    if (length + 1 < size) buffer[length++] = c;
  }
  void End() { buffer[length < size ? length : size - 1] = '\0'; }
};

// The copy of one phrase of `source` (mode 0 the phrase before a "<"
// outside quotes, mode 1 a comment up to ")"), character by character as
// CharWalk gives them, with its syntax state (inside quotes, inside a
// blank run) and what it leaves out of the phrase: a lone lead byte left
// out with nothing of the name after it yet (leadAtEnd_), and any
// character left out that is not such a lead byte at the end (leftOut_).
class PhraseCopy {
 public:
  PhraseCopy(const char* source, int mode, char* destination, std::size_t size)
      : source_(source), mode_(mode), out_{destination, size} {}

  // True when the character `ch` at `s` ends the phrase.
  bool StopsAt(const char* s, const TextChar& ch) const {
    return ch.kind == CharKind::kSingle &&
           ((mode_ == 1 && *s == ')') || (mode_ == 0 && *s == '<' && !quoted_));
  }

  // Takes the character `ch` at `s`, which does not end the phrase: a
  // double-byte character or a run of ISO-2022-JP goes as it is, a lone
  // lead byte forms no character and goes; a blank run becomes one space;
  // of the single bytes, control bytes and 8-bit bytes that are no
  // characters go (single-byte katakana, 0xA1-0xDF, stay), as does a single
  // quote hugging a double quote, and a double quote (before a "<" it opens
  // or closes quotes); a backslash copies the whole character after it.
  // Returns where the copy goes on.
  const char* Take(const char* s, const TextChar& ch, CharWalk& walk) {
    if (ch.kind != CharKind::kSingle) {
      inBlankRun_ = false;
      Keep(s, ch);
      return s + ch.length;
    }
    const Byte c = static_cast<Byte>(*s);
    if (IsBlank(c)) {
      if (!inBlankRun_) out_.Put(' ');
      inBlankRun_ = true;
      return s + 1;
    }
    inBlankRun_ = false;
    if (IsLeftOutOfNames(s, ch)) {
      LeaveOut(ch);
    } else if (c == '\'' && ((s > source_ && s[-1] == '"') || s[1] == '"')) {
      // A single quote hugging a double quote.
    } else if (c == '"') {
      if (mode_ == 0) quoted_ = !quoted_;
    } else if (c == '\\') {
      if (s[1] != '\0') return Escaped(s + 1, walk);  // a lone one at the end goes
    } else {
      Copy(s, 1);
    }
    return s + 1;
  }

  // Ends the copy; with bytes_r, what it left out of source[0, end).
  void End(const char* end, NameBytes* bytes_r) {
    out_.End();
    if (bytes_r == nullptr) return;
    if ((leadAtEnd_ || leftOut_) &&
        IsUtf8WithMultiByte(source_, static_cast<std::size_t>(end - source_)))
      *bytes_r = NameBytes::kUtf8;
    else
      *bytes_r = leftOut_ ? NameBytes::kLeftOut : NameBytes::kWhole;
  }

 private:
  // The character after a backslash, at `s`, copied whole, a double-byte
  // one too; a lone lead byte is no character, escaped or not.
  const char* Escaped(const char* s, CharWalk& walk) {
    const TextChar ch = walk.Next(s);
    if (ch.kind == CharKind::kLoneLead) {
      LeaveOut(ch);
    } else {
      Copy(s, ch.length);
    }
    return s + ch.length;
  }
  void Keep(const char* s, const TextChar& ch) {
    if (IsLeftOutOfNames(s, ch)) {
      LeaveOut(ch);
    } else {
      Copy(s, ch.length);
    }
  }
  void Copy(const char* p, std::size_t n) {
    if (leadAtEnd_) leftOut_ = true;  // the lead byte was inside the name
    for (std::size_t i = 0; i < n; ++i) out_.Put(p[i]);
  }
  void LeaveOut(const TextChar& ch) {
    if (ch.kind == CharKind::kLoneLead && !leadAtEnd_ && !leftOut_) {
      leadAtEnd_ = true;
    } else {
      leftOut_ = true;
    }
  }

  const char* source_;
  int mode_;
  Out out_;
  bool quoted_ = false;
  bool inBlankRun_ = false;
  bool leadAtEnd_ = false;
  bool leftOut_ = false;
};

}  // namespace

const char* CopyPhrase(const char* source, char* destination, int mode,
                       std::size_t size, NameBytes* bytes_r) {
  PhraseCopy copy(source, mode, destination, size);
  CharWalk walk;
  const char* s = source;
  while (*s != '\0') {
    const TextChar ch = walk.Next(s);
    if (copy.StopsAt(s, ch)) {
      copy.End(s, bytes_r);
      return s + 1;  // right after the stop character
    }
    s = copy.Take(s, ch, walk);
  }
  copy.End(s, bytes_r);
  return s;
}

ElementFound ParseAddressField(const char* line, char* address, char* name, char* rest) {
  address[0] = name[0] = rest[0] = '\0';
  ElementFound found;
  bool haveName = false;

  const char* p = line;
  if (*p != '\0' && !IsBlank(static_cast<Byte>(*p))) {
    const char* colon = std::strchr(p, ':');
    p = colon != nullptr ? colon + 1 : p + std::strlen(p);
  }
  const char* start = SkipBlanks(p);
  const bool angle = IsAngleForm(start);

  p = start;
  if (angle) {
    if (*p == '<') {
      ++p;
    } else {
      p = CopyPhrase(start, name, 0, kFieldSize, &found.nameBytes);
      haveName = true;
    }
  }

  // Control bytes and 8-bit characters (a double-byte one with both its
  // bytes) are left out of the address without ending it.
  const char close = angle ? '>' : '(';
  Out a{address, kFieldSize};
  for (; *p != '\0' && *p != ' ' && *p != '\t' && *p != ',' && *p != close;
       p += CharLength(p)) {
    Byte c = static_cast<Byte>(*p);
    if (c >= 0x20 && c < 0x80) a.Put(*p);
  }
  a.End();

  if (!angle) {
    p = SkipBlanks(p);
    if (*p == '(') {
      p = CopyPhrase(p + 1, name, 1, kFieldSize, &found.nameBytes);
      haveName = true;
    }
  } else if (*p == '>') {
    ++p;
  }

  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ',') ++p;
  if (*p != '\0') {
    found.more = true;
    Out r{rest, kFieldSize};
    r.Put(' ');
    for (; *p != '\0'; ++p) r.Put(*p);
    r.End();
  }

  TrimTrailingWhitespace(address);
  TrimTrailingWhitespace(name);
  found.named = haveName && IsUsableName(name);
  return found;
}

std::size_t LeaveOutUnread(char* name) {
  CharWalk walk;
  char* to = name;
  const char* p = name;
  while (*p != '\0') {
    const TextChar ch = walk.Next(p);
    if (!IsLeftOutOfNames(p, ch))
      for (std::size_t i = 0; i < ch.length; ++i) *to++ = p[i];
    p += ch.length;
  }
  *to = '\0';
  return static_cast<std::size_t>(p - to);
}

bool IsUsableName(const char* name) {
  for (const char* n = name; *n != '\0'; ++n)
    if (!IsAsciiPunctuation(static_cast<Byte>(*n))) return true;
  return false;
}

}  // namespace vmrn
