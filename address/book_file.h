// A book file in memory: its lines as our line reader gives them, each
// once, in blocks of a few megabytes (a big book in a 32-bit process finds
// room for a run of small blocks where one block of its size may not
// fit), the index of its entries for lookups (address/book_index.h) and,
// for the plug-in book, that of its spans in angle brackets
// (address/book_spans.h).
// What the plug-in appends is added as it went to the file, so the lines
// stay those of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vmrn {

class BookIndex;
class SpanIndex;

// Where a line stands in a book's text: its block (the high bits) and its
// offset there (kBlockBits low bits). kNoLine: none.
using LineAt = std::uint32_t;
constexpr LineAt kNoLine = 0xFFFFFFFFu;
constexpr unsigned kBlockBits = 22;                 // blocks of 4 MB
constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

class BookFile {
 public:
  BookFile();
  ~BookFile();
  BookFile(const BookFile&) = delete;
  BookFile& operator=(const BookFile&) = delete;

  // Reads the book at `path` the first time it is asked; later calls give
  // what that read gave. True when its lines are in memory; false when it
  // cannot be read, or memory for it cannot be had (then noMemory()).
  bool Load(const char* path);
  // True when the last Load() was false for want of memory: the book is
  // there, but what it holds is not known.
  bool noMemory() const { return noMemory_; }
  // True when the lines are in memory now (Load() was true, and no
  // append has lost them since).
  bool Loaded() const { return loaded_; }

  // The first line, kNoLine for an empty book; the line after `at`,
  // kNoLine after the last. Only for a book Load() gave.
  LineAt First() const { return count_ > 0 ? 0 : kNoLine; }
  LineAt Next(LineAt at) const;
  // The line at `at`, NUL-terminated: the bytes the reader gave for it up
  // to its first NUL (what the line's text functions see).
  const char* Text(LineAt at) const {
    return blocks_[at >> kBlockBits].text + (at & (kBlockSize - 1));
  }
  // The line that holds the byte at `at` (a line's place plus an offset
  // into its text): lines never cross a block, and each ends in its NUL.
  const char* LineOf(std::uint32_t at) const {
    const char* start = Text(at & ~static_cast<std::uint32_t>(kBlockSize - 1));
    const char* p = Text(at);
    while (p > start && p[-1] != '\0') --p;
    return p;
  }
  // True when `p`, a byte of a line's text, is where a last line that has
  // no line end stops: the end of the book ends an address there as a
  // line end does (a NUL inside a line, or the end of a piece of an
  // over-long line, does not).
  bool IsOpenEnd(const char* p) const { return openEnd_ != nullptr && p == openEnd_; }

  // The n bytes just appended to the file, as they went there. A book
  // that was never loaded is left to be read with them in it. Without
  // memory for them the book is no longer loaded (Load() then false,
  // noMemory()).
  void Append(const char* bytes, std::size_t n);
  // True when the file's bytes end in a line feed, or there are none: an
  // entry appended after them starts a line of its own.
  bool EndsInLineEnd() const { return endsInLineEnd_; }
  // The file's bytes as read, and as appended since.
  unsigned long long Length() const { return length_; }
  // The bytes this object holds: its text and its index.
  std::size_t HeldBytes() const;
  // The index of the entries for lookups, made the first time it is asked
  // for; null when memory for it cannot be had. Only for a loaded book.
  const BookIndex* Index();
  // The spans in angle brackets of the lines, for the "already there"
  // check, made the first time they are asked for; null when memory for
  // them cannot be had. Only for a loaded book.
  const SpanIndex* Spans();

 private:
  struct Block {
    char* text;        // NUL-terminated lines, one after the other
    std::size_t used;  // bytes of them
    std::size_t room;  // bytes the block has
  };
  bool Read(const char* path);
  bool Take(const char* bytes, std::size_t n, bool last, std::size_t* taken_r);
  bool AddLine(const char* line, std::size_t n);
  bool MakeRoom(std::size_t n);
  void Clear();

  bool tried_ = false, loaded_ = false, noMemory_ = false;
  bool endsInLineEnd_ = true;
  Block* blocks_ = nullptr;
  std::size_t blockCount_ = 0, blockSlots_ = 0;
  std::size_t count_ = 0;         // lines
  LineAt last_ = kNoLine;         // the last line
  const char* openEnd_ = nullptr;  // the last line's terminator, when it is open
  unsigned long long length_ = 0;
  std::unique_ptr<BookIndex> index_;
  std::unique_ptr<SpanIndex> spans_;
};

}  // namespace vmrn
