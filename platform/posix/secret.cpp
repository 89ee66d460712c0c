// The native build's stand-in for the system's protection of secrets, for
// the tests of the portable core: the same Base64 text of a blob that only
// this stand-in opens again. It hides nothing; the native build is never
// shipped.
#include "platform/secret.h"

#include <cstring>

#include "text/base64.h"

namespace vmrn {

namespace {

constexpr char kMark[] = "vmrn";  // the stand-in blob's first bytes
constexpr std::size_t kMarkLength = sizeof kMark - 1;
constexpr std::size_t kMostBlob = 4096;

}  // namespace

bool ProtectSecret(const char* secret, char* out, std::size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  const std::size_t length = std::strlen(secret);
  if (length > kMostBlob - kMarkLength) return false;
  unsigned char blob[kMostBlob];
  std::memcpy(blob, kMark, kMarkLength);
  for (std::size_t i = 0; i < length; ++i)
    blob[kMarkLength + i] = static_cast<unsigned char>(secret[i]) ^ 0x5A;
  return EncodeBase64(blob, kMarkLength + length, out, size) > 0;
}

bool UnprotectSecret(const char* text, char* out, std::size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  unsigned char blob[kMostBlob];
  const long length = DecodeBase64(text, blob, sizeof blob);
  if (length < static_cast<long>(kMarkLength) ||
      std::memcmp(blob, kMark, kMarkLength) != 0) {
    return false;
  }
  const std::size_t plain = static_cast<std::size_t>(length) - kMarkLength;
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
