#include "filters/attachments.h"

#include <cstring>

#include "mail/filter_pass.h"
#include "mail/marker.h"
#include "mail/marks.h"
#include "text/ascii.h"
#include "text/header_text.h"

namespace vmrn {

namespace {

constexpr char kMultipartWithBoundary[] =
    "Content-Type: multipart/mixed; boundary=";  // 40 characters
constexpr char kMultipart[] = "Content-Type: multipart/mixed;";  // 30
constexpr char kBoundaryParameter[] = "boundary=";              // 9
constexpr char kEncoding[] = "Content-Transfer-Encoding:";

// The name parameters of the gateway's parts, compared over their whole
// length (both quotes included), letter case ignored.
const char* const kGatewayNames[] = {
    "name=\"RFB1.rtf\"",     "name=\"RFB2.rtf\"",     "name=\"RFB3.rtf\"",
    "name=\"U0000001.HTM\"", "name=\"U0000002.HTM\"", "name=\"U0000003.HTM\"",
    "name=\"HEADER01.TXT\"",
};

bool NamesGatewayPart(const char* line) {
  const char* p = SkipBlanks(line);
  for (const char* name : kGatewayNames)
    if (StartsNoCase(p, name)) return true;
  return false;
}

// The opening "--B\n" and closing "--B--\n" delimiters of boundary B.
struct Delimiters {
  bool known = false;
  char open[kLineSize];
  char close[kLineSize];
  std::size_t openLength = 0, closeLength = 0;

  // From the line, the boundary starts at `start` and ends two characters
  // before the line's end (its closing quote and line feed are cut unseen).
  // A boundary with nothing left to cut gives no delimiters.
  void Build(const char* line, std::size_t length, std::size_t start) {
    known = false;
    if (length < start + 2) return;
    std::size_t b = length - 2 - start;
    if (b + 5 >= kLineSize) return;
    open[0] = close[0] = '-';
    open[1] = close[1] = '-';
    std::memcpy(open + 2, line + start, b);
    std::memcpy(close + 2, line + start, b);
    std::memcpy(open + 2 + b, "\n", 2);
    std::memcpy(close + 2 + b, "--\n", 4);
    openLength = b + 3;
    closeLength = b + 5;
    known = true;
  }

  static bool Equal(const char* line, std::size_t n, const char* d,
                    std::size_t dn) {
    return n == dn && std::memcmp(line, d, n) == 0;
  }
  bool IsOpen(const char* line, std::size_t n) const {
    return Equal(line, n, open, openLength);
  }
  bool IsClose(const char* line, std::size_t n) const {
    return Equal(line, n, close, closeLength);
  }
};

// First pass: leaves out every part whose second line names a gateway
// attachment. Of the last part it keeps, it notes whether that part's
// header has a Content-Transfer-Encoding field, for the second pass.
class RemoveParts : public LineHandler {
 public:
  const Delimiters& delimiters() const { return delimiters_; }
  bool onePartLeft() const { return keptParts_ == 0; }
  bool keptPartHasEncoding() const { return partEncoding_; }

  void OnLine(FilterPass& pass, char* line, std::size_t n) override {
    if (state_ == State::kHeader) {
      Header(pass, line, n);
    } else if (delimiters_.IsOpen(line, n)) {
      partHeader_ = false;
      OpeningDelimiter(pass, line, n);
    } else if (delimiters_.IsClose(line, n)) {
      partHeader_ = false;
      state_ = State::kCopying;
      pass.Write(line, n);
    } else if (state_ == State::kCopying) {
      NotePartLine(line, n);
      pass.Write(line, n);
    }
    // Only a line that begins with "--" can be a delimiter: the lines
    // before the next one go through (or are left out) unseen, once the
    // header of a kept part is behind.
    if (state_ != State::kHeader && !partHeader_)
      pass.PassLinesUntilDashes(state_ == State::kCopying);
  }

  OverLong OnOverLongLine(FilterPass&) override {
    return state_ == State::kDropping ? OverLong::kDrop : OverLong::kCopy;
  }

 private:
  enum class State { kHeader, kCopying, kDropping };

  void Header(FilterPass& pass, char* line, std::size_t n) {
    if (boundaryPending_) {
      boundaryPending_ = false;
      if (line[0] == ' ' || line[0] == '\t') {
        const char* p = SkipBlanks(line);
        if (StartsNoCase(p, kBoundaryParameter))
          delimiters_.Build(line, n,
                            static_cast<std::size_t>(p - line) +
                                sizeof kBoundaryParameter);
      }
    }
    if (line[0] == '\n') {
      if (!delimiters_.known) {
        // Without a boundary nothing can be removed.
        pass.Stop();
        return;
      }
      if (!markerSeen_) WriteNewMarker(pass, "RTF");
      pass.Write(line, n);
      state_ = State::kCopying;
      return;
    }
    if (StartsNoCase(line, kMultipartWithBoundary)) {
      delimiters_.Build(line, n, sizeof kMultipartWithBoundary);
    } else if (StartsNoCase(line, kMultipart)) {
      boundaryPending_ = true;
    } else if (IsMarkerLine(line)) {
      WriteExtendedMarker(pass, line, "RTF");
      markerSeen_ = true;
      return;
    }
    pass.Write(line, n);
  }

  // The two lines after an opening delimiter decide about the part; a part
  // that remains has them and one more line copied without a look for
  // delimiters.
  void OpeningDelimiter(FilterPass& pass, const char* line, std::size_t n) {
    std::size_t n1 = pass.ReadAhead(first_, sizeof first_);
    if (n1 == 0 || IsOverLong(first_, n1)) {
      // The end of a damaged mail, or a first line no gateway part has:
      // the part remains.
      Keep(pass, line, n);
      pass.Write(first_, n1);
      if (n1 != 0 && IsOverLong(first_, n1)) {
        pass.PassRestOfLine(true);
        CopyLinesUnseen(pass, 2);
      }
      return;
    }
    std::size_t n2 = pass.ReadAhead(second_, sizeof second_);
    bool longSecond = n2 != 0 && IsOverLong(second_, n2);
    if (n2 != 0 && NamesGatewayPart(second_)) {
      state_ = State::kDropping;
      pass.MarkChanged();
      if (longSecond) pass.PassRestOfLine(false);
      return;
    }
    Keep(pass, line, n);
    NotePartLine(first_, n1);
    pass.Write(first_, n1);
    pass.Write(second_, n2);
    if (n2 == 0) return;
    NotePartLine(second_, n2);
    if (longSecond) pass.PassRestOfLine(true);
    CopyLinesUnseen(pass, 1);
  }

  void Keep(FilterPass& pass, const char* line, std::size_t n) {
    ++keptParts_;
    state_ = State::kCopying;
    partHeader_ = true;
    partEncoding_ = false;
    pass.Write(line, n);
  }

  // Copies the next `count` lines through as they come, whole physical
  // lines, not looked at for delimiters. Returns false at the end of the
  // input.
  bool CopyLinesUnseen(FilterPass& pass, int count) {
    for (int i = 0; i < count; ++i) {
      // Into the second line's buffer: that line is written by now.
      std::size_t n = pass.ReadAhead(second_, sizeof second_);
      if (n == 0) return false;
      NotePartLine(second_, n);
      pass.Write(second_, n);
      if (IsOverLong(second_, n)) pass.PassRestOfLine(true);
    }
    return true;
  }

  // A line of a kept part: while in that part's header, notes a
  // Content-Transfer-Encoding field (an over-long line is not looked at);
  // the empty line ends the header.
  void NotePartLine(const char* line, std::size_t n) {
    if (!partHeader_ || IsOverLong(line, n)) return;
    if (line[0] == '\n')
      partHeader_ = false;
    else if (StartsNoCase(line, kEncoding))
      partEncoding_ = true;
  }

  State state_ = State::kHeader;
  bool boundaryPending_ = false;
  bool markerSeen_ = false;
  int keptParts_ = -1;  // 0 at the end: exactly one part remained
  bool partHeader_ = false;    // in the header of the part last kept
  bool partEncoding_ = false;  // that header has a transfer encoding
  Delimiters delimiters_;
  char first_[kLineSize];
  char second_[kLineSize];
};

// Second pass, on a mail with one part left: the multipart field, the
// preamble, the delimiters and the epilogue go; every line of the part
// after its delimiter (its header lines, its empty line, its body) follows
// the mail header. When the part has a Content-Transfer-Encoding field of
// its own, the mail header's one goes too: the part's says how its body is
// written.
class MakeSinglePart : public LineHandler {
 public:
  MakeSinglePart(const Delimiters& d, bool partHasEncoding)
      : delimiters_(d), dropEncoding_(partHasEncoding) {}

  void OnLine(FilterPass& pass, char* line, std::size_t n) override {
    pass.MarkChanged();  // the result replaces the mail whatever it holds
    if (inHeader_) {
      if (line[0] == '\n') {
        inHeader_ = false;
        skipping_ = true;
      } else if (line[0] == ' ' || line[0] == '\t') {
        if (!skipping_) pass.Write(line, n);
      } else if (StartsNoCase(line, kMultipart) ||
                 (dropEncoding_ && StartsNoCase(line, kEncoding))) {
        skipping_ = true;  // the field and its continuation lines
      } else {
        skipping_ = false;
        pass.Write(line, n);
      }
      return;
    }
    if (skipping_ && delimiters_.IsOpen(line, n)) {
      skipping_ = false;  // the part begins after its delimiter
    } else if (delimiters_.IsClose(line, n)) {
      skipping_ = true;
    } else if (!skipping_) {
      // A line of the part; also a delimiter among the lines that the
      // first pass copied unseen after the part's own: it is one of them.
      pass.Write(line, n);
    }
    pass.PassLinesUntilDashes(!skipping_);
  }

  OverLong OnOverLongLine(FilterPass&) override {
    return !inHeader_ && skipping_ ? OverLong::kDrop : OverLong::kCopy;
  }

  void OnEnd(FilterPass& pass) override { pass.MarkChanged(); }

 private:
  const Delimiters& delimiters_;
  const bool dropEncoding_;
  bool inHeader_ = true;
  bool skipping_ = false;
};

}  // namespace

void StripGatewayAttachments(MailFile& mail) {
  RemoveParts first;
  if (FilterPass::Run(mail, "GRD", first) != PassResult::kReplaced) return;
  if (!first.onePartLeft()) return;
  // A mail left with one part shows it in its status.
  if (!mail.EditStatus(kSinglePartStatus, sizeof kSinglePartStatus - 1)) {
    mail.Fail();
    return;
  }
  MakeSinglePart second(first.delimiters(), first.keptPartHasEncoding());
  FilterPass::Run(mail, "GRD", second);
}


}  // namespace vmrn
