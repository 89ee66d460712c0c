// LineReader: the lines of a piece list (a mail's working copy), block by block.
#include "mail/line_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mail/line_scan.h"

namespace vmrn {

using line_scan::CopyBlock;
using line_scan::FindByte;
using line_scan::FindLineStartingWith;

LineReader::LineReader(std::size_t blockSize)
    : block_(static_cast<char*>(std::malloc(blockSize < 2 ? 2 : blockSize))),
      blockSize_(blockSize < 2 ? 2 : blockSize) {
  data_ = block_.get();
  failed_ = block_ == nullptr;
}

LineReader::~LineReader() { Close(); }

void LineReader::OpenPieces(const MailPiece* pieces, std::size_t count) {
  Close();
  pieces_ = pieces;
  count_ = pieces != nullptr ? count : 0;
}

void LineReader::Close() {
  pieces_ = nullptr;
  count_ = piece_ = blockStart_ = pieceRead_ = 0;
  seekedFile_ = nullptr;
  seekedTo_ = 0;
  failed_ = block_ == nullptr;  // without its block it reads nothing
  data_ = block_.get();
  pos_ = end_ = 0;
}

// Called only when the block is used up. A piece in memory is handed out
// as it is, a block's size at a time; a piece in a file is read into the
// reader's own block. (Keeping what was read for the next filter costs
// more: fresh memory for every mail is slower than reading the file again
// from the system's cache, most of all under Windows' heap.)
bool LineReader::Fill() {
  pos_ = end_ = 0;
  data_ = block_.get();
  if (failed_ || pieces_ == nullptr) return false;
  for (; piece_ < count_; ++piece_, pieceRead_ = 0) {
    const MailPiece& p = pieces_[piece_];
    if (pieceRead_ >= p.length) continue;
    std::size_t n = p.length - pieceRead_ < blockSize_ ? p.length - pieceRead_ : blockSize_;
    if (p.memory != nullptr) {
      data_ = p.memory + pieceRead_;
    } else {
      // A seek only where this reader did not leave the file: under Wine
      // each one costs a call to the server.
      long at = p.offset + static_cast<long>(pieceRead_);
      if ((p.file != seekedFile_ || at != seekedTo_) &&
          std::fseek(p.file, at, SEEK_SET) != 0) {
        failed_ = true;
        return false;
      }
      if (std::fread(block_.get(), 1, n, p.file) != n) {
        // A piece promises its bytes: fewer is a failure, not an end.
        failed_ = true;
        seekedFile_ = nullptr;
        return false;
      }
      seekedFile_ = p.file;
      seekedTo_ = at + static_cast<long>(n);
    }
    blockStart_ = pieceRead_;
    pieceRead_ += n;
    end_ = n;
    return true;
  }
  return false;
}

std::size_t LineReader::ReadLine(char* out, std::size_t size) {
  std::size_t n = 0;
  const std::size_t limit = size - 1;
  while (n < limit) {
    if (pos_ == end_ && !Fill()) break;
    const char* s = data_ + pos_;
    std::size_t avail = end_ - pos_;
    if (avail > limit - n) avail = limit - n;
    // Plain bytes up to the first CR or LF.
    std::size_t k = avail;
    if (const char* cr = FindByte(s, k, '\r')) k = static_cast<std::size_t>(cr - s);
    if (const char* lf = FindByte(s, k, '\n')) k = static_cast<std::size_t>(lf - s);
    std::memcpy(out + n, s, k);
    n += k;
    pos_ += k;
    if (k == avail) continue;
    char c = data_[pos_++];
    if (c == '\n') {
      out[n++] = '\n';
      break;
    }
    // A CR: one LF together with an LF right after it (perhaps in the next
    // block), else a byte of its own.
    if (pos_ == end_) Fill();
    if (pos_ < end_ && data_[pos_] == '\n') {
      ++pos_;
      out[n++] = '\n';
      break;
    }
    out[n++] = '\r';
  }
  out[n] = '\0';
  return n;
}

// The bytes [from, to) of the block as a piece: in memory when the piece
// is, else where the block was read from.
MailPiece LineReader::PieceOf(std::size_t from, std::size_t to) const {
  const MailPiece& p = pieces_[piece_];
  MailPiece piece;
  piece.raw = p.raw;
  piece.noDashLines = p.noDashLines;  // a part of such a piece is one too
  piece.last = data_[to - 1];
  piece.length = to - from;
  if (p.memory != nullptr) {
    piece.memory = data_ + from;
  } else {
    piece.file = p.file;
    piece.offset = p.offset + static_cast<long>(blockStart_ + from);
  }
  return piece;
}

// What the reader has not read yet of p, the piece it is at.
MailPiece LineReader::UnreadOf(const MailPiece& p) const {
  MailPiece rest = p;
  if (rest.memory != nullptr) {
    rest.memory += pieceRead_;
  } else {
    rest.offset += static_cast<long>(pieceRead_);
  }
  rest.length -= pieceRead_;
  return rest;
}

// The block's bytes from pos_ to `stop` go to `to` (a piece where it takes
// one, else a copy), or nowhere.
void LineReader::Pass(std::size_t stop, LineWriter* to, bool noDashLines,
                      bool asWritten) {
  if (stop <= pos_) return;
  bool taken = false;
  if (to != nullptr && pieces_ != nullptr) {
    MailPiece piece = PieceOf(pos_, stop);
    if (noDashLines) piece.noDashLines = true;
    if (asWritten) piece.raw = false;
    taken = to->TakePiece(piece);
  }
  if (to != nullptr && !taken) CopyBlock(data_, pos_, stop, lastWasCr_, *to);
  lastWasCr_ = data_[stop - 1] == '\r';
  pos_ = stop;
}

void LineReader::CopyRest(LineWriter& to) {
  // What came before pos_ ended a line (ReadLine stops after a line feed),
  // unless the buffer was full; a lone CR right before it counts.
  lastWasCr_ = pos_ > 0 && data_[pos_ - 1] == '\r';
  for (;;) {
    if (pos_ == end_ && pieces_ != nullptr) {
      // What is not read yet goes as the pieces it is, unread.
      for (; piece_ < count_; ++piece_, pieceRead_ = 0) {
        const MailPiece& p = pieces_[piece_];
        if (pieceRead_ >= p.length) continue;
        if (!to.TakePiece(UnreadOf(p))) break;
        pieceRead_ = p.length;
      }
      if (piece_ == count_) return;
    }
    if (pos_ == end_ && !Fill()) return;
    Pass(end_, &to);
  }
}

// At a line start with the block used up: the pieces not read yet that
// hold no delimiter line go to `to` whole, unread (or nowhere). Returns
// whether what follows them starts a line.
bool LineReader::PassWholePieces(LineWriter* to) {
  for (; piece_ < count_; ++piece_, pieceRead_ = 0) {
    const MailPiece& p = pieces_[piece_];
    if (pieceRead_ >= p.length) continue;
    if (!p.noDashLines) return true;
    if (to != nullptr && !to->TakePiece(UnreadOf(p))) return true;
    pieceRead_ = p.length;
    lastWasCr_ = p.last == '\r';
    if (p.last != '\n') {
      // It ends inside a line: the rest of that line is read as usual.
      ++piece_;
      pieceRead_ = 0;
      return false;
    }
  }
  return true;
}

void LineReader::PassLinesUntilDashes(LineWriter* to) {
  static const char kDashes[] = "--";
  const std::size_t n = sizeof kDashes - 1;
  lastWasCr_ = pos_ > 0 && data_[pos_ - 1] == '\r';
  bool lineStart = true;
  for (;;) {
    if (pos_ == end_) {
      if (pieces_ != nullptr && lineStart) lineStart = PassWholePieces(to);
      if (!Fill()) return;
    }
    if (lineStart) {
      if (end_ - pos_ < n || std::memcmp(data_ + pos_, kDashes, n) == 0) return;
    }
    bool bareLf = false;
    const char* lf = FindLineStartingWith(data_ + pos_, end_ - pos_, kDashes[0],
                                          lastWasCr_, &bareLf);
    std::size_t stop = lf != nullptr ? static_cast<std::size_t>(lf - data_) + 1 : end_;
    // Without a bare line feed the bytes are as they would be written out.
    Pass(stop, to, true, !bareLf);
    lineStart = lf != nullptr;
  }
}

int LineReader::PeekByte() {
  if (pos_ == end_ && !Fill()) return -1;
  return static_cast<unsigned char>(data_[pos_]);
}

void LineReader::PassRestOfLine(LineWriter* to) {
  char chunk[kLineSize];
  for (;;) {
    std::size_t n = ReadLine(chunk, sizeof chunk);
    if (n == 0) return;
    if (to != nullptr) to->Write(chunk, n);
    if (chunk[n - 1] == '\n') return;
  }
}

}  // namespace vmrn
