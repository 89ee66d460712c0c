// Reading an ini file, as a table of functions: the system's private-profile
// functions in the DLL, a fake in the tests.
#pragma once

namespace vmrn {

// Both follow GetPrivateProfileIntA/StringA: a missing key gives the
// default; a text is cut to at most size - 1 bytes, and getString returns its
// length. A cut inside a double-byte character may leave the byte before the
// terminator as it was, and still count it.
struct ProfileReader {
  int (*getInt)(const char* section, const char* key, int def,
                const char* file);
  unsigned (*getString)(const char* section, const char* key, const char* def,
                        char* out, unsigned size, const char* file);
};

}  // namespace vmrn
