// The piece list: the stretches a mail is made of after a filter pass,
// each joined to the one before it where it continues it.
#include "mail/line_io.h"

#include "mail/line_scan.h"

namespace vmrn {

using line_scan::IsOwnRun;

bool AddPiece(PieceList& pieces, const MailPiece& piece) {
  if (piece.length == 0) return true;
  if (!pieces.empty()) {
    MailPiece& last = pieces[pieces.size() - 1];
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
      return true;
    }
  }
  return pieces.Add(piece);
}

}  // namespace vmrn
