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

// The copy of one phrase, with what it leaves out of it: a lone lead byte
// left out with nothing of the name after it yet (leadAtEnd_), and any
// character left out that is not such a lead byte at the end (leftOut_).
class PhraseCopy {
 public:
  PhraseCopy(char* destination, std::size_t size) : out_{destination, size} {}
  // The one space of a blank run.
  void PutSpace() { out_.Put(' '); }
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
  // Ends the copy; with bytes_r, what it left out of source[0, end).
  void End(const char* source, const char* end, NameBytes* bytes_r) {
    out_.End();
    if (bytes_r == nullptr) return;
    if ((leadAtEnd_ || leftOut_) &&
        IsUtf8WithMultiByte(source, static_cast<std::size_t>(end - source)))
      *bytes_r = NameBytes::kUtf8;
    else
      *bytes_r = leftOut_ ? NameBytes::kLeftOut : NameBytes::kWhole;
  }

 private:
  Out out_;
  bool leadAtEnd_ = false;
  bool leftOut_ = false;
};

}  // namespace

const char* CopyPhrase(const char* source, char* destination, int mode,
                       std::size_t size, NameBytes* bytes_r) {
  PhraseCopy out(destination, size);
  bool quoted = false;
  bool inBlankRun = false;
  CharWalk walk;
  const char* s = source;
  const char* stop = nullptr;  // the stop character, when the copy met it
  while (*s != '\0') {
    TextChar ch = walk.Next(s);
    if (ch.kind != CharKind::kSingle) {
      // A double-byte character and a run of ISO-2022-JP go as they are;
      // a lone lead byte forms no character and goes.
      inBlankRun = false;
      if (IsLeftOutOfNames(s, ch)) {
        out.LeaveOut(ch);
      } else {
        out.Copy(s, ch.length);
      }
      s += ch.length;
      continue;
    }
    Byte c = static_cast<Byte>(*s);
    if ((mode == 1 && c == ')') || (mode == 0 && c == '<' && !quoted)) {
      stop = s;
      break;
    }
    if (IsBlank(c)) {
      if (!inBlankRun) out.PutSpace();
      inBlankRun = true;
      ++s;
      continue;
    }
    inBlankRun = false;
    if (IsLeftOutOfNames(s, ch)) {
      // Control bytes and 8-bit bytes that are no characters; single-byte
      // katakana (0xA1-0xDF) stay.
      out.LeaveOut(ch);
    } else if (c == '\'' && ((s > source && s[-1] == '"') || s[1] == '"')) {
      // A single quote hugging a double quote.
    } else if (c == '"') {
      if (mode == 0) quoted = !quoted;
    } else if (c == '\\') {
      // The escaped character is copied whole, a double-byte one too; a
      // lone lead byte is no character, escaped or not.
      if (s[1] != '\0') {
        ++s;
        ch = walk.Next(s);
        if (ch.kind == CharKind::kLoneLead) {
          out.LeaveOut(ch);
        } else {
          out.Copy(s, ch.length);
        }
        s += ch.length;
        continue;
      }
    } else {
      out.Copy(s, 1);
    }
    ++s;
  }
  out.End(source, stop != nullptr ? stop : s, bytes_r);
  return stop != nullptr ? stop + 1 : s;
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
