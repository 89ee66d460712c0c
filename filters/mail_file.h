// One received mail while the filters work on it. The first filter that
// changes the mail leaves its copy beside it as the working copy; every
// later filter reads and replaces that copy; at the end the working copy
// goes over the mail in one step. So the mail is only ever the original or
// the result of every filter, also when a filter fails or the host is
// stopped half-way (a stale working copy then has a temporary file's name).
#pragma once

#include <cstddef>

namespace vmrn {

class MailFile {
 public:
  explicit MailFile(const char* path);
  ~MailFile();  // removes a working copy that was not committed
  MailFile(const MailFile&) = delete;
  MailFile& operator=(const MailFile&) = delete;

  // The mail as the host named it.
  const char* path() const { return mail_; }
  // The file the next filter reads: the working copy once there is one.
  const char* current() const { return work_[0] != '\0' ? work_ : mail_; }

  // A filter's finished copy (at `temp`) becomes the current content.
  // Returns false when it could not (the copy is then removed).
  bool Accept(const char* temp);

  // A filter could not finish its work: the mail is to stay as it was.
  void Fail() { failed_ = true; }
  bool failed() const { return failed_; }

  // Puts the working copy over the mail, unless a filter failed. Returns
  // true when the mail now holds every filter's change (or none was made).
  bool Commit();

 private:
  const char* mail_;
  char work_[260] = {};
  bool failed_ = false;
};

// Runs one filter on a mail on its own, its result committed at once.
inline void RunAlone(void (*filter)(MailFile&), const char* path) {
  MailFile mail(path);
  filter(mail);
  mail.Commit();
}

}  // namespace vmrn
