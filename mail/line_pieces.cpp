// The piece list: the stretches a mail is made of after a filter pass.
#include "mail/line_io.h"

#include "mail/line_scan.h"

namespace vmrn {

using line_scan::IsOwnRun;

void PieceList::Add(const MailPiece& piece) {
  if (piece.length == 0) return;
  if (!pieces_.empty()) {
    MailPiece& last = pieces_[pieces_.size() - 1];
    // One pair of flags speaks for the whole joined piece, so both must match. Offsets decide for
    // own runs and file pieces: offset 0 with length 100 is continued by offset 100.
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
      // PassWholePieces judges from this byte, without reading the piece, whether a line ended
      // there.
      last.last = piece.last;
      return;
    }
  }
  // Clear leaves this flag set.
  if (!pieces_.Add(piece)) failed_ = true;
}

void PieceList::Swap(PieceList& other) {
  pieces_.Swap(other.pieces_);
  // The flag travels with its pieces, so a failure stays with the list it happened in.
  const bool f = failed_;
  failed_ = other.failed_;
  other.failed_ = f;
}

}  // namespace vmrn
