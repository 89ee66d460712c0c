#include "filters/line_io.h"

#include <cstdint>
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
      blockSize_(blockSize < 2 ? 2 : blockSize) {}

LineReader::~LineReader() {
  Close();
  delete[] block_;
}

bool LineReader::Open(const char* path) {
  Close();
  file_ = std::fopen(path, "rb");
  if (file_ == nullptr) return false;
  std::setvbuf(file_, nullptr, _IONBF, 0);
  pos_ = end_ = 0;
  firstRead_ = true;
  return true;
}

void LineReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  pos_ = end_ = 0;
}

// Called only when the block is used up. The first read of a file is a
// small one: most filters read only the header and stop there.
bool LineReader::Fill() {
  constexpr std::size_t kFirstRead = 8192;
  std::size_t want = firstRead_ && blockSize_ > kFirstRead ? kFirstRead : blockSize_;
  firstRead_ = false;
  pos_ = 0;
  end_ = file_ != nullptr ? std::fread(block_, 1, want, file_) : 0;
  return end_ > 0;
}

std::size_t LineReader::ReadLine(char* out, std::size_t size) {
  std::size_t n = 0;
  const std::size_t limit = size - 1;
  while (n < limit) {
    if (pos_ == end_ && !Fill()) break;
    const char* s = block_ + pos_;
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
    char c = block_[pos_++];
    if (c == '\n') {
      out[n++] = '\n';
      break;
    }
    // A CR: one LF together with an LF right after it (perhaps in the next
    // block), else a byte of its own.
    if (pos_ == end_) Fill();
    if (pos_ < end_ && block_[pos_] == '\n') {
      ++pos_;
      out[n++] = '\n';
      break;
    }
    out[n++] = '\r';
  }
  out[n] = '\0';
  return n;
}

void LineReader::CopyRest(LineWriter& to) {
  // What came before pos_ ended a line (ReadLine stops after a line feed),
  // unless the buffer was full; a lone CR right before it counts.
  lastWasCr_ = pos_ > 0 && block_[pos_ - 1] == '\r';
  for (;;) {
    if (pos_ == end_ && !Fill()) return;
    // Runs of the block go out whole; only a line feed without its
    // carriage return breaks a run, to put the CR in.
    const char* run = block_ + pos_;
    const char* end = block_ + end_;
    for (const char* p = run; p < end;) {
      const char* lf = FindByte(p, static_cast<std::size_t>(end - p), '\n');
      if (lf == nullptr) break;
      bool crBefore = lf > block_ + pos_ ? lf[-1] == '\r' : lastWasCr_;
      if (!crBefore) {
        to.WriteRaw(run, static_cast<std::size_t>(lf - run));
        to.WriteRaw("\r", 1);
        run = lf;
      }
      p = lf + 1;
    }
    to.WriteRaw(run, static_cast<std::size_t>(end - run));
    lastWasCr_ = end[-1] == '\r';
    pos_ = end_;
  }
}

int LineReader::PeekByte() {
  if (pos_ == end_ && !Fill()) return -1;
  return static_cast<unsigned char>(block_[pos_]);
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
    : block_(new char[blockSize < 2 ? 2 : blockSize]),
      blockSize_(blockSize < 2 ? 2 : blockSize) {}

LineWriter::~LineWriter() {
  Abandon();
  delete[] block_;
}

bool LineWriter::Open(const char* path, bool append) {
  Abandon();
  file_ = std::fopen(path, append ? "ab" : "wb");
  if (file_ == nullptr) return false;
  std::setvbuf(file_, nullptr, _IONBF, 0);
  used_ = 0;
  failed_ = false;
  lastByte_ = '\n';
  return true;
}

void LineWriter::OpenLater(Opener open, void* context) {
  Abandon();
  opener_ = open;
  openerContext_ = context;
  used_ = 0;
  failed_ = false;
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
    if (blockSize_ - used_ < 2) Drain();
    std::size_t room = blockSize_ - used_ - 1;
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
    if (used_ == blockSize_) Drain();
    std::size_t take = blockSize_ - used_ < n ? blockSize_ - used_ : n;
    std::memcpy(block_ + used_, bytes, take);
    used_ += take;
    bytes += take;
    n -= take;
  }
}

bool LineWriter::Finish() {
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
  return !failed_;
}

void LineWriter::Abandon() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  opener_ = nullptr;
  used_ = 0;
}

}  // namespace vmrn
