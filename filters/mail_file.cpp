#include "filters/mail_file.h"

#include <cstdlib>
#include <cstring>

#include "filters/line_io.h"
#include "filters/marks.h"
#include "platform/files.h"

namespace vmrn {

namespace {

// The first read of a mail: its header, for most mail.
constexpr std::size_t kFirstBlock = 8192;

// The size of an open file, or -1 when it cannot be told.
long FileEnd(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  return std::ftell(f);
}

}  // namespace

MailFile::MailFile(const char* path, std::size_t memoryLimit)
    : mail_(path), limit_(memoryLimit) {}

MailFile::~MailFile() {
  Release();
  DropScratch();
  std::free(memory_);
}

bool MailFile::Open() {
  if (original_ != nullptr) return true;
  original_ = OpenFile(mail_, "rb");
  if (original_ == nullptr) return false;
  std::setvbuf(original_, nullptr, _IONBF, 0);
  tailEnd_ = FileEnd(original_);
  memory_ = static_cast<char*>(std::malloc(kFirstBlock));
  bool read = memory_ != nullptr && std::fseek(original_, 0, SEEK_SET) == 0;
  if (read) {
    length_ = std::fread(memory_, 1, kFirstBlock, original_);
    read = !std::ferror(original_);
  }
  if (!read) {
    Release();
    std::free(memory_);
    memory_ = nullptr;
    length_ = 0;
    return false;
  }
  tail_ = original_;
  tailOffset_ = static_cast<long>(length_);
  crBeforeTail_ = length_ > 0 && memory_[length_ - 1] == '\r';
  return true;
}

MailText MailFile::text() const {
  MailText t;
  t.memory = memory_;
  t.length = length_;
  t.tail = tail_;
  t.tailOffset = tailOffset_;
  t.crBeforeTail = crBeforeTail_;
  return t;
}

std::size_t MailFile::size() const {
  std::size_t n = length_;
  if (tail_ != nullptr && tailEnd_ > tailOffset_)
    n += static_cast<std::size_t>(tailEnd_ - tailOffset_);
  return n;
}

void MailFile::DropScratch() {
  if (scratch_ != nullptr) std::fclose(scratch_);  // the system removes it
  if (tail_ == scratch_) tail_ = nullptr;
  scratch_ = nullptr;
}

void MailFile::Accept(char* memory, std::size_t length, std::FILE* tail,
                      long tailOffset, bool crBeforeTail, const char* prefix) {
  if (!changed_ && prefix != nullptr) {
    std::strncpy(prefix_, prefix, sizeof prefix_ - 1);
    prefix_[sizeof prefix_ - 1] = '\0';
  }
  changed_ = true;
  std::free(memory_);
  memory_ = memory;
  length_ = memory != nullptr ? length : 0;
  if (tail != nullptr && tail != original_ && tail != scratch_) {
    // A filter's output in a scratch file of its own replaces the one
    // before it.
    DropScratch();
    scratch_ = tail;
    tailEnd_ = FileEnd(tail);
  }
  if (tail != nullptr && tailEnd_ >= 0 && tailOffset >= tailEnd_)
    tail = nullptr;  // all of it copied
  if (tail != scratch_) DropScratch();  // no longer part of the content
  tail_ = tail;
  tailOffset_ = tail != nullptr ? tailOffset : 0;
  crBeforeTail_ = tail != nullptr && crBeforeTail;
}

void MailFile::EditStatus(const char* status, std::size_t length) {
  if (editCount_ < static_cast<int>(sizeof edits_ / sizeof edits_[0]))
    edits_[editCount_++] = {status, length};
}

void MailFile::Release() {
  if (original_ == nullptr) return;
  std::fclose(original_);
  if (tail_ == original_) tail_ = nullptr;
  original_ = nullptr;
}

bool MailFile::Commit() {
  if (failed_ || original_ == nullptr) return false;
  if (!changed_) {
    // The status is all that changes: two bytes over the mail's own status
    // line, now that no filter can fail any more.
    Release();
    if (editCount_ == 0) return true;
    if (std::FILE* f = OpenFile(mail_, "r+b")) {
      for (int i = 0; i < editCount_; ++i)
        OverwriteStatus(f, edits_[i].status, edits_[i].length);
      std::fclose(f);
    }
    return true;
  }
  return WriteResult();
}

// The one file the result is written to: made beside the mail, the status
// edits made in it, flushed to disk once, then moved over the mail.
bool MailFile::WriteResult() {
  char temp[kPathSize];
  if (!MakeTempFile(mail_, prefix_, temp, sizeof temp)) return false;
  LineWriter out;
  bool ok = out.Open(temp, LineWriter::kUpdate);
  if (ok) {
    LineReader in;
    in.OpenParts(memory_, length_, tail_, tailOffset_, crBeforeTail_);
    in.CopyRest(out);
    ok = !in.failed();
    in.Close();
  }
  if (ok && editCount_ > 0) {
    std::FILE* f = out.Flush();
    ok = f != nullptr;
    for (int i = 0; ok && i < editCount_; ++i)
      OverwriteStatus(f, edits_[i].status, edits_[i].length);
  }
  ok = ok && out.Finish();
  out.Abandon();
  Release();
  DropScratch();
  if (ok && MoveFileOver(temp, mail_)) return true;
  RemoveFile(temp);
  return false;
}

}  // namespace vmrn
