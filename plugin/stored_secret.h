// LDAP-PASSWORD as the settings file stores it: the Base64 text (standard
// alphabet, no line breaks) of the system's protected blob of the password
// (platform/secret.h). Never the password itself.
#pragma once

#include <cstddef>

namespace vmrn {

// Protects `secret` (NUL-terminated, ANSI code page) and writes its stored
// text into out[size]. Returns true; false with out empty when it cannot.
bool ProtectSecret(const char* secret, char* out, std::size_t size);

// The reverse: false with out empty when `text` is not Base64, does not
// unprotect, or does not fit out[size].
bool UnprotectSecret(const char* text, char* out, std::size_t size);

// The protected blob of a stored text into blob[kMostSecretBlob]: its
// length, or -1 when the text is not Base64 of one (an empty text: 0).
long StoredSecretBlob(const char* text, unsigned char* blob);

}  // namespace vmrn
