// One received mail while the filters work on it: its working copy. The
// mail is opened once and its first block read; every filter reads the
// current content and hands back its result, which becomes the content.
// The content is a list of pieces (see line_io.h): what the filters wrote,
// in memory, and the stretches they passed through unchanged, which stay
// where they were: in the mail's own file. So a filter that changes only
// the header costs the header, whatever the size of the mail. A filter
// writes at most kWorkingCopyLimit bytes into memory; past that, its output
// goes on in a scratch file beside the mail, which the system removes when
// it is closed. At the end one new
// file beside the mail takes the result, is flushed to disk once and
// replaces the mail in one step. So the mail is only ever the original or
// the result of every filter, also when a filter fails or the host is
// stopped half-way (a stale copy then has a temporary file's name).
#pragma once

#include <cstddef>
#include <cstdio>

#include "mail/line_io.h"
#include "platform/growing_buffer.h"
#include "platform/held_files.h"
#include "platform/owned.h"

namespace vmrn {

// What Commit did with the mail.
enum class CommitResult {
  kWritten,    // the mail holds every filter's change
  kUntouched,  // nothing to write: no change, or a status with no status
               // line to go over
  kFailed,     // a filter failed, or the result could not be written: the
               // mail is as it was
};

// Where putting the result over the mail failed (MailFile::failedStep).
enum class WriteStep {
  kNone,        // nothing failed, or a filter did (the mail was not written)
  kMakeFile,    // the new file beside the mail could not be made
  kWriteFile,   // the new file could not be written or flushed to disk
  kMoveOver,    // the new file could not be moved over the mail
  kStatusLine,  // the status could not be written over the mail's status line
};

// The most a filter writes into memory; what it writes past that goes to a
// scratch file. A mail holds at most two filters' output at once (the
// input of a pass and its output).
constexpr std::size_t kWorkingCopyLimit = 32u << 20;

// The status edits a mail keeps (two filters make one each today).
constexpr int kMostStatusEdits = 4;

class MailFile {
 public:
  explicit MailFile(const char* path, std::size_t memoryLimit = kWorkingCopyLimit);
  ~MailFile();  // drops a working copy that was not committed
  MailFile(const MailFile&) = delete;
  MailFile& operator=(const MailFile&) = delete;

  // The mail as the host named it.
  const char* path() const { return mail_; }

  // Opens the mail and reads its first block. Returns false when it cannot
  // be read; the filters then leave it alone. A mail that another program
  // holds is waited for (platform/held_files.h), within the mail's bound;
  // a read-only one is not: whether it is is asked first.
  bool Open();
  bool opened() const { return original_ != nullptr; }
  // True when Open found the mail's read-only attribute set: the user's
  // word that it is not to be changed. It may be read (the newsgroup
  // import), but Commit never writes it and nothing is waited for.
  bool readOnly() const { return readOnly_; }

  // The current content, for one filter pass to read.
  const MailPiece* pieces() const { return pieces_.data(); }
  std::size_t pieceCount() const { return pieces_.size(); }
  std::size_t memoryLimit() const { return limit_; }

  // A filter's result becomes the current content: its pieces, pointing
  // into its memory, into the current content, or into its scratch file;
  // the memory and the file are taken over. `prefix` names the filter for
  // the file that replaces the mail.
  void Accept(WriterOutput&& output, const char* prefix);

  // Gives back the memory and files that the content no longer uses.
  void Collect();

  // A status string of `length` bytes to be written over the start of the
  // host's status line, once every filter has finished; in order with
  // other such edits. See OverwriteStatus. At most kMostStatusEdits: one
  // past them is refused (false, nothing kept), and the filter that made it
  // fails the mail rather than let it go out without its status.
  [[nodiscard]] bool EditStatus(const char* status, std::size_t length);

  // A filter could not finish its work: the mail is to stay as it was.
  void Fail() { failed_ = true; }
  bool failed() const { return failed_; }
  // How many changes the filters have handed in so far (results accepted
  // and status edits): a filter that raised it changed the mail.
  int changeCount() const { return accepted_ + editCount_; }

  // Lets go of the mail (its file handle) without changing it.
  void Release();

  // Puts the result over the mail, unless a filter failed or the mail is
  // read-only: the working copy through one new file beside the mail
  // (written, flushed, moved over the mail; the move, and the removal of
  // the file when it fails, tried again while another program holds a
  // file: platform/held_files.h); a mail whose only change is its status
  // gets it written in place, where its status line takes it (the open for
  // writing tried again the same way). Every wait of the mail, from Open
  // on, shares one bound. A temporary file that cannot be removed is noted
  // for the next mail (NoteLeftFile).
  CommitResult Commit();
  // With kFailed from Commit for a result that could not be written: the
  // step that failed. kNone otherwise.
  WriteStep failedStep() const { return failedStep_; }

 private:
  // A block of memory (std::malloc) that the pieces may point into, owned
  // by blocks_ and freed by Collect once no piece uses it. Kept raw: the
  // buffer copies its items as bytes.
  struct Block {
    char* memory;
    std::size_t size;
  };
  // Takes `memory` over into blocks_ (it is then null); false, with
  // `memory` left to the caller, when no room can be had for it.
  bool AddBlock(OwnedBytes& memory, std::size_t size);
  bool Uses(const char* memory, std::size_t size) const;
  bool Uses(std::FILE* file) const;
  CommitResult WriteStatus();
  CommitResult WriteResult();

  const char* mail_;
  std::size_t limit_;
  std::FILE* original_ = nullptr;  // the mail, opened once
  bool readOnly_ = false;
  HeldFileWaits waits_;            // every wait of the mail, one bound
  PieceList pieces_;               // the current content
  GrowingBuffer<Block> blocks_;    // memory the pieces may point into
  std::FILE* scratch_[4] = {};     // scratch files the pieces may be in
  bool changed_ = false;
  int accepted_ = 0;
  bool failed_ = false;
  char prefix_[4] = "GRD";
  struct Edit {
    const char* status;
    std::size_t length;
  };
  Edit edits_[kMostStatusEdits];
  int editCount_ = 0;
  WriteStep failedStep_ = WriteStep::kNone;
};

}  // namespace vmrn
