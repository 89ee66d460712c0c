/*
 * A password passes through two layers, system protection and then Base64, and back in reverse;
 * StoredSecretBlob undoes only the Base64, so its caller holds a blob that is still protected.
 */
#include "plugin/stored_secret.h"

#include "platform/secret.h"
#include "text/base64.h"

namespace vmrn {

bool ProtectSecret(const char* secret, char* out, std::size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  unsigned char blob[kMostSecretBlob];
  const std::size_t n = ProtectBytes(secret, blob, sizeof blob);
  return n > 0 && EncodeBase64(blob, n, out, size) > 0;
}

bool UnprotectSecret(const char* text, char* out, std::size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  unsigned char blob[kMostSecretBlob];
  const long n = DecodeBase64(text, blob, sizeof blob);
  if (n <= 0) return false;
  return UnprotectBytes(blob, static_cast<std::size_t>(n), out, size);
}

long StoredSecretBlob(const char* text, unsigned char* blob) {
  if (text[0] == '\0') return 0;
  const long n = DecodeBase64(text, blob, kMostSecretBlob);
  // A decode that yields no bytes counts as unreadable too, because 0 already means that no
  // password is stored.
  return n > 0 ? n : -1;
}

}  // namespace vmrn
