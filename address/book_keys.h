// The keys the book indexes order by: a stretch of a line, its hash and
// its compare, A-Z without regard to case, and the search of an ordered
// list for a hash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/ascii.h"

namespace vmrn {

// A key's length when the line holds none.
constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);

// A key: a stretch of a line, where it is and how long (kNoKey: none).
struct Key {
  const char* text;
  std::size_t length;
};

// FNV-1a of n bytes with A-Z without regard to case.
inline std::uint32_t HashNoCase(const char* text, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(UpperAscii(text[i]));
    h *= 16777619u;
  }
  return h;
}

// True when a[0, n) and b[0, n) are equal, A-Z without regard to case.
inline bool EqualNoCase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// True when the key is text[0, n), A-Z without regard to case.
inline bool SameKey(const Key& key, const char* text, std::size_t n) {
  return key.length == n && EqualNoCase(key.text, text, n);
}

// The first place in list[0, n) whose item's key (keyOf(item)) hashes to
// `hash` or more; the list is ordered by that hash.
template <typename KeyOf>
std::size_t FirstOfHash(const std::uint32_t* list, std::size_t n, std::uint32_t hash,
                        KeyOf keyOf) {
  std::size_t low = 0, high = n;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const Key key = keyOf(list[mid]);
    if (HashNoCase(key.text, key.length) < hash) low = mid + 1;
    else high = mid;
  }
  return low;
}

}  // namespace vmrn
