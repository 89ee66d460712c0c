#include "filters/mail_file.h"

#include <cstring>

#include "platform/files.h"

namespace vmrn {

MailFile::MailFile(const char* path) : mail_(path) {}

MailFile::~MailFile() {
  if (work_[0] != '\0') RemoveFile(work_);
}

bool MailFile::Accept(const char* temp) {
  if (work_[0] == '\0') {
    std::size_t n = std::strlen(temp);
    if (n >= sizeof work_) {
      RemoveFile(temp);
      return false;
    }
    std::memcpy(work_, temp, n + 1);
    return true;
  }
  if (MoveFileOver(temp, work_)) return true;
  RemoveFile(temp);
  return false;
}

bool MailFile::Commit() {
  if (failed_) return false;
  if (work_[0] == '\0') return true;
  if (!MoveFileOver(work_, mail_)) return false;  // the destructor removes it
  work_[0] = '\0';
  return true;
}

}  // namespace vmrn
