// FilterPass: the read-copy-replace frame every received-mail filter runs
// in. The frame reads the mail's working copy line by line into its
// 4096-byte line buffer, applies the rule for over-long lines, hands every
// other line to the filter, and collects what the filter writes (in memory,
// or in a scratch file once it outgrows memory). When the filter changed
// the mail, its output becomes the working copy; else it is dropped. The
// filter never learns where its input and output are.
#pragma once

#include <cstddef>

#include "mail/line_io.h"
#include "mail/mail_file.h"

namespace vmrn {

class FilterPass;

// What to do with an over-long line: copy it through unexamined, or leave
// it out (a filter that is dropping a part of the mail).
enum class OverLong { kCopy, kDrop };

// What a filter supplies: its handling of each line, and its state.
class LineHandler {
 public:
  virtual ~LineHandler() = default;

  // One line of `length` bytes (at most kLineSize - 1, usually ending in a
  // line feed) in the frame's buffer of kLineSize bytes, NUL-terminated. The
  // handler may change the buffer; nothing is written unless it writes.
  virtual void OnLine(FilterPass& pass, char* line, std::size_t length) = 0;

  // A line that filled the buffer without a line feed. It is not shown to
  // the handler; the handler only says whether it is copied or dropped.
  virtual OverLong OnOverLongLine(FilterPass&) { return OverLong::kCopy; }

  // The end of the input (not called after Stop).
  virtual void OnEnd(FilterPass&) {}
};

// How a pass ended.
enum class PassResult {
  kUnchanged,  // the filter changed nothing
  kReplaced,   // the filtered copy is the mail's working copy now
  kNotRun,     // the mail could not be read or no scratch file made
  kFailed,     // reading or writing failed; the mail is to stay as it was
};

class FilterPass {
 public:
  // Runs one pass of `handler` over the mail's current content, with the
  // three-letter prefix of the files it may make; a changed copy becomes
  // the mail's current content. A pass that fails marks the mail failed.
  static PassResult Run(MailFile& mail, const char* prefix, LineHandler& handler,
                        std::size_t blockSize = kDefaultBlockSize);

  // Writes to the filtered copy, LF as CR LF.
  void Write(const char* text, std::size_t n) { out_.Write(text, n); }
  void Write(const char* text) { out_.Write(text); }

  // Reads the next line as it comes, without the over-long rule, into
  // out[size]; returns its length, 0 at the end of the input. For filters
  // that look ahead or join lines.
  std::size_t ReadAhead(char* out, std::size_t size) {
    return in_.ReadLine(out, size);
  }

  // From the start of a line: the lines up to the first that begins with
  // "--" (as MIME delimiters do) go to the output unchanged (copy) or
  // nowhere, without being shown to the handler; for the long stretches of
  // a multipart body a filter does not look into. Reading goes on at a line
  // start: that line, or one the frame could not tell about, which the
  // handler then sees as usual.
  void PassLinesUntilDashes(bool copy) {
    in_.PassLinesUntilDashes(copy ? &out_ : nullptr);
  }

  // The first byte of the next line, without reading it; -1 at the end.
  int PeekByte() { return in_.PeekByte(); }

  // After a line read by ReadAhead that filled its buffer: the rest of that
  // physical line, copied to the output or dropped.
  void PassRestOfLine(bool copy) { in_.PassRestOfLine(copy ? &out_ : nullptr); }

  // True when what was written so far ends with a line feed.
  bool AtLineStart() const { return out_.lastByte() == '\n'; }

  // Stops reading. A pass that has changed the mail still copies the rest
  // of it, so that nothing is lost.
  void Stop() { stopped_ = true; }

  // The mail is to be replaced by the copy at the end of the pass.
  void MarkChanged() { changed_ = true; }
  bool changed() const { return changed_; }

 private:
  FilterPass(std::size_t blockSize) : in_(blockSize), out_(blockSize) {}
  PassResult Pump(MailFile& mail, LineHandler& handler);
  static std::FILE* MakeScratch(void* context);

  LineReader in_;
  LineWriter out_;
  bool stopped_ = false;
  bool changed_ = false;
  bool noCopy_ = false;  // the scratch file could not be made
  const char* path_ = nullptr;
  const char* prefix_ = nullptr;
  char line_[kLineSize];
};

// True for a line read into a buffer of `size` bytes that filled it without
// reaching a line feed.
inline bool IsOverLong(const char* line, std::size_t length,
                       std::size_t size = kLineSize) {
  return length == size - 1 && line[length - 1] != '\n';
}

}  // namespace vmrn
