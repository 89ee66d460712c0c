#include "mail/line_io.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/files.h"

namespace vmrn {

namespace {

// The first byte c in s[0..n), or null: sixteen bytes at a time, since the
// C runtimes we run on do not all have a fast memchr.
const char* FindByte(const char* s, std::size_t n, char c) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i pattern = _mm_set1_epi8(c);
  for (; i + 16 <= n; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, pattern));
    if (hits != 0) return s + i + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  for (; i < n; ++i)
    if (s[i] == c) return s + i;
  return nullptr;
}

// The first line feed in s[0..n) that is followed by c, or the last byte
// when it is a line feed (what follows is not known); null when neither.
// *bareLf tells whether a line feed up to there (that one included) has no
// CR right before it (the byte before s[0] counts as one when crBefore).
const char* FindLineStartingWith(const char* s, std::size_t n, char c,
                                 bool crBefore, bool* bareLf) {
  bool bare = false;
  std::size_t i = 0;
  if (n > 0) {
    if (s[0] == '\n') {
      bare = !crBefore;
      if (n == 1 || s[1] == c) {
        *bareLf = bare;
        return s;
      }
    }
    i = 1;
  }
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i next = _mm_set1_epi8(c);
  for (; i + 17 <= n; i += 16) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 1));
    __m128i lfs = _mm_cmpeq_epi8(here, lf);
    unsigned hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(lfs, _mm_cmpeq_epi8(after, next))));
    unsigned bares = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(before, cr), lfs)));
    if (hits != 0) {
      unsigned k = static_cast<unsigned>(__builtin_ctz(hits));
      if ((bares & ((2u << k) - 1)) != 0) bare = true;
      *bareLf = bare;
      return s + i + k;
    }
    if (bares != 0) bare = true;
  }
#endif
  for (; i < n; ++i) {
    if (s[i] != '\n') continue;
    if (s[i - 1] != '\r') bare = true;
    if (i + 1 == n || s[i + 1] == c) {
      *bareLf = bare;
      return s + i;
    }
  }
  *bareLf = bare;
  return nullptr;
}

// The first line feed in s[from..to) without a CR right before it (the
// byte before s[from] counts as one when crBefore); `to` when there is none.
std::size_t FindBareLf(const char* s, std::size_t from, std::size_t to,
                       bool crBefore) {
  std::size_t i = from;
  if (i < to) {
    if (s[i] == '\n' && !crBefore) return i;
    ++i;
  }
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; i + 16 <= to; i += 16) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 1));
    int hits = _mm_movemask_epi8(
        _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(here, lf)));
    if (hits != 0) return i + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  for (; i < to; ++i)
    if (s[i] == '\n' && s[i - 1] != '\r') return i;
  return to;
}

// Copies block[pos, end) to `to` with a CR put before every line feed that
// has none; `crBefore` tells whether the byte before block[pos] was a CR.
// Returns whether the last byte copied is one (crBefore for nothing).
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

bool IsOwnRun(const MailPiece& p) { return p.memory == nullptr && p.file == nullptr; }

}  // namespace

// ---- PieceList -------------------------------------------------------------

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

// ---- LineReader ------------------------------------------------------------

LineReader::LineReader(std::size_t blockSize)
    : block_(new char[blockSize < 2 ? 2 : blockSize]),
      blockSize_(blockSize < 2 ? 2 : blockSize) {
  data_ = block_;
}

LineReader::~LineReader() {
  Close();
  delete[] block_;
}

bool LineReader::Open(const char* path) {
  Close();
  file_ = OpenFile(path, "rb");
  if (file_ == nullptr) return false;
  std::setvbuf(file_, nullptr, _IONBF, 0);
  firstRead_ = true;
  return true;
}

void LineReader::OpenPieces(const MailPiece* pieces, std::size_t count) {
  Close();
  pieces_ = pieces;
  count_ = pieces != nullptr ? count : 0;
  firstRead_ = false;
}

void LineReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  pieces_ = nullptr;
  count_ = piece_ = blockStart_ = pieceRead_ = 0;
  seekedFile_ = nullptr;
  seekedTo_ = 0;
  failed_ = false;
  data_ = block_;
  pos_ = end_ = 0;
}

// Called only when the block is used up. A piece in memory is handed out
// as it is, a block's size at a time; a piece in a file is read into the
// reader's own block. (Keeping what was read for the next filter costs
// more: fresh memory for every mail is slower than reading the file again
// from the system's cache, most of all under Windows' heap.) The first
// read of a file opened on its own is a small one: most filters read only
// the header and stop there.
bool LineReader::Fill() {
  pos_ = end_ = 0;
  data_ = block_;
  if (failed_) return false;
  if (pieces_ == nullptr) {
    if (file_ == nullptr) return false;
    constexpr std::size_t kFirstRead = 8192;
    std::size_t want = firstRead_ && blockSize_ > kFirstRead ? kFirstRead : blockSize_;
    firstRead_ = false;
    end_ = std::fread(block_, 1, want, file_);
    if (end_ < want && std::ferror(file_)) failed_ = true;
    return end_ > 0;
  }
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
      if (std::fread(block_, 1, n, p.file) != n) {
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

bool LineWriter::Open(const char* path, Mode mode) {
  Abandon();
  file_ = OpenFile(path, mode == kAppend ? "ab" : "wb");
  if (file_ == nullptr) return false;
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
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
  pieces_.Add(run);
  ownStart_ = used_;
  if (pieces_.failed()) failed_ = true;
}

// The output so far as pieces, the runs of the block pointing into it.
void LineWriter::Resolve(PieceList& out) {
  EndOwnRun();
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    MailPiece p = pieces_.data()[i];
    if (IsOwnRun(p)) {
      p.memory = block_ + p.offset;
      p.offset = 0;
    }
    out.Add(p);
  }
}

// The output outgrew memory: the file is made and takes all of it, the
// pieces' bytes included, and the rest goes through a block of the
// ordinary size.
void LineWriter::Spill() {
  memoryLimit_ = 0;
  PieceList sofar;
  Resolve(sofar);
  std::FILE* f = opener_ != nullptr ? opener_(openerContext_) : nullptr;
  opener_ = nullptr;
  if (f != nullptr) {
    std::setvbuf(f, nullptr, _IONBF, 0);
    LineWriter w(fileBlockSize_);
    w.Adopt(f);
    bool ok = !sofar.failed() && WritePieces(sofar.data(), sofar.size(), w);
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
  pieces_.Add(piece);
  if (pieces_.failed()) failed_ = true;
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

bool LineWriter::TakeOutput(char** memory, std::size_t* length,
                            PieceList* pieces, std::FILE** file) {
  *memory = nullptr;
  *length = 0;
  *file = nullptr;
  pieces->Clear();
  if (memoryLimit_ != 0) {
    // Still in memory: the block itself is handed over.
    if (failed_) {
      Abandon();
      return false;
    }
    // A block made much larger than what it holds gives the rest back.
    if (blockSize_ - used_ > fileBlockSize_ && used_ > 0 && block_ != small_) {
      if (char* b = static_cast<char*>(std::realloc(block_, used_))) {
        block_ = b;
        blockSize_ = used_;
      }
    }
    Resolve(*pieces);
    *length = used_;
    if (used_ > 0 && block_ != small_) {
      *memory = block_;
      block_ = static_cast<char*>(std::malloc(fileBlockSize_));
      blockSize_ = fileBlockSize_;
      if (block_ == nullptr) {
        block_ = small_;
        blockSize_ = sizeof small_;
      }
    } else if (used_ > 0) {
      // Two bytes of the object cannot be handed over: a copy of them.
      char* copy = static_cast<char*>(std::malloc(used_));
      if (copy == nullptr) {
        Abandon();
        return false;
      }
      std::memcpy(copy, block_, used_);
      for (std::size_t i = 0; i < pieces->size(); ++i) {
        MailPiece& p = pieces->data()[i];
        if (p.memory >= block_ && p.memory < block_ + sizeof small_)
          p.memory = copy + (p.memory - block_);
      }
      *memory = copy;
    }
    opener_ = nullptr;
    bool ok = !pieces->failed();
    Reset();
    if (!ok) {
      std::free(*memory);
      *memory = nullptr;
      *length = 0;
    }
    return ok;
  }
  Drain();
  if (file_ != nullptr && std::fflush(file_) != 0) failed_ = true;
  long size = file_ != nullptr && !failed_ ? std::ftell(file_) : -1;
  if (failed_ || file_ == nullptr || size < 0) {
    Abandon();
    return false;
  }
  MailPiece all;
  all.file = file_;
  all.length = static_cast<std::size_t>(size);
  pieces->Add(all);
  *file = file_;
  file_ = nullptr;
  opener_ = nullptr;
  Reset();
  return !pieces->failed();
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
  char* buffer = nullptr;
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
    if (buffer == nullptr) buffer = static_cast<char*>(std::malloc(kDefaultBlockSize));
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
      if (std::fread(buffer, 1, n, p.file) != n) {
        ok = false;
        break;
      }
      put(buffer, n);
      left -= n;
    }
    if (std::fseek(p.file, saved, SEEK_SET) != 0) ok = false;
  }
  std::free(buffer);
  return ok && !to.failed();
}

}  // namespace vmrn
