// Helpers for the tests that run under Wine: scratch folders, files as
// bytes (on paths past MAX_PATH too), running the test host with its
// output in a file, and a second test host holding a file open.
#pragma once

#include <string>
#include <vector>

namespace wintest {

// The folder of vmrn.dll and the test hosts, ending in a backslash.
inline const std::string kBin = VMRN_BIN;

// A new empty folder under the system's temporary folder, ending in "\".
std::string NewFolder();

// The wide name of a path (in the ANSI code page) for the wide file
// functions; an absolute path of MAX_PATH characters or more gets its
// "\\?\" form, so that it can be reached at all (folders stop 12 short
// of MAX_PATH).
std::wstring WidePath(const std::string& path);
// A wide name back in the ANSI code page.
std::string AnsiText(const std::wstring& text);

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

// Starts every command line before waiting for any, their output going
// nowhere, and waits for each at most timeoutMs milliseconds (one still
// running then is ended by force); their exit codes, ~0 for one that
// could not start or was ended.
std::vector<unsigned long> RunAtOnce(const std::vector<std::string>& commandLines,
                                     unsigned long timeoutMs);

// Another process of the test host holding a file open for reading as a
// virus scanner does, shared as `share` says ("r", "w", "d" together, or
// "-"): "Almail.exe hold PATH MS SHARE MARKER". It lets go after `ms`
// milliseconds; with a `marker` path it makes that file once it holds.
class Holder {
 public:
  // Returns once the holder holds the file, or has failed to.
  Holder(const std::string& path, unsigned long ms, const std::string& share,
         const std::string& marker = "-");
  ~Holder();  // waits until it has let go
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool held() const { return held_; }
  // Waits until the holder has let go and ended; its output.
  std::string Wait();

 private:
  void* process_ = nullptr;
  std::string outputPath_;
  bool held_ = false;
};

// Convert Shift-JIS text written as UTF-8 in the test sources.
std::string Sjis(const char* utf8);

// The value of an environment variable; empty when it is not set.
std::string Env(const char* name);

}  // namespace wintest
