// Reading an ini file, as a table of functions: the system's private-profile
// functions in the DLL, a fake in the tests.
#pragma once

namespace vmrn {

// How opening an ini file before its reads came out.
enum class ProfileOpen {
  kOpen,     // open: the hold keeps it as it is until it is closed
  kMissing,  // no such file, or no such folder: every key has its default
  kHeld,     // another program holds it without read sharing or locks it,
             // or access is denied: worth another try a moment later
  kFailed,   // anything else: not read, nothing to gain by trying at once
};

// getInt and getString follow GetPrivateProfileIntA/StringA: a missing key
// gives the default; a text is cut to at most size - 1 bytes, and getString
// returns its length. A cut inside a double-byte character may leave the
// byte before the terminator as it was, and still count it.
//
// The profile calls cannot tell a held file from a missing one (both give
// the defaults), so the reads of a file are made inside a hold of it: open
// opens the file for reading, sharing only reading, so that while it is held
// no other program can write it or take it without sharing, and the reads
// see one version of it. On kOpen, *hold_r is what close takes; otherwise
// *hold_r is null and nothing is to be closed.
struct ProfileReader {
  int (*getInt)(const char* section, const char* key, int def,
                const char* file);
  unsigned (*getString)(const char* section, const char* key, const char* def,
                        char* out, unsigned size, const char* file);
  ProfileOpen (*open)(const char* file, void** hold_r);
  void (*close)(void* hold);
};

}  // namespace vmrn
