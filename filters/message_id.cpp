#include "filters/message_id.h"

#include <cstring>

#include "mail/filter_pass.h"
#include "mail/marker.h"
#include "text/ascii.h"

namespace vmrn {

namespace {

constexpr char kFieldName[] = "Message-ID:";
constexpr std::size_t kFieldNameLength = sizeof kFieldName - 1;  // 11
constexpr char kDomainEnding[] = "\"@MHS>";

// Where the identifier begins: right after the field name and the blanks
// (and line breaks, in a field folded after its name) that follow it. A
// "<" further on (a second identifier, a comment) is never taken for it,
// so a field once repaired is left alone by the next run.
std::size_t ValueStart(const char* field) {
  std::size_t c = kFieldNameLength;
  while (IsBlankOrLineEnd(field[c])) ++c;
  return c;
}

// A byte of the identifier that a quoted local part holds as a quoted pair.
bool NeedsQuotedPair(char c) { return c == '"' || c == '\\'; }

// Takes the blanks and line breaks out of the identifier that begins with
// the "<" at out[value] (the field's first: the name holds none), up to its
// ">", or to the end of the field out[0, *end) when it has none; *end
// becomes the field's length after. True when any went.
bool DropBlanksInBrackets(char* out, std::size_t value, std::size_t* end) {
  bool dropped = false;
  for (std::size_t i = value + 1; i < *end && out[i] != '>';) {
    if (IsBlankOrLineEnd(out[i])) {
      std::memmove(out + i, out + i + 1, *end - i);
      --*end;
      dropped = true;
    } else {
      ++i;
    }
  }
  return dropped;
}

// Gives the identifier at out[value] that holds no "@" a domain, in place
// in the field out[0, *end) (room for `size` bytes): <id> becomes
// <"id"@MHS>, each quote and backslash of the identifier a quoted pair.
// What follows its ">" (a second identifier, a comment, continuation
// lines) stays byte for byte behind the new ">"; an unclosed "<" lost
// every line break above, so the field gets its one line feed back. *end
// becomes the field's length after. False, the field as it was, when the
// result would not fit.
bool QuoteIdentifier(char* out, std::size_t size, std::size_t value, std::size_t* end) {
  const char* close = std::strchr(out + value, '>');
  const std::size_t at = close ? static_cast<std::size_t>(close - out) : *end;
  const std::size_t rest = close ? at + 1 : *end;  // the bytes kept behind ">"
  const std::size_t restLength = *end - rest;
  const bool lineFeed = restLength == 0 || out[*end - 1] != '\n';
  std::size_t pairs = 0;
  for (std::size_t i = value + 1; i < at; ++i) pairs += NeedsQuotedPair(out[i]);
  const std::size_t ending = at + 1 + pairs;  // where "\"@MHS>" goes
  const std::size_t needed =
      ending + (sizeof kDomainEnding - 1) + restLength + (lineFeed ? 1 : 0);
  if (needed + 1 > size) return false;
  // From the back, so that every byte moves up before its place is
  // written over: the rest first, then the ending, then the identifier.
  const std::size_t restTo = ending + (sizeof kDomainEnding - 1);
  std::memmove(out + restTo, out + rest, restLength);
  if (lineFeed) out[restTo + restLength] = '\n';
  out[needed] = '\0';
  std::memcpy(out + ending, kDomainEnding, sizeof kDomainEnding - 1);
  std::size_t to = ending;
  for (std::size_t i = at; i-- > value + 1;) {
    const char c = out[i];
    out[--to] = c;
    if (NeedsQuotedPair(c)) out[--to] = '\\';
  }
  out[--to] = '"';  // to == value + 1
  *end = needed;
  return true;
}

class MessageIdRepair : public LineHandler {
 public:
  void OnLine(FilterPass& pass, char* line, std::size_t n) override {
    if (!inHeader_) {
      pass.Write(line, n);
      return;
    }
    if (line[0] == ' ' || line[0] == '\t') {
      if (!gathering_) {
        pass.Write(line, n);
      } else if (fieldLength_ + n < sizeof field_) {
        std::memcpy(field_ + fieldLength_, line, n + 1);
        fieldLength_ += n;
      } else {
        // Too long to gather: the field goes through as the mail has it.
        pass.Write(field_, fieldLength_);
        pass.Write(line, n);
        gathering_ = false;
      }
      return;
    }
    FinishField(pass);
    if (line[0] == '\n') {
      inHeader_ = false;
      if (!pass.changed()) {
        pass.Stop();
        return;
      }
      WriteNewMarker(pass, "Message-Id");
      pass.Write(line, n);
      pass.Stop();  // the body goes through unchanged
      return;
    }
    if (StartsNoCase(line, kFieldName)) {
      std::memcpy(field_, line, n + 1);
      fieldLength_ = n;
      gathering_ = true;
      return;
    }
    pass.Write(line, n);
  }

  // A header that ends with the file: the field being gathered is still
  // repaired and written, and a change still gets its marker line, each on
  // a line of its own even when the line before had no line end.
  void OnEnd(FilterPass& pass) override {
    if (!inHeader_) return;
    // An over-long line after the field's first line was written before
    // it; when that line ended with the file, the field begins a new one.
    if (gathering_ && !pass.AtLineStart()) pass.Write("\n");
    FinishField(pass);
    if (!pass.changed()) return;
    if (!pass.AtLineStart()) pass.Write("\n");
    WriteNewMarker(pass, "Message-Id");
  }

 private:
  void FinishField(FilterPass& pass) {
    if (!gathering_) return;
    gathering_ = false;
    std::size_t repairedLength = 0;
    if (RepairMessageIdField(field_, fieldLength_, repaired_, sizeof repaired_,
                             &repairedLength)) {
      pass.Write(repaired_, repairedLength);
      pass.MarkChanged();
    } else {
      pass.Write(field_, fieldLength_);
    }
  }

  bool inHeader_ = true;
  bool gathering_ = false;
  char field_[kLineSize];
  std::size_t fieldLength_ = 0;
  char repaired_[kLineSize];
};

}  // namespace

bool RepairMessageIdField(const char* field, std::size_t length, char* out,
                          std::size_t size, std::size_t* outLength) {
  // Work on a copy; the field may hold at most size - 1 bytes afterwards.
  if (length + 1 > size) return false;
  std::memcpy(out, field, length);
  out[length] = '\0';
  if (std::strlen(out) != length) return false;  // a NUL inside: leave it
  const std::size_t value = ValueStart(out);
  if (out[value] != '<') return false;
  std::size_t end = length;
  bool changed = DropBlanksInBrackets(out, value, &end);
  if (std::strchr(out + value, '@') == nullptr) {
    if (!QuoteIdentifier(out, size, value, &end)) return false;
    changed = true;
  } else if (changed && (end == 0 || out[end - 1] != '\n')) {
    // An unclosed "<" lost the field's line feed with its blanks.
    if (end + 2 > size) return false;
    out[end++] = '\n';
    out[end] = '\0';
  }
  // An unclosed "<" whose only line break was the field's last line feed
  // lost it and got it back: the field is as it was.
  if (changed && end == length && std::memcmp(out, field, length) == 0)
    changed = false;
  *outLength = end;
  return changed;
}

void RepairMessageId(MailFile& mail) {
  MessageIdRepair repair;
  FilterPass::Run(mail, "GRD", repair);
}


}  // namespace vmrn
