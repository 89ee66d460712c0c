// Secrets protected by the system for the current Windows user.
#include "platform/secret.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>

#include "text/base64.h"

namespace vmrn {

namespace {

// The longest blob a stored text can hold; more is not a stored secret.
constexpr std::size_t kMostBlob = 4096;

}  // namespace

bool ProtectSecret(const char* secret, char* out, std::size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  DATA_BLOB in;
  in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(secret));
  in.cbData = static_cast<DWORD>(std::strlen(secret));
  DATA_BLOB blob = {0, nullptr};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                        CRYPTPROTECT_UI_FORBIDDEN, &blob)) {
    return false;
  }
  const bool fits = EncodeBase64(blob.pbData, blob.cbData, out, size) > 0;
  LocalFree(blob.pbData);
  return fits;
}

bool UnprotectSecret(const char* text, char* out, std::size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  unsigned char bytes[kMostBlob];
  const long length = DecodeBase64(text, bytes, sizeof bytes);
  if (length <= 0) return false;
  DATA_BLOB in;
  in.pbData = bytes;
  in.cbData = static_cast<DWORD>(length);
  DATA_BLOB plain = {0, nullptr};
  const BOOL opened = CryptUnprotectData(&in, nullptr, nullptr, nullptr,
                                         nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                         &plain);
  if (!opened) return false;
  bool fits = plain.cbData < size &&
              std::memchr(plain.pbData, '\0', plain.cbData) == nullptr;
  if (fits) {
    std::memcpy(out, plain.pbData, plain.cbData);
    out[plain.cbData] = '\0';
  }
  SecureZeroMemory(plain.pbData, plain.cbData);
  LocalFree(plain.pbData);
  return fits;
}

}  // namespace vmrn
