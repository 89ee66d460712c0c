#include "filters/line_io.h"

#include <cstring>

#include "platform/files.h"

namespace vmrn {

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
    if (const void* cr = std::memchr(s, '\r', k))
      k = static_cast<std::size_t>(static_cast<const char*>(cr) - s);
    if (const void* lf = std::memchr(s, '\n', k))
      k = static_cast<std::size_t>(static_cast<const char*>(lf) - s);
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
  // ReadLine stops after a line feed, so what came before is no CR; only a
  // lone CR it returned right before a stop could be one, and it stops
  // only after a line feed or at a full buffer.
  lastWasCr_ = pos_ > 0 && block_[pos_ - 1] == '\r';
  for (;;) {
    if (pos_ == end_ && !Fill()) return;
    const char* s = block_ + pos_;
    std::size_t n = end_ - pos_;
    while (n > 0) {
      const void* lf = std::memchr(s, '\n', n);
      if (lf == nullptr) {
        to.WriteRaw(s, n);
        lastWasCr_ = s[n - 1] == '\r';
        break;
      }
      std::size_t k = static_cast<std::size_t>(static_cast<const char*>(lf) - s);
      bool crBefore = k > 0 ? s[k - 1] == '\r' : lastWasCr_;
      to.WriteRaw(s, k);
      to.WriteRaw(crBefore ? "\n" : "\r\n", crBefore ? 1 : 2);
      lastWasCr_ = false;
      s += k + 1;
      n -= k + 1;
    }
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
  while (n > 0) {
    // Room for at least one translated byte pair.
    if (blockSize_ - used_ < 2) Drain();
    std::size_t room = blockSize_ - used_ - 1;
    std::size_t take = n < room ? n : room;
    const void* lf = std::memchr(text, '\n', take);
    std::size_t plain = lf ? static_cast<const char*>(lf) - text : take;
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
