#include "address/book_spans.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "address/book_keys.h"
#include "platform/owned.h"

namespace vmrn {

namespace {

// Spans added after the order was made that are looked through one by
// one before all are ordered again.
constexpr std::size_t kLooseMost = 256;

// The span whose "<" stands at `at`: the text after it up to its ">".
Key SpanAt(const BookFile& book, std::uint32_t at) {
  const char* text = book.Text(at) + 1;
  return {text, std::strcspn(text, ">")};
}

}  // namespace

std::unique_ptr<SpanIndex> SpanIndex::Make(const BookFile& book) {
  std::unique_ptr<SpanIndex> index(new (std::nothrow) SpanIndex);
  if (index == nullptr) return nullptr;
  bool ok = true;
  for (LineAt at = book.First(); ok && at != kNoLine; at = book.Next(at))
    ok = index->Take(book, at);
  if (ok) ok = index->Order(book);
  if (!ok) index.reset();
  return index;
}

SpanIndex::~SpanIndex() { std::free(at_); }

bool SpanIndex::Add(const BookFile& book, LineAt at) {
  return Take(book, at) && (count_ - ordered_ <= kLooseMost || Order(book));
}

// Takes in the spans of the line at `at`, after those ordered last.
bool SpanIndex::Take(const BookFile& book, LineAt at) {
  const char* line = book.Text(at);
  for (const char* open = std::strchr(line, '<'); open != nullptr;
       open = std::strchr(open + 1, '<')) {
    if (std::strchr(open, '>') == nullptr) break;  // nor for any later "<"
    if (count_ == room_) {
      const std::size_t room = room_ < 1024 ? 1024 : room_ + room_ / 2;
      std::uint32_t* more = static_cast<std::uint32_t*>(std::realloc(at_, room * 4));
      if (more == nullptr) return false;
      at_ = more;
      room_ = room;
    }
    at_[count_++] = at + static_cast<std::uint32_t>(open - line);
  }
  return true;
}

// Orders every span by its hash, in book order among equal hashes, and
// cuts the list to what it holds.
bool SpanIndex::Order(const BookFile& book) {
  OwnedArray<std::uint64_t> pairs = AllocateArray<std::uint64_t>(count_ + 1);
  if (pairs == nullptr) return false;
  for (std::size_t i = 0; i < count_; ++i) {
    const Key key = SpanAt(book, at_[i]);
    pairs[i] = static_cast<std::uint64_t>(HashNoCase(key.text, key.length)) << 32 | at_[i];
  }
  std::sort(pairs.get(), pairs.get() + count_);
  for (std::size_t i = 0; i < count_; ++i) at_[i] = static_cast<std::uint32_t>(pairs[i]);
  ordered_ = count_;
  return true;
}

bool SpanIndex::AnyLineWith(const BookFile& book, const char* address,
                            bool (*test)(const char* line, void* context),
                            void* context) const {
  const std::size_t n = std::strlen(address);
  const std::uint32_t hash = HashNoCase(address, n);
  auto keyOf = [&](std::uint32_t at) { return SpanAt(book, at); };
  for (std::size_t i = FirstOfHash(at_, ordered_, hash, keyOf); i < ordered_; ++i) {
    const Key key = keyOf(at_[i]);
    if (HashNoCase(key.text, key.length) != hash) break;
    if (SameKey(key, address, n) && test(book.LineOf(at_[i]), context)) return true;
  }
  for (std::size_t i = ordered_; i < count_; ++i)
    if (SameKey(keyOf(at_[i]), address, n) && test(book.LineOf(at_[i]), context)) return true;
  return false;
}

}  // namespace vmrn
