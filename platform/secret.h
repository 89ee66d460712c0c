// Secrets in the settings file: the system's protection for the current
// Windows user (CryptProtectData, no extra entropy, no prompt), stored as
// standard Base64 without line breaks.
#pragma once

#include <cstddef>

namespace vmrn {

// Protects `secret` (NUL-terminated, ANSI code page) and writes the Base64
// text into out[size]. Returns true; false with out empty when it cannot.
bool ProtectSecret(const char* secret, char* out, std::size_t size);

// The reverse: false with out empty when `text` is not Base64, does not
// unprotect, or does not fit out[size].
bool UnprotectSecret(const char* text, char* out, std::size_t size);

}  // namespace vmrn
