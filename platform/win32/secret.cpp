// Secrets protected by the system for the current Windows user.
#include "platform/secret.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>

namespace vmrn {

std::size_t ProtectBytes(const char* secret, unsigned char* out, std::size_t size) {
  DATA_BLOB in;
  in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(secret));
  // The terminator is left out of the protected bytes: UnprotectBytes refuses a NUL among them and
  // adds its own.
  in.cbData = static_cast<DWORD>(std::strlen(secret));
  DATA_BLOB blob = {0, nullptr};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                        CRYPTPROTECT_UI_FORBIDDEN, &blob)) {
    return 0;
  }
  const std::size_t n = blob.cbData;
  const bool fits = n > 0 && n <= size;
  if (fits) std::memcpy(out, blob.pbData, n);
  // The system allocated the blob, so it is freed here whether or not it fitted out.
  LocalFree(blob.pbData);
  return fits ? n : 0;
}

bool UnprotectBytes(const unsigned char* blob, std::size_t n, char* out,
                    std::size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  if (n == 0) return false;
  DATA_BLOB in;
  in.pbData = const_cast<BYTE*>(blob);
  in.cbData = static_cast<DWORD>(n);
  DATA_BLOB plain = {0, nullptr};
  const BOOL opened = CryptUnprotectData(&in, nullptr, nullptr, nullptr,
                                         nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                         &plain);
  if (!opened) return false;
  // Strictly less, to keep a byte for the terminator: 7 plain bytes need a size of at least 8. A
  // NUL inside would make the secret read back shorter than it is.
  bool fits = plain.cbData < size &&
              std::memchr(plain.pbData, '\0', plain.cbData) == nullptr;
  if (fits) {
    std::memcpy(out, plain.pbData, plain.cbData);
    out[plain.cbData] = '\0';
  }
  // The system's plain copy is wiped before it is freed, also when it was refused.
  SecureZeroMemory(plain.pbData, plain.cbData);
  LocalFree(plain.pbData);
  return fits;
}

}  // namespace vmrn
