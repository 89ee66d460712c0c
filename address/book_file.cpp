#include "address/book_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "address/book_index.h"
#include "address/book_spans.h"
#include "mail/line_io.h"
#include "platform/files.h"
#include "platform/owned.h"

namespace vmrn {

namespace {

// The bytes read from the file at a time.
constexpr std::size_t kReadSize = 64 * 1024;
// The first block's room; it doubles up to kBlockSize as lines come.
constexpr std::size_t kFirstBlock = 64 * 1024;

}  // namespace

BookFile::BookFile() = default;
BookFile::~BookFile() { Clear(); }

// Frees the text and the index.
void BookFile::Clear() {
  for (std::size_t i = 0; i < blockCount_; ++i) std::free(blocks_[i].text);
  std::free(blocks_);
  index_.reset();
  spans_.reset();
  blocks_ = nullptr;
  blockCount_ = blockSlots_ = count_ = 0;
  last_ = kNoLine;
  openEnd_ = nullptr;
  endsInLineEnd_ = true;
  length_ = 0;
}

bool BookFile::Load(const char* path) {
  if (!tried_) {
    tried_ = true;
    noMemory_ = false;
    loaded_ = Read(path);
    if (!loaded_) Clear();
  }
  return loaded_;
}

// The file's bytes, a block at a time, made into lines as they come; the
// last block of text is cut to what its lines take, since a kept book
// keeps it.
bool BookFile::Read(const char* path) {
  if (path[0] == '\0') return false;
  OwnedFile f(OpenFile(path, "rb"));
  if (f == nullptr) return false;
  // A line not ended in one read waits for the next: it takes fewer than
  // kLineSize + 1 bytes of the file.
  OwnedBytes raw(static_cast<char*>(std::malloc(kReadSize + kLineSize + 1)));
  if (raw == nullptr) {
    noMemory_ = true;
    return false;
  }
  std::size_t have = 0;
  for (;;) {
    const std::size_t got = std::fread(raw.get() + have, 1, kReadSize, f.get());
    if (got < kReadSize && std::ferror(f.get())) return false;
    length_ += got;
    have += got;
    std::size_t taken = 0;
    if (!Take(raw.get(), have, got == 0, &taken)) {
      noMemory_ = true;
      return false;
    }
    std::memmove(raw.get(), raw.get() + taken, have - taken);
    have -= taken;
    if (got == 0) break;
  }
  if (blockCount_ > 0) {
    Block& b = blocks_[blockCount_ - 1];
    char* cut = static_cast<char*>(std::realloc(b.text, b.used > 0 ? b.used : 1));
    if (cut != nullptr && cut != b.text) {
      if (openEnd_ != nullptr) openEnd_ = cut + (openEnd_ - b.text);
      b.text = cut;
    }
    if (cut != nullptr) b.room = b.used > 0 ? b.used : 1;
  }
  return true;
}

// Makes lines of bytes[0, n) as our line reader reads a file (a line ends
// after its line feed, CR LF being one line feed, or at kLineSize - 1
// bytes; a lone CR is a byte of its own) and adds them. Without `last`, a
// line that may go on past n is left for the next call. *taken_r: the
// bytes made into lines. False when memory for them cannot be had.
bool BookFile::Take(const char* bytes, std::size_t n, bool last, std::size_t* taken_r) {
  char line[kLineSize];
  std::size_t at = 0;
  *taken_r = 0;
  while (at < n) {
    std::size_t i = at, k = 0;
    bool ended = false, more = false;
    // The common line: its line feed within reach, no CR but one before it.
    const std::size_t reach = n - at < kLineSize - 1 ? n - at : kLineSize - 1;
    const char* lf = static_cast<const char*>(std::memchr(bytes + at, '\n', reach));
    if (lf != nullptr) {
      k = static_cast<std::size_t>(lf - (bytes + at));
      std::memcpy(line, bytes + at, k);
      if (k > 0 && line[k - 1] == '\r') --k;
      line[k++] = '\n';
      i = static_cast<std::size_t>(lf - bytes) + 1;
      ended = true;
    }
    while (!ended && k < kLineSize - 1) {
      if (i == n) {
        more = !last;
        break;
      }
      const char c = bytes[i++];
      if (c == '\r') {
        if (i == n && !last) {
          more = true;
          break;
        }
        if (i < n && bytes[i] == '\n') {
          ++i;
          line[k++] = '\n';
          ended = true;
          break;
        }
      }
      line[k++] = c;
      ended = c == '\n';
    }
    if (more) break;
    line[k] = '\0';
    if (!AddLine(line, k)) return false;
    at = i;
  }
  *taken_r = at;
  return true;
}

// Room for n more bytes in the last block, or a new block.
bool BookFile::MakeRoom(std::size_t n) {
  if (blockCount_ > 0) {
    Block& b = blocks_[blockCount_ - 1];
    if (b.room - b.used >= n) return true;
    if (b.used + n <= kBlockSize) {
      // While the file is read the block doubles; a loaded book's last
      // block grows by a little for each append.
      std::size_t room = loaded_ ? b.used + n + kFirstBlock : 2 * b.room;
      if (room < b.used + n) room = b.used + n;
      if (room > kBlockSize) room = kBlockSize;
      char* grown = static_cast<char*>(std::realloc(b.text, room));
      if (grown == nullptr) return false;
      if (openEnd_ != nullptr) openEnd_ = grown + (openEnd_ - b.text);
      b.text = grown;
      b.room = room;
      return true;
    }
  }
  if (blockCount_ == blockSlots_) {
    const std::size_t slots = blockSlots_ == 0 ? 8 : 2 * blockSlots_;
    Block* more = static_cast<Block*>(std::realloc(blocks_, slots * sizeof(Block)));
    if (more == nullptr) return false;
    blocks_ = more;
    blockSlots_ = slots;
  }
  const std::size_t room = blockCount_ == 0 ? kFirstBlock : kBlockSize;
  char* text = static_cast<char*>(std::malloc(room));
  if (text == nullptr) return false;
  blocks_[blockCount_++] = Block{text, 0, room};
  return true;
}

// Adds the line line[0, n) (NUL-terminated; it may hold NUL bytes) to the
// text, up to its first NUL, and to the index when there is one.
bool BookFile::AddLine(const char* line, std::size_t n) {
  const std::size_t shown = std::strlen(line);
  if (!MakeRoom(shown + 1)) return false;
  Block& b = blocks_[blockCount_ - 1];
  const LineAt at = static_cast<LineAt>(((blockCount_ - 1) << kBlockBits) | b.used);
  std::memcpy(b.text + b.used, line, shown + 1);
  b.used += shown + 1;
  ++count_;
  last_ = at;
  endsInLineEnd_ = n > 0 && line[n - 1] == '\n';
  // An open last line whose text is all of it ends there.
  openEnd_ = !endsInLineEnd_ && shown == n ? b.text + b.used - 1 : nullptr;
  if (index_ != nullptr && !index_->Add(*this, at)) index_.reset();
  if (spans_ != nullptr && !spans_->Add(*this, at)) spans_.reset();
  return true;
}

LineAt BookFile::Next(LineAt at) const {
  std::size_t block = at >> kBlockBits;
  const std::size_t next = (at & (kBlockSize - 1)) + std::strlen(Text(at)) + 1;
  if (next < blocks_[block].used) return static_cast<LineAt>((block << kBlockBits) | next);
  return block + 1 < blockCount_ ? static_cast<LineAt>((block + 1) << kBlockBits) : kNoLine;
}

void BookFile::Append(const char* bytes, std::size_t n) {
  if (!tried_) return;  // not read yet: it will be read with the bytes in it
  if (!loaded_) {
    tried_ = false;  // read again, with them, when next asked
    return;
  }
  length_ += n;
  OwnedBytes joined;
  bool lost = false;
  if (!endsInLineEnd_ && count_ > 0) {
    // The last line goes on in the new bytes: it is taken out and read
    // again with them. Its text is the file's bytes (it holds no line
    // feed, so no CR LF), up to a NUL, after which nothing shows anyway.
    const char* text = Text(last_);
    const std::size_t k = std::strlen(text);
    joined.reset(static_cast<char*>(std::malloc(k + n + 1)));
    if (joined != nullptr) {
      std::memcpy(joined.get(), text, k);
      std::memcpy(joined.get() + k, bytes, n);
      blocks_[blockCount_ - 1].used = last_ & (kBlockSize - 1);
      --count_;
      index_.reset();  // both made again when next asked for
      spans_.reset();
      bytes = joined.get();
      n += k;
    } else {
      lost = true;
    }
  }
  std::size_t taken = 0;
  if (lost || !Take(bytes, n, true, &taken)) {
    // What is in memory is not the file any more.
    Clear();
    loaded_ = false;
    noMemory_ = true;
  }
}

std::size_t BookFile::HeldBytes() const {
  std::size_t n = blockSlots_ * sizeof(Block);
  for (std::size_t i = 0; i < blockCount_; ++i) n += blocks_[i].room;
  return n + (index_ != nullptr ? index_->HeldBytes() : 0) +
         (spans_ != nullptr ? spans_->HeldBytes() : 0);
}

const BookIndex* BookFile::Index() {
  if (index_ == nullptr && loaded_) index_ = BookIndex::Make(*this);
  return index_.get();
}

const SpanIndex* BookFile::Spans() {
  if (spans_ == nullptr && loaded_) spans_ = SpanIndex::Make(*this);
  return spans_.get();
}

}  // namespace vmrn
