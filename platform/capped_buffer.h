// CappedBuffer: a growable run of items with a hard cap, in the shape of
// curl's dynbuf. The cap is part of the buffer, fixed when it is made; every
// append says whether it went in, and one that does not (over the cap, or
// no memory) leaves what the buffer holds as it was. Take hands the items
// over in one step. Memory comes from std::malloc and std::realloc, grown
// by doubling, and is kept across Clear for the next use.
//
// For items that are copied as bytes (bytes, pointers, plain records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace vmrn {

// A cap for a buffer whose only bound is the memory there is.
constexpr std::size_t kNoCap = SIZE_MAX;

template <typename T>
class CappedBuffer {
  static_assert(std::is_trivially_copyable_v<T>, "items are copied as bytes");

 public:
  // At most `limit` items; the first memory holds `first` of them (fewer
  // when the cap is lower).
  explicit CappedBuffer(std::size_t limit, std::size_t first = 16)
      : limit_(limit), first_(first == 0 ? 1 : first) {}
  ~CappedBuffer() { std::free(items_); }
  CappedBuffer(const CappedBuffer&) = delete;
  CappedBuffer& operator=(const CappedBuffer&) = delete;
  // Moved: `other` is left empty, without memory, with its cap.
  CappedBuffer(CappedBuffer&& other) noexcept
      : limit_(other.limit_), first_(other.first_) {
    Swap(other);
  }
  CappedBuffer& operator=(CappedBuffer&&) = delete;

  // Trades contents, caps included, with `other`.
  void Swap(CappedBuffer& other) noexcept {
    Trade(items_, other.items_);
    Trade(count_, other.count_);
    Trade(capacity_, other.capacity_);
    Trade(limit_, other.limit_);
    Trade(first_, other.first_);
  }

  // Appends items[0, n). False, with the buffer as it was, when that would
  // pass the cap or the memory cannot be had.
  [[nodiscard]] bool Append(const T* items, std::size_t n) {
    if (!Reserve(n)) return false;
    if (n != 0) std::memcpy(items_ + count_, items, n * sizeof(T));
    count_ += n;
    return true;
  }
  [[nodiscard]] bool Add(const T& item) { return Append(&item, 1); }

  // Makes room for n more items without adding any. False as for Append.
  [[nodiscard]] bool Reserve(std::size_t n) {
    if (n > limit_ - count_) return false;
    const std::size_t needed = count_ + n;
    if (needed <= capacity_) return true;
    std::size_t grown = capacity_ != 0 ? capacity_ : first_;
    while (grown < needed) grown = grown > limit_ / 2 ? limit_ : grown * 2;
    if (grown > limit_) grown = limit_;
    if (grown > SIZE_MAX / sizeof(T)) return false;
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

  // Hands the items over: the caller owns them (std::free), *count tells
  // how many there are. Null, with *count 0, when the buffer never had
  // memory. The buffer is then empty and holds none.
  [[nodiscard]] T* Take(std::size_t* count) {
    T* items = items_;
    *count = count_;
    items_ = nullptr;
    count_ = capacity_ = 0;
    return items;
  }

  // The items; never null (an empty buffer without memory gives a place
  // that holds nothing, so that copies of zero items need no test).
  T* data() { return items_ != nullptr ? items_ : None(); }
  const T* data() const { return items_ != nullptr ? items_ : None(); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::size_t limit() const { return limit_; }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }

 private:
  template <typename V>
  static void Trade(V& a, V& b) {
    V t = a;
    a = b;
    b = t;
  }
  static T* None() {
    static T none{};
    return &none;
  }

  T* items_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  std::size_t limit_;
  std::size_t first_;
};

}  // namespace vmrn
