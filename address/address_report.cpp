/*
 * Packs addresses into one buffer as sign-prefixed, NUL-ended entries, scanning those already
 * there for a repeat first.
 */
#include "address/address_report.h"

namespace vmrn {

void AskedAddresses::Add(const char* address, bool named) {
  bool noted = false;
  ForEach([&](const char* a, bool) { noted = noted || std::strcmp(a, address) == 0; });
  if (noted) return;
  const std::size_t n = std::strlen(address);
  ++count_;
  if (named) ++named_;
  // Sign and NUL add two bytes; length_ never exceeds kAskedSize, so the subtraction cannot wrap.
  if (n + 2 > kAskedSize - length_) {
    ++more_;
    return;
  }
  text_[length_] = named ? '+' : '-';
  std::memcpy(text_ + length_ + 1, address, n + 1);
  length_ += n + 2;
}

}  // namespace vmrn
