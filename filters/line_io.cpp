#include "filters/line_io.h"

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

}  // namespace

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
  ownsFile_ = true;
  firstRead_ = true;
  return true;
}

void LineReader::OpenParts(const char* memory, std::size_t length,
                           std::FILE* tail, long tailOffset,
                           bool crBeforeTail) {
  Close();
  memory_ = memory;
  memoryLeft_ = memory != nullptr ? length : 0;
  file_ = tail;
  ownsFile_ = false;
  fileOffset_ = tailOffset;
  seekFirst_ = tail != nullptr;
  crBeforeTail_ = crBeforeTail;
  firstRead_ = false;
}

void LineReader::Close() {
  if (file_ != nullptr && ownsFile_) std::fclose(file_);
  file_ = nullptr;
  ownsFile_ = false;
  memory_ = nullptr;
  memoryLeft_ = 0;
  fileOffset_ = 0;
  seekFirst_ = fileStarted_ = false;
  crBeforeTail_ = false;
  failed_ = false;
  data_ = block_;
  pos_ = end_ = 0;
}

// Called only when the block is used up. Memory comes first, a block's
// size at a time; then the file. The first read of a file opened on its
// own is a small one: most filters read only the header and stop there.
bool LineReader::Fill() {
  pos_ = 0;
  if (memoryLeft_ > 0) {
    end_ = memoryLeft_ < blockSize_ ? memoryLeft_ : blockSize_;
    data_ = memory_;
    memory_ += end_;
    memoryLeft_ -= end_;
    return true;
  }
  data_ = block_;
  end_ = 0;
  if (file_ == nullptr || failed_) return false;
  if (seekFirst_) {
    seekFirst_ = false;
    if (std::fseek(file_, fileOffset_, SEEK_SET) != 0) {
      failed_ = true;
      return false;
    }
  }
  if (!fileStarted_) {
    fileStarted_ = true;
    lastWasCr_ = crBeforeTail_;
  }
  constexpr std::size_t kFirstRead = 8192;
  std::size_t want = firstRead_ && blockSize_ > kFirstRead ? kFirstRead : blockSize_;
  firstRead_ = false;
  end_ = std::fread(block_, 1, want, file_);
  fileOffset_ += static_cast<long>(end_);
  if (end_ < want && std::ferror(file_)) failed_ = true;
  return end_ > 0;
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

namespace {

// Copies block[pos, end) to `to` with a CR put before every line feed that
// has none; `crBefore` tells whether the byte before block[pos] was a CR.
// Returns whether the block's last byte is one.
bool CopyBlock(const char* block, std::size_t pos, std::size_t end,
               bool crBefore, LineWriter& to) {
  // Runs of the block go out whole; only a line feed without its carriage
  // return breaks a run, to put the CR in.
  const char* run = block + pos;
  const char* stop = block + end;
  for (const char* p = run; p < stop;) {
    const char* lf = FindByte(p, static_cast<std::size_t>(stop - p), '\n');
    if (lf == nullptr) break;
    bool cr = lf > block + pos ? lf[-1] == '\r' : crBefore;
    if (!cr) {
      to.WriteRaw(run, static_cast<std::size_t>(lf - run));
      to.WriteRaw("\r", 1);
      run = lf;
    }
    p = lf + 1;
  }
  to.WriteRaw(run, static_cast<std::size_t>(stop - run));
  return stop[-1] == '\r';
}

}  // namespace

void LineReader::CopyRest(LineWriter& to) {
  // What came before pos_ ended a line (ReadLine stops after a line feed),
  // unless the buffer was full; a lone CR right before it counts.
  lastWasCr_ = pos_ > 0 && data_[pos_ - 1] == '\r';
  for (;;) {
    if (pos_ == end_ && !Fill()) return;
    lastWasCr_ = CopyBlock(data_, pos_, end_, lastWasCr_, to);
    pos_ = end_;
  }
}

long LineReader::CopyRestBeforeTail(LineWriter& to, bool* crBefore) {
  lastWasCr_ = pos_ > 0 && data_[pos_ - 1] == '\r';
  for (;;) {
    if (pos_ == end_) {
      if (memoryLeft_ == 0) break;
      Fill();
    }
    lastWasCr_ = CopyBlock(data_, pos_, end_, lastWasCr_, to);
    pos_ = end_;
  }
  // Before anything of the tail was read, its first byte follows the
  // memory part, and both what came before it there and what counted as a
  // CR before it must be CRs for its line feed to need none.
  *crBefore = fileStarted_ ? lastWasCr_ : lastWasCr_ && crBeforeTail_;
  return fileOffset_;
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

LineWriter::LineWriter(std::size_t blockSize)
    : blockSize_(blockSize < 2 ? 2 : blockSize),
      fileBlockSize_(blockSize < 2 ? 2 : blockSize) {
  block_ = static_cast<char*>(std::malloc(blockSize_));
  if (block_ == nullptr) {
    // Without memory for a block, two bytes on the stack of the object do;
    // slow, but nothing is lost.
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
  reserve_ = 0;
  used_ = 0;
  failed_ = false;
  lastByte_ = '\n';
}

bool LineWriter::Open(const char* path, Mode mode) {
  Abandon();
  file_ = OpenFile(path, mode == kAppend ? "ab" : mode == kUpdate ? "w+b" : "wb");
  if (file_ == nullptr) return false;
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
}

void LineWriter::OpenLater(Opener open, void* context) {
  Abandon();
  opener_ = open;
  openerContext_ = context;
}

void LineWriter::OpenMemory(std::size_t limit, std::size_t reserve,
                            Opener open, void* context) {
  OpenLater(open, context);
  if (limit < 2) return;  // no memory at all: a file from the first block
  memoryLimit_ = limit;
  reserve_ = reserve;
}

// The output outgrew memory: the file is made and takes all of it, and the
// rest goes through a block of the ordinary size.
void LineWriter::Spill() {
  memoryLimit_ = 0;
  Drain();
  if (blockSize_ != fileBlockSize_ && block_ != small_) {
    if (char* b = static_cast<char*>(std::malloc(fileBlockSize_))) {
      std::free(block_);
      block_ = b;
      blockSize_ = fileBlockSize_;
    }
  }
}

// The bytes the block may hold: in memory, never more than the limit.
std::size_t LineWriter::Capacity() const {
  return memoryLimit_ != 0 && memoryLimit_ < blockSize_ ? memoryLimit_ : blockSize_;
}

// Room for `need` more bytes (at most 2): a larger block while the output
// may stay in memory, else the block goes out.
void LineWriter::MakeRoom(std::size_t need) {
  if (Capacity() - used_ >= need) return;
  if (memoryLimit_ != 0 && blockSize_ < memoryLimit_ && block_ != small_) {
    // The first time straight to the size expected, then doubling.
    std::size_t grown = blockSize_ < memoryLimit_ / 2 ? blockSize_ * 2 : memoryLimit_;
    if (reserve_ > grown) grown = reserve_ < memoryLimit_ ? reserve_ : memoryLimit_;
    reserve_ = 0;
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
  if (n > 0) lastByte_ = text[n - 1];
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
  if (n > 0) lastByte_ = bytes[n - 1];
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

std::FILE* LineWriter::Flush() {
  if (memoryLimit_ != 0) return nullptr;
  Drain();
  if (file_ == nullptr || std::fflush(file_) != 0) failed_ = true;
  return failed_ ? nullptr : file_;
}

bool LineWriter::TakeOutput(char** memory, std::size_t* length,
                            std::FILE** file) {
  *memory = nullptr;
  *length = 0;
  *file = nullptr;
  if (memoryLimit_ != 0) {
    // Still in memory: the block itself is handed over.
    if (failed_) return false;
    if (used_ > 0) {
      // A block made much larger than what it holds gives the rest back.
      if (blockSize_ - used_ > fileBlockSize_ && block_ != small_) {
        if (char* b = static_cast<char*>(std::realloc(block_, used_))) block_ = b;
      }
      *memory = block_;
      *length = used_;
      block_ = static_cast<char*>(std::malloc(fileBlockSize_));
      blockSize_ = fileBlockSize_;
      if (block_ == nullptr) {
        block_ = small_;
        blockSize_ = sizeof small_;
      }
    }
    opener_ = nullptr;
    Reset();
    return true;
  }
  Drain();
  if (file_ != nullptr && std::fflush(file_) != 0) failed_ = true;
  if (failed_ || file_ == nullptr) {
    Abandon();
    return false;
  }
  *file = file_;
  file_ = nullptr;
  opener_ = nullptr;
  Reset();
  return true;
}

void LineWriter::Abandon() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  opener_ = nullptr;
  Reset();
}

}  // namespace vmrn
