// One received mail while the filters work on it: its working copy. The
// mail is opened once and its first block read; every filter reads the
// current content and hands back its result, which becomes the content.
// The content is bytes in memory (as they go to the file, CR LF line ends),
// followed by a tail that still lies in a file: the part of the mail or of
// a scratch file that no filter has had to copy yet. So a filter that
// changes only the header costs the header, whatever the size of the mail.
// A filter's output outgrows memory at kWorkingCopyLimit: it goes on in a
// scratch file beside the mail, which the system removes when it is closed.
// At the end one new file beside the mail takes the result, is flushed to
// disk once and replaces the mail in one step. So the mail is only ever the
// original or the result of every filter, also when a filter fails or the
// host is stopped half-way (a stale copy then has a temporary file's name).
#pragma once

#include <cstddef>
#include <cstdio>

namespace vmrn {

// The most of a filter's output held in memory. A pass holds at most its
// input and its output, so a mail never costs more than twice this.
constexpr std::size_t kWorkingCopyLimit = 32u << 20;

// What a mail holds at one moment: `length` bytes at `memory`, then, when
// `tail` is set, that file from `tailOffset` to its end. `crBeforeTail`:
// whether the byte before the tail counts as a carriage return (a line feed
// at its start then needs none).
struct MailText {
  const char* memory = nullptr;
  std::size_t length = 0;
  std::FILE* tail = nullptr;
  long tailOffset = 0;
  bool crBeforeTail = false;
};

class MailFile {
 public:
  explicit MailFile(const char* path, std::size_t memoryLimit = kWorkingCopyLimit);
  ~MailFile();  // drops a working copy that was not committed
  MailFile(const MailFile&) = delete;
  MailFile& operator=(const MailFile&) = delete;

  // The mail as the host named it.
  const char* path() const { return mail_; }

  // Opens the mail and reads its first block. Returns false when it cannot
  // be read; the filters then leave it alone.
  bool Open();
  bool opened() const { return original_ != nullptr; }

  // The current content, for one filter pass to read.
  MailText text() const;
  // How many bytes the current content holds (for reserving memory).
  std::size_t size() const;
  std::size_t memoryLimit() const { return limit_; }

  // A filter's result becomes the current content: `memory` (allocated with
  // std::malloc, taken over; may be null), then `tail` from `tailOffset`
  // (a file of the current content, or a scratch file the filter wrote,
  // taken over). `prefix` names the filter for the temporary file.
  void Accept(char* memory, std::size_t length, std::FILE* tail,
              long tailOffset, bool crBeforeTail, const char* prefix);

  // A status string of `length` bytes to be written over the start of the
  // host's status line, once every filter has finished; in order with
  // other such edits. See OverwriteStatus.
  void EditStatus(const char* status, std::size_t length);

  // A filter could not finish its work: the mail is to stay as it was.
  void Fail() { failed_ = true; }
  bool failed() const { return failed_; }
  // True when some filter changed the content.
  bool changed() const { return changed_; }

  // Lets go of the mail (its file handle) without changing it.
  void Release();

  // Puts the result over the mail, unless a filter failed: the working copy
  // through one new file beside the mail (written, flushed, renamed); a
  // mail whose only change is its status gets it written in place. Returns
  // true when the mail now holds every filter's change (or none was made).
  bool Commit();

 private:
  void DropScratch();
  bool WriteResult();

  const char* mail_;
  std::size_t limit_;
  std::FILE* original_ = nullptr;  // the mail, opened once
  char* memory_ = nullptr;         // the content's memory part (malloc'ed)
  std::size_t length_ = 0;
  std::FILE* tail_ = nullptr;      // original_, scratch_ or null
  long tailOffset_ = 0;
  long tailEnd_ = -1;  // the tail file's size; -1 when unknown
  bool crBeforeTail_ = false;
  std::FILE* scratch_ = nullptr;   // a filter's output that outgrew memory
  bool changed_ = false;
  bool failed_ = false;
  char prefix_[4] = "GRD";
  struct Edit {
    const char* status;
    std::size_t length;
  };
  Edit edits_[4];
  int editCount_ = 0;
};

// Runs one filter on a mail on its own, its result committed at once.
inline void RunAlone(void (*filter)(MailFile&), const char* path) {
  MailFile mail(path);
  if (!mail.Open()) return;
  filter(mail);
  mail.Commit();
}

}  // namespace vmrn
