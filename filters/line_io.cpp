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
  return true;
}

void LineReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  pos_ = end_ = 0;
}

// Called only when the block is used up.
bool LineReader::Fill() {
  pos_ = 0;
  end_ = file_ != nullptr ? std::fread(block_, 1, blockSize_, file_) : 0;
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

void LineWriter::Drain() {
  if (used_ == 0) return;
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

bool LineWriter::Finish() {
  if (file_ == nullptr) return false;
  Drain();
  if (!CommitFile(file_)) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

void LineWriter::Abandon() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  used_ = 0;
}

}  // namespace vmrn
