// Where the plug-in book holds an address in angle brackets: the
// "already there" check of an append looks only at the lines that hold
// "<address>" somewhere, not at every line of a big book.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "address/book_file.h"

namespace vmrn {

// Every "<" of the book's lines that a ">" follows in its line, ordered by
// the hash of the text between them (A-Z without regard to case): one
// number a span. Spans of lines added after the order was made are looked
// through one by one, up to a few hundred, and then ordered with the others.
class SpanIndex {
 public:
  // The spans of `book`'s lines; null when memory for them cannot be had.
  static std::unique_ptr<SpanIndex> Make(const BookFile& book);
  ~SpanIndex();
  SpanIndex(const SpanIndex&) = delete;
  SpanIndex& operator=(const SpanIndex&) = delete;

  // Takes in the line at `at`, just added to the end of `book`. False when
  // memory for it cannot be had: the index is then of no use.
  bool Add(const BookFile& book, LineAt at);
  // True when test(line, context) is true for a line of `book` that holds
  // "<address>" (A-Z without regard to case); each such line is tested,
  // in no set order, until one passes. `address` holds no ">".
  bool AnyLineWith(const BookFile& book, const char* address,
                   bool (*test)(const char* line, void* context), void* context) const;
  // The bytes the index holds.
  std::size_t HeldBytes() const { return sizeof *this + 4 * room_; }

 private:
  SpanIndex() = default;
  bool Take(const BookFile& book, LineAt at);
  bool Order(const BookFile& book);

  std::uint32_t* at_ = nullptr;  // each span's "<", where it stands in the text
  std::size_t count_ = 0, room_ = 0;
  std::size_t ordered_ = 0;  // spans [0, ordered_) are ordered by hash
};

}  // namespace vmrn
