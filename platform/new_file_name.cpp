#include "platform/new_file_name.h"

#include <cstdio>
#include <cstring>

#include "platform/code_page.h"

namespace vmrn {

namespace {

constexpr char kTail[] = ".tmp";
constexpr std::size_t kTailLength = sizeof kTail - 1;
// The prefix and the four digits.
constexpr std::size_t kHeadLength = 7;

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool AllUpperHex(const char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!IsUpperHex(text[i])) return false;
  return true;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of the start of a long mail name that its new file holds: at
// most kMostCutBytes, ending between two characters.
std::size_t CutLength(const char* name, std::size_t n) {
  std::size_t at = 0;
  while (at < n) {
    const std::size_t step =
        IsSjisLead(static_cast<unsigned char>(name[at])) && at + 1 < n ? 2 : 1;
    if (at + step > kMostCutBytes) break;
    at += step;
  }
  return at;
}

// True when the n bytes of a and b are the same, ASCII letter case ignored;
// a trail byte of a double-byte character must be the same byte.
bool SameIgnoringCase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (IsSjisLead(static_cast<unsigned char>(a[i])) && i + 1 < n) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

std::size_t FolderLength(const char* path) {
  std::size_t folder = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') folder = i + 1;
    if (IsSjisLead(static_cast<unsigned char>(path[i]))) {
      if (path[i + 1] == '\0') break;
      ++i;
    }
  }
  return folder;
}

std::size_t FormatNewFileName(const char* mailPath, const char* prefix,
                              unsigned unique, char* out, std::size_t size) {
  const std::size_t folder = FolderLength(mailPath);
  const char* mail = mailPath + folder;
  const std::size_t mailLength = std::strlen(mail);
  int n = -1;
  if (mailLength == 0) {
    // names no file
  } else if (mailLength <= kMostMailNameBytes) {
    n = std::snprintf(out, size, "%.*s%.3s%04X-%s%s", static_cast<int>(folder),
                      mailPath, prefix, unique & 0xFFFFu, mail, kTail);
  } else {
    n = std::snprintf(out, size, "%.*s%.3s%04X-%.*s~%08X%s", static_cast<int>(folder),
                      mailPath, prefix, unique & 0xFFFFu,
                      static_cast<int>(CutLength(mail, mailLength)), mail,
                      static_cast<unsigned>(MailNameCheck(mail, mailLength)), kTail);
  }
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    if (size > 0) out[0] = '\0';
    return 0;
  }
  return static_cast<std::size_t>(n);
}

NameForm ReadNewFileName(const char* name, NamedMail* mail_r) {
  const std::size_t n = std::strlen(name);
  if (n < kHeadLength + kTailLength || n > kMostNameBytes ||
      std::memcmp(name + n - kTailLength, kTail, kTailLength) != 0)
    return NameForm::kNotOurs;
  if (std::memcmp(name, "GRD", 3) != 0 && std::memcmp(name, "GFA", 3) != 0)
    return NameForm::kNotOurs;
  if (!AllUpperHex(name + 3, 4)) return NameForm::kNotOurs;
  if (n == kHeadLength + kTailLength) return NameForm::kEarlier;
  // "-" and a mail name of at least one byte.
  if (name[kHeadLength] != '-' || n < kHeadLength + 2 + kTailLength)
    return NameForm::kNotOurs;
  const char* mail = name + kHeadLength + 1;
  const std::size_t mailLength = n - kHeadLength - 1 - kTailLength;
  // The long form takes the whole room but a byte the cut may leave.
  constexpr std::size_t kCheckLength = 9;  // "~" and eight digits
  if (n + 1 >= kMostNameBytes && mailLength > kCheckLength &&
      mail[mailLength - kCheckLength] == '~' &&
      AllUpperHex(mail + mailLength - 8, 8)) {
    uint32_t check = 0;
    for (std::size_t i = mailLength - 8; i < mailLength; ++i)
      check = check << 4 |
              static_cast<uint32_t>(mail[i] <= '9' ? mail[i] - '0' : mail[i] - 'A' + 10);
    mail_r->name = mail;
    mail_r->length = mailLength - kCheckLength;
    mail_r->check = check;
    return NameForm::kForLongMail;
  }
  mail_r->name = mail;
  mail_r->length = mailLength;
  mail_r->check = 0;
  return NameForm::kForMail;
}

uint32_t MailNameCheck(const char* name, std::size_t n) {
  uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) {
    char c = name[i];
    if (IsSjisLead(static_cast<unsigned char>(c)) && i + 1 < n) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
      c = name[++i];  // the trail byte as it is
    } else {
      c = UpperAscii(c);
    }
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash;
}

bool IsLongMailOf(const NamedMail& mail, const char* name) {
  const std::size_t n = std::strlen(name);
  return n > kMostMailNameBytes && CutLength(name, n) == mail.length &&
         SameIgnoringCase(name, mail.name, mail.length) &&
         MailNameCheck(name, n) == mail.check;
}

}  // namespace vmrn
