// LineWriter: a filter's output, in memory up to its limit, then in a file;
// and the writing of a piece list into one.
#include "mail/line_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mail/line_scan.h"
#include "platform/files.h"

namespace vmrn {

using line_scan::FindBareLf;
using line_scan::FindByte;
using line_scan::IsOwnRun;

namespace line_scan {

bool CopyBlock(const char* block, std::size_t pos, std::size_t end,
               bool crBefore, LineWriter& to) {
  if (pos >= end) return crBefore;
  // Runs of the block go out whole; only a line feed without its carriage
  // return breaks a run, to put the CR in.
  std::size_t run = pos;
  for (std::size_t at = pos;;) {
    std::size_t lf = FindBareLf(block, at, end, at == pos ? crBefore : false);
    if (lf == end) break;
    to.WriteRaw(block + run, lf - run);
    to.WriteRaw("\r", 1);
    run = lf;
    at = lf + 1;
    if (at == end) break;
  }
  to.WriteRaw(block + run, end - run);
  return block[end - 1] == '\r';
}

}  // namespace line_scan

using line_scan::CopyBlock;

// ---- LineWriter ------------------------------------------------------------

LineWriter::LineWriter(std::size_t blockSize)
    : blockSize_(blockSize < 2 ? 2 : blockSize),
      fileBlockSize_(blockSize < 2 ? 2 : blockSize) {
  block_ = static_cast<char*>(std::malloc(blockSize_));
  if (block_ == nullptr) {
    // Without memory for a block, two bytes of the object do; slow, but
    // nothing is lost.
    block_ = small_;
    blockSize_ = fileBlockSize_ = sizeof small_;
  }
}

LineWriter::~LineWriter() {
  Abandon();
  if (block_ != small_) std::free(block_);
}

void LineWriter::Reset() {
  memoryLimit_ = 0;
  used_ = 0;
  ownStart_ = 0;
  pieces_.Clear();
  failed_ = false;
  lastByte_ = '\n';
  lastFromPiece_ = false;
}

void LineWriter::Adopt(std::FILE* file) {
  Abandon();
  file_ = file;
}

std::FILE* LineWriter::Release() {
  std::FILE* f = file_;
  file_ = nullptr;
  Reset();
  return f;
}

void LineWriter::OpenLater(Opener open, void* context) {
  Abandon();
  opener_ = open;
  openerContext_ = context;
}

void LineWriter::OpenMemory(std::size_t limit, Opener open, void* context) {
  OpenLater(open, context);
  if (limit < 2) return;  // no memory at all: a file from the first block
  memoryLimit_ = limit;
}

// The bytes the block may hold: in memory, never more than the limit.
std::size_t LineWriter::Capacity() const {
  return memoryLimit_ != 0 && memoryLimit_ < blockSize_ ? memoryLimit_ : blockSize_;
}

void LineWriter::EndOwnRun() {
  if (used_ <= ownStart_) return;
  MailPiece run;
  run.last = block_[used_ - 1];
  run.offset = static_cast<long>(ownStart_);
  run.length = used_ - ownStart_;
  if (!AddPiece(pieces_, run)) failed_ = true;
  ownStart_ = used_;
}

// The output so far as pieces in `out`, the runs of the block pointing
// into it. False when a piece could not be held: `out` is not all of it.
bool LineWriter::Resolve(PieceList& out) {
  EndOwnRun();
  if (failed_) return false;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    MailPiece p = pieces_[i];
    if (IsOwnRun(p)) {
      p.memory = block_ + p.offset;
      p.offset = 0;
    }
    if (!AddPiece(out, p)) return false;
  }
  return true;
}

// The output outgrew memory: the file is made and takes all of it, the
// pieces' bytes included, and the rest goes through a block of the
// ordinary size.
void LineWriter::Spill() {
  memoryLimit_ = 0;
  PieceList sofar;
  const bool resolved = Resolve(sofar);
  std::FILE* f = opener_ != nullptr ? opener_(openerContext_) : nullptr;
  opener_ = nullptr;
  if (f != nullptr) {
    std::setvbuf(f, nullptr, _IONBF, 0);
    LineWriter w(fileBlockSize_);
    w.Adopt(f);
    bool ok = resolved && WritePieces(sofar.data(), sofar.size(), w);
    ok = w.Flush() != nullptr && ok;
    file_ = w.Release();
    if (!ok) failed_ = true;
  } else {
    failed_ = true;
  }
  used_ = ownStart_ = 0;
  pieces_.Clear();
  if (blockSize_ != fileBlockSize_ && block_ != small_) {
    if (char* b = static_cast<char*>(std::malloc(fileBlockSize_))) {
      std::free(block_);
      block_ = b;
      blockSize_ = fileBlockSize_;
    }
  }
}

// Room for `need` more bytes (at most 2): a larger block while the output
// may stay in memory, else the block goes out.
void LineWriter::MakeRoom(std::size_t need) {
  if (Capacity() - used_ >= need) return;
  if (memoryLimit_ != 0 && blockSize_ < memoryLimit_ && block_ != small_) {
    std::size_t grown = blockSize_ < memoryLimit_ / 2 ? blockSize_ * 2 : memoryLimit_;
    if (char* b = static_cast<char*>(std::realloc(block_, grown))) {
      block_ = b;
      blockSize_ = grown;
      return;
    }
  }
  if (memoryLimit_ != 0) {
    Spill();
    if (Capacity() - used_ >= need) return;
  }
  Drain();
}

void LineWriter::Drain() {
  if (used_ == 0) return;
  if (file_ == nullptr && opener_ != nullptr) {
    file_ = opener_(openerContext_);
    opener_ = nullptr;
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  if (file_ == nullptr || std::fwrite(block_, 1, used_, file_) != used_)
    failed_ = true;
  used_ = 0;
}

void LineWriter::Write(const char* text, std::size_t n) {
  if (n > 0) {
    lastByte_ = text[n - 1];
    lastFromPiece_ = false;
  }
  while (n > 0) {
    // Room for at least one translated byte pair.
    MakeRoom(2);
    std::size_t room = Capacity() - used_ - 1;
    std::size_t take = n < room ? n : room;
    const char* lf = FindByte(text, take, '\n');
    std::size_t plain = lf ? static_cast<std::size_t>(lf - text) : take;
    std::memcpy(block_ + used_, text, plain);
    used_ += plain;
    text += plain;
    n -= plain;
    if (lf) {
      block_[used_++] = '\r';
      block_[used_++] = '\n';
      ++text;
      --n;
    }
  }
}

void LineWriter::Write(const char* text) { Write(text, std::strlen(text)); }

void LineWriter::WriteRaw(const char* bytes, std::size_t n) {
  if (n > 0) {
    lastByte_ = bytes[n - 1];
    lastFromPiece_ = false;
  }
  if (memoryLimit_ == 0 && file_ != nullptr && n >= blockSize_) {
    // A long stretch goes to the file straight from where it is, in whole
    // blocks at block boundaries of the file: the block is filled up and
    // written first, and what is left past the last whole block stays in
    // the block. A file written at other offsets costs more to write and
    // to flush (a fifth more for a large mail under Wine).
    if (used_ > 0) {
      const std::size_t fill = blockSize_ - used_;
      std::memcpy(block_ + used_, bytes, fill);
      used_ += fill;
      bytes += fill;
      n -= fill;
      Drain();
    }
    for (; n >= blockSize_ && !failed_; bytes += blockSize_, n -= blockSize_)
      if (std::fwrite(bytes, 1, blockSize_, file_) != blockSize_) failed_ = true;
    if (failed_) return;
  }
  while (n > 0) {
    MakeRoom(1);
    std::size_t room = Capacity() - used_;
    std::size_t take = room < n ? room : n;
    std::memcpy(block_ + used_, bytes, take);
    used_ += take;
    bytes += take;
    n -= take;
  }
}

bool LineWriter::TakePiece(const MailPiece& piece) {
  if (memoryLimit_ == 0) return false;
  // A CR of our own right before it would make one line end with the
  // piece's first byte, which its input did not.
  if (!lastFromPiece_ && lastByte_ == '\r') return false;
  if (piece.length == 0) return true;
  EndOwnRun();
  if (!AddPiece(pieces_, piece)) failed_ = true;
  lastByte_ = piece.last;
  lastFromPiece_ = true;
  return true;
}

std::FILE* LineWriter::Flush() {
  if (memoryLimit_ != 0) return nullptr;
  Drain();
  if (file_ == nullptr || std::fflush(file_) != 0) failed_ = true;
  return failed_ ? nullptr : file_;
}

bool LineWriter::Finish() {
  memoryLimit_ = 0;
  if (file_ == nullptr && opener_ == nullptr) return false;
  if (used_ == 0 && file_ == nullptr) {
    // Nothing written at all: the file is still made, empty.
    file_ = opener_(openerContext_);
    opener_ = nullptr;
    if (file_ == nullptr) return false;
  }
  Drain();
  if (file_ == nullptr) return false;
  if (!CommitFile(file_)) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  bool ok = !failed_;
  Reset();
  return ok;
}

WriterOutput LineWriter::TakeOutput() {
  return memoryLimit_ != 0 ? TakeBlock() : TakeFile();
}

// Still in memory: the block itself is handed over, with the pieces that
// point into it; nothing (ok false) when a write failed or the pieces or
// the block could not be handed over.
WriterOutput LineWriter::TakeBlock() {
  WriterOutput out;
  if (failed_) {
    Abandon();
    return out;
  }
  ShrinkBlock();
  const bool resolved = Resolve(out.pieces);
  out.length = used_;
  if (!HandOverBlock(out)) {
    Abandon();
    out.length = 0;
    return out;
  }
  opener_ = nullptr;
  out.ok = resolved;
  Reset();
  if (!out.ok) {
    out.memory.reset();
    out.length = 0;
  }
  return out;
}

// A block made much larger than what it holds gives the rest back (where
// the system cannot, it stays as it is).
void LineWriter::ShrinkBlock() {
  if (blockSize_ - used_ > fileBlockSize_ && used_ > 0 && block_ != small_) {
    if (char* b = static_cast<char*>(std::realloc(block_, used_))) {
      block_ = b;
      blockSize_ = used_;
    }
  }
}

// The used_ bytes of the block into out.memory: a block of its own goes
// itself, a new one of the file's block size taking its place (the
// object's own two bytes when none can be had); the object's own two
// bytes cannot be handed over, so they go as a copy, and the pieces of
// out that point into them point into the copy. False when that copy
// cannot be made (out.memory is untouched then).
bool LineWriter::HandOverBlock(WriterOutput& out) {
  if (used_ == 0) return true;
  if (block_ != small_) {
    out.memory.reset(block_);
    block_ = static_cast<char*>(std::malloc(fileBlockSize_));
    blockSize_ = fileBlockSize_;
    if (block_ == nullptr) {
      block_ = small_;
      blockSize_ = sizeof small_;
    }
    return true;
  }
  OwnedBytes copy(static_cast<char*>(std::malloc(used_)));
  if (copy == nullptr) return false;
  std::memcpy(copy.get(), block_, used_);
  for (std::size_t i = 0; i < out.pieces.size(); ++i) {
    MailPiece& p = out.pieces[i];
    if (p.memory >= block_ && p.memory < block_ + sizeof small_)
      p.memory = copy.get() + (p.memory - block_);
  }
  out.memory = std::move(copy);
  return true;
}

// Written to a file: the file, flushed, is handed over as one piece;
// nothing (ok false, the file abandoned) when a write or the flush failed.
WriterOutput LineWriter::TakeFile() {
  WriterOutput out;
  Drain();
  if (file_ != nullptr && std::fflush(file_) != 0) failed_ = true;
  long size = file_ != nullptr && !failed_ ? std::ftell(file_) : -1;
  if (failed_ || file_ == nullptr || size < 0) {
    Abandon();
    return out;
  }
  MailPiece all;
  all.file = file_;
  all.length = static_cast<std::size_t>(size);
  out.ok = AddPiece(out.pieces, all);
  out.file.reset(file_);
  file_ = nullptr;
  opener_ = nullptr;
  Reset();
  return out;
}

void LineWriter::Abandon() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  opener_ = nullptr;
  Reset();
}

// ---- Writing pieces out ----------------------------------------------------

bool WritePieces(const MailPiece* pieces, std::size_t count, LineWriter& to) {
  bool cr = false;  // the byte written last is a CR
  OwnedBytes buffer;  // one block for the reads from files, freed on return
  bool ok = true;
  for (std::size_t i = 0; ok && i < count; ++i) {
    const MailPiece& p = pieces[i];
    auto put = [&](const char* bytes, std::size_t n) {
      if (n == 0) return;
      if (p.raw) {
        cr = CopyBlock(bytes, 0, n, cr, to);
      } else {
        to.WriteRaw(bytes, n);
        cr = bytes[n - 1] == '\r';
      }
    };
    if (p.memory != nullptr) {
      put(p.memory, p.length);
      continue;
    }
    if (buffer == nullptr) buffer.reset(static_cast<char*>(std::malloc(kDefaultBlockSize)));
    // A reader may be in the middle of this file (a writer that outgrows
    // memory writes out its pieces during a pass): it finds the file where
    // it left it.
    long saved = std::ftell(p.file);
    if (buffer == nullptr || saved < 0 || std::fseek(p.file, p.offset, SEEK_SET) != 0) {
      ok = false;
      break;
    }
    for (std::size_t left = p.length; left > 0;) {
      std::size_t n = left < kDefaultBlockSize ? left : kDefaultBlockSize;
      // Reads that end where the writer's block does: then the writer
      // passes each on to its file whole, without a copy.
      const std::size_t room = to.RoomInBlock();
      if (room != 0 && room < n) n = room;
      if (std::fread(buffer.get(), 1, n, p.file) != n) {
        ok = false;
        break;
      }
      put(buffer.get(), n);
      left -= n;
    }
    if (std::fseek(p.file, saved, SEEK_SET) != 0) ok = false;
  }
  return ok && !to.failed();
}

}  // namespace vmrn
