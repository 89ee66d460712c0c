#include "mail/mail_file.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "mail/marks.h"
#include "platform/files.h"
#include "platform/held_files.h"

namespace vmrn {

namespace {

// The first read of a mail: its header, for most mail.
constexpr std::size_t kFirstBlock = 8192;

}  // namespace

MailFile::MailFile(const char* path, std::size_t memoryLimit)
    : mail_(path), limit_(memoryLimit) {}

MailFile::~MailFile() {
  Release();
  pieces_.Clear();
  Collect();
}

bool MailFile::Open() {
  if (original_ != nullptr) return true;
  // Asked before any try: on Windows a read-only file refuses to be
  // written with access denied, as a held one does, and the user's word is
  // not to be waited out.
  readOnly_ = IsReadOnlyFile(mail_);
  if (readOnly_) waits_.EndWaiting();
  if (waits_.Open(mail_, "rb", &original_) != FileStatus::kDone) return false;
  std::setvbuf(original_, nullptr, _IONBF, 0);
  long end = std::fseek(original_, 0, SEEK_END) == 0 ? std::ftell(original_) : -1;
  OwnedBytes first(end >= 0 && std::fseek(original_, 0, SEEK_SET) == 0
                       ? static_cast<char*>(std::malloc(kFirstBlock))
                       : nullptr);
  std::size_t n =
      first != nullptr ? std::fread(first.get(), 1, kFirstBlock, original_) : 0;
  if (first == nullptr || std::ferror(original_) ||
      (n < kFirstBlock && static_cast<long>(n) != end)) {
    first.reset();
    Release();
    return false;
  }
  // The mail as it is: its first block in memory, the rest in its file.
  MailPiece head;
  head.memory = first.get();
  head.length = n;
  head.raw = true;
  if (n > 0) head.last = first.get()[n - 1];
  MailPiece rest;
  rest.file = original_;
  rest.offset = static_cast<long>(n);
  rest.length = end > static_cast<long>(n) ? static_cast<std::size_t>(end) - n : 0;
  rest.raw = true;
  if (!AddBlock(first, kFirstBlock)) {
    first.reset();
    Release();
    return false;
  }
  return AddPiece(pieces_, head) && AddPiece(pieces_, rest);
}

bool MailFile::AddBlock(OwnedBytes& memory, std::size_t size) {
  if (!blocks_.Add(Block{memory.get(), size})) return false;
  static_cast<void>(memory.release());  // the blocks' now
  return true;
}

bool MailFile::Uses(const char* memory, std::size_t size) const {
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const MailPiece& p = pieces_.data()[i];
    if (p.memory != nullptr && p.memory < memory + size &&
        memory < p.memory + p.length)
      return true;
  }
  return false;
}

bool MailFile::Uses(std::FILE* file) const {
  for (std::size_t i = 0; i < pieces_.size(); ++i)
    if (pieces_.data()[i].file == file) return true;
  return false;
}

void MailFile::Collect() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (Uses(blocks_[i].memory, blocks_[i].size)) {
      blocks_[kept++] = blocks_[i];
    } else {
      std::free(blocks_[i].memory);
    }
  }
  blocks_.KeepFirst(kept);
  for (std::FILE*& f : scratch_) {
    if (f != nullptr && !Uses(f)) {
      std::fclose(f);  // the system removes it
      f = nullptr;
    }
  }
}

void MailFile::Accept(WriterOutput&& output, const char* prefix) {
  PieceList& pieces = output.pieces;
  OwnedBytes memory = std::move(output.memory);
  const std::size_t length = output.length;
  std::FILE* scratch = output.file.release();
  if (!changed_ && prefix != nullptr) {
    std::strncpy(prefix_, prefix, sizeof prefix_ - 1);
    prefix_[sizeof prefix_ - 1] = '\0';
  }
  changed_ = true;
  ++accepted_;
  // The filter's memory is held whatever the limit: it is the content now.
  bool held = memory == nullptr || AddBlock(memory, length);
  if (!held) memory.reset();
  if (scratch != nullptr) {
    for (std::FILE*& f : scratch_) {
      if (f == nullptr) {
        f = scratch;
        scratch = nullptr;
        break;
      }
    }
  }
  if (!held || scratch != nullptr || !output.ok) {
    // Could not be held: the mail is to stay as it was.
    if (scratch != nullptr) std::fclose(scratch);
    failed_ = true;
    pieces.Clear();
  }
  pieces_.Swap(pieces);
  Collect();
}

bool MailFile::EditStatus(const char* status, std::size_t length) {
  if (editCount_ >= kMostStatusEdits) return false;
  edits_[editCount_++] = {status, length};
  return true;
}

void MailFile::Release() {
  if (original_ == nullptr) return;
  std::fclose(original_);
  original_ = nullptr;
}

CommitResult MailFile::Commit() {
  if (failed_ || original_ == nullptr || readOnly_) return CommitResult::kFailed;
  if (!changed_) {
    Release();
    return editCount_ == 0 ? CommitResult::kUntouched : WriteStatus();
  }
  return WriteResult();
}

// The status is all that changes: its bytes over the mail's own status
// line, now that no filter can fail any more. Whether the line takes them
// is seen first in the mail's first block, which is still in memory: a
// mail without a status line, or with the status it would get, is not
// opened for writing at all.
CommitResult MailFile::WriteStatus() {
  if (pieces_.size() == 0 || pieces_.data()[0].memory == nullptr)
    return CommitResult::kUntouched;  // an empty mail
  const MailPiece& first = pieces_.data()[0];
  char head[32];
  const std::size_t n = first.length < sizeof head ? first.length : sizeof head;
  std::memcpy(head, first.memory, n);
  bool takes = false;
  for (int i = 0; i < editCount_; ++i)
    takes = OverwriteStatus(head, n, edits_[i].status, edits_[i].length) || takes;
  if (!takes || std::memcmp(head, first.memory, n) == 0) return CommitResult::kUntouched;
  // Held without write sharing by another program, the mail cannot be
  // opened: tried again within the mail's bound; past it the mail stays as
  // it was, and that is a failure.
  std::FILE* f = nullptr;
  if (waits_.Open(mail_, "r+b", &f) != FileStatus::kDone) {
    failedStep_ = WriteStep::kStatusLine;
    return CommitResult::kFailed;
  }
  bool wrote = false;
  for (int i = 0; i < editCount_; ++i)
    wrote = OverwriteStatus(f, edits_[i].status, edits_[i].length) || wrote;
  bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0) failed = true;
  if (failed) {
    failedStep_ = WriteStep::kStatusLine;
    return CommitResult::kFailed;
  }
  return wrote ? CommitResult::kWritten : CommitResult::kUntouched;
}

// The one file the result is written to: made beside the mail, the status
// edits made in it, flushed to disk once, then moved over the mail.
CommitResult MailFile::WriteResult() {
  const std::size_t tempSize = TempNameSize(mail_);
  OwnedBytes temp(static_cast<char*>(std::malloc(tempSize)));
  std::FILE* file =
      temp != nullptr ? MakeTempFile(mail_, prefix_, temp.get(), tempSize) : nullptr;
  if (file == nullptr) {
    failedStep_ = WriteStep::kMakeFile;
    return CommitResult::kFailed;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  LineWriter out;
  out.Adopt(file);
  // The status edits go into a copy of the first bytes where those are in
  // memory (mostly a filter's header), else into the file written. The
  // bytes they test hold no line feed, so writing them out changes none.
  char head[32];
  const MailPiece* first = pieces_.size() > 0 ? pieces_.data() : nullptr;
  bool inMemory = editCount_ > 0 && first != nullptr && first->memory != nullptr &&
                  first->length >= sizeof head;
  bool ok = true;
  if (inMemory) {
    std::memcpy(head, first->memory, sizeof head);
    for (int i = 0; i < editCount_; ++i)
      OverwriteStatus(head, sizeof head, edits_[i].status, edits_[i].length);
    MailPiece start = *first;
    start.memory = head;
    start.length = sizeof head;
    start.last = head[sizeof head - 1];
    MailPiece rest = *first;
    rest.memory += sizeof head;
    rest.length -= sizeof head;
    PieceList edited;  // one list: a CR at the end of one piece counts for the next
    ok = AddPiece(edited, start) && AddPiece(edited, rest);
    for (std::size_t i = 1; ok && i < pieces_.size(); ++i) ok = AddPiece(edited, pieces_[i]);
    ok = ok && WritePieces(edited.data(), edited.size(), out);
  } else {
    ok = WritePieces(pieces_.data(), pieces_.size(), out);
  }
  if (ok && editCount_ > 0 && !inMemory) {
    std::FILE* f = out.Flush();
    ok = f != nullptr;
    for (int i = 0; ok && i < editCount_; ++i)
      OverwriteStatus(f, edits_[i].status, edits_[i].length);
  }
  ok = ok && out.Finish();
  if (!ok) failedStep_ = WriteStep::kWriteFile;
  out.Abandon();
  Release();
  pieces_.Clear();
  Collect();
  // The move and the removal share the mail's bound with its opening.
  const bool moved = ok && waits_.MoveOver(temp.get(), mail_) == FileStatus::kDone;
  if (ok && !moved) failedStep_ = WriteStep::kMoveOver;
  if (!moved && waits_.Remove(temp.get()) != FileStatus::kDone) NoteLeftFile(temp.get());
  return moved ? CommitResult::kWritten : CommitResult::kFailed;
}

}  // namespace vmrn
