// The piece list: the stretches a mail is made of after a filter pass.
#include "mail/line_io.h"

#include <cstdlib>

#include "mail/line_scan.h"

namespace vmrn {

using line_scan::IsOwnRun;

PieceList::~PieceList() { std::free(pieces_); }

void PieceList::Add(const MailPiece& piece) {
  if (piece.length == 0) return;
  if (count_ > 0) {
    MailPiece& last = pieces_[count_ - 1];
    bool continues =
        last.raw == piece.raw && last.noDashLines == piece.noDashLines &&
        (IsOwnRun(last) && IsOwnRun(piece)
             ? last.offset + static_cast<long>(last.length) == piece.offset
         : last.memory != nullptr
             ? last.memory + last.length == piece.memory
             : piece.memory == nullptr && last.file == piece.file &&
                   last.offset + static_cast<long>(last.length) == piece.offset);
    if (continues) {
      last.length += piece.length;
      last.last = piece.last;
      return;
    }
  }
  if (count_ == capacity_) {
    std::size_t grown = capacity_ < 8 ? 8 : capacity_ * 2;
    MailPiece* p = static_cast<MailPiece*>(std::realloc(pieces_, grown * sizeof *p));
    if (p == nullptr) {
      failed_ = true;
      return;
    }
    pieces_ = p;
    capacity_ = grown;
  }
  pieces_[count_++] = piece;
}

void PieceList::Swap(PieceList& other) {
  MailPiece* p = pieces_;
  std::size_t n = count_, c = capacity_;
  bool f = failed_;
  pieces_ = other.pieces_;
  count_ = other.count_;
  capacity_ = other.capacity_;
  failed_ = other.failed_;
  other.pieces_ = p;
  other.count_ = n;
  other.capacity_ = c;
  other.failed_ = f;
}

}  // namespace vmrn
