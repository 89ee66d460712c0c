// GrowingBuffer: a growable run of items, in the shape of curl's dynbuf,
// bounded by the memory there is and nothing else. The runs the plug-in
// grows (a mail's pieces and the blocks they point into, a book's bytes, a
// field as the mail has it, the addresses and answers of a directory
// round) have no size of their own to keep to: what holds a size that the
// plug-in keeps to is a fixed array with its own rule at its end (the line
// buffers, the status edits, the log's tags). Every append says whether it
// went in; one that does not (no memory) leaves what the buffer holds as it
// was. Memory comes from std::malloc and std::realloc, grown by doubling,
// and is kept across Clear for the next use.
//
// For items that are copied as bytes (bytes, pointers, plain records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace vmrn {

template <typename T>
class GrowingBuffer {
  static_assert(std::is_trivially_copyable_v<T>, "items are copied as bytes");

 public:
  // The first memory holds `first` items.
  explicit GrowingBuffer(std::size_t first = 16) : first_(first == 0 ? 1 : first) {}
  ~GrowingBuffer() { std::free(items_); }
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;
  // Moved: `other` is left empty, without memory.
  GrowingBuffer(GrowingBuffer&& other) noexcept : first_(other.first_) { Swap(other); }
  GrowingBuffer& operator=(GrowingBuffer&&) = delete;

  // Trades contents with `other`.
  void Swap(GrowingBuffer& other) noexcept {
    Trade(items_, other.items_);
    Trade(count_, other.count_);
    Trade(capacity_, other.capacity_);
    Trade(first_, other.first_);
  }

  // Appends items[0, n). False, with the buffer as it was, when the memory
  // cannot be had.
  [[nodiscard]] bool Append(const T* items, std::size_t n) {
    if (!Reserve(n)) return false;
    if (n != 0) std::memcpy(items_ + count_, items, n * sizeof(T));
    count_ += n;
    return true;
  }
  [[nodiscard]] bool Add(const T& item) { return Append(&item, 1); }

  // Makes room for n more items without adding any. False as for Append.
  [[nodiscard]] bool Reserve(std::size_t n) {
    constexpr std::size_t kMost = SIZE_MAX / sizeof(T);
    if (n > kMost - count_) return false;
    const std::size_t needed = count_ + n;
    if (needed <= capacity_) return true;
    std::size_t grown = capacity_ != 0 ? capacity_ : first_;
    while (grown < needed) grown = grown > kMost / 2 ? kMost : grown * 2;
    T* items = static_cast<T*>(std::realloc(items_, grown * sizeof(T)));
    if (items == nullptr) return false;
    items_ = items;
    capacity_ = grown;
    return true;
  }

  // Empties the buffer; its memory is kept.
  void Clear() { count_ = 0; }
  // Keeps the first n items (at most those there are); memory is kept.
  void KeepFirst(std::size_t n) {
    if (n < count_) count_ = n;
  }

  // The items; null while the buffer has never had memory, as a vector's
  // data() may be: each user passes it on with size() and copies nothing
  // from an empty buffer.
  T* data() { return items_; }
  const T* data() const { return items_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }

 private:
  template <typename V>
  static void Trade(V& a, V& b) {
    V t = a;
    a = b;
    b = t;
  }

  T* items_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  std::size_t first_;
};

}  // namespace vmrn
