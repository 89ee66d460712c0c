// Helpers for the tests that run under Wine: scratch folders, files as
// bytes, and running the test host with its output in a file.
#pragma once

#include <string>

namespace wintest {

// The folder of vmrn.dll and the test hosts, ending in a backslash.
inline const std::string kBin = VMRN_BIN;

// A new empty folder under the system's temporary folder, ending in "\".
std::string NewFolder();

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);

struct Run {
  unsigned long exitCode;
  std::string output;  // stdout and stderr, CR LF as the program wrote it
  bool timedOut = false;  // still running after the wait: ended by force
};

// Runs a command line and waits for it, at most timeoutMs milliseconds
// (by default without end); fails the test on a start failure.
Run RunProgram(const std::string& commandLine,
               unsigned long timeoutMs = 0xFFFFFFFFul);

// Convert Shift-JIS text written as UTF-8 in the test sources.
std::string Sjis(const char* utf8);

// The value of an environment variable; empty when it is not set.
std::string Env(const char* name);

}  // namespace wintest
