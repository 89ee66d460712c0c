// Secrets in the settings file: the system's protection for the current
// Windows user (CryptProtectData, no extra entropy, no prompt), as bytes.
// How the protected bytes are stored (Base64 text) is the plug-in's
// (plugin/stored_secret.h).
#pragma once

#include <cstddef>

namespace vmrn {

// The longest protected blob a stored secret can be; more is none.
constexpr std::size_t kMostSecretBlob = 4096;

// Protects `secret` (NUL-terminated, ANSI code page) and writes the
// protected blob into out[size]. Returns its length; 0 when it cannot
// (or the blob does not fit).
std::size_t ProtectBytes(const char* secret, unsigned char* out, std::size_t size);

// The reverse: the secret of blob[0, n) into out[size], terminated. False
// with out empty (when size allows) when the blob does not unprotect, holds
// a NUL, or does not fit out[size].
bool UnprotectBytes(const unsigned char* blob, std::size_t n, char* out,
                    std::size_t size);

}  // namespace vmrn
