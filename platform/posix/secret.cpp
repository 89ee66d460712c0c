// The native build's stand-in for the system's protection of secrets, for
// the tests of the portable core: a blob that only this stand-in opens
// again. It hides nothing; the native build is never shipped.
#include "platform/secret.h"

#include <cstring>

namespace vmrn {

namespace {

constexpr char kMark[] = "vmrn";  // the stand-in blob's first bytes
constexpr std::size_t kMarkLength = sizeof kMark - 1;

}  // namespace

std::size_t ProtectBytes(const char* secret, unsigned char* out, std::size_t size) {
  const std::size_t length = std::strlen(secret);
  if (size < kMarkLength || length > size - kMarkLength) return 0;
  std::memcpy(out, kMark, kMarkLength);
  for (std::size_t i = 0; i < length; ++i)
    out[kMarkLength + i] = static_cast<unsigned char>(secret[i]) ^ 0x5A;
  return kMarkLength + length;
}

bool UnprotectBytes(const unsigned char* blob, std::size_t n, char* out,
                    std::size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  if (n < kMarkLength || std::memcmp(blob, kMark, kMarkLength) != 0) return false;
  const std::size_t plain = n - kMarkLength;
  if (plain >= size) return false;
  for (std::size_t i = 0; i < plain; ++i) {
    out[i] = static_cast<char>(blob[kMarkLength + i] ^ 0x5A);
    if (out[i] == '\0') {
      out[0] = '\0';
      return false;
    }
  }
  out[plain] = '\0';
  return true;
}

}  // namespace vmrn
