// Shared by the fuzz targets that run filters over whole mail files: a
// folder of the process's own, raw file access, and the checks on what a
// filter left in the folder. A failed check prints what failed and aborts,
// so that libFuzzer keeps the input.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mail/line_io.h"
#include "text/ascii.h"

namespace fuzz_mail {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant violated: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// ---- Files -----------------------------------------------------------------

inline void RemoveFolder();

inline void RemoveFiles(const std::string& folder) {
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") unlink((folder + "/" + n).c_str());
    }
    closedir(dir);
  }
  rmdir(folder.c_str());
}

// Folders "vmrn-fuzz-PID-..." of processes that are gone (a run that
// crashed leaves its folder behind).
inline void RemoveStaleFolders(const std::string& base) {
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(dir)) {
    unsigned long pid = 0;
    char rest[64];
    if (std::sscanf(e->d_name, "vmrn-fuzz-%lu-%63s", &pid, rest) == 2 &&
        kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      stale.push_back(base + "/" + e->d_name);
  }
  closedir(dir);
  for (const std::string& folder : stale) RemoveFiles(folder);
}

// The folder of this process (ending in "/"), made on first use in memory
// (/dev/shm when there is one: the filters flush every copy to disk) and
// removed with its files when the process ends.
inline const std::string& Folder() {
  // Never destroyed: the folder is removed by an exit handler.
  static const std::string* folder = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
    if (base == nullptr) base = std::getenv("TMPDIR");
    if (base == nullptr || base[0] == '\0') base = "/tmp";
    RemoveStaleFolders(base);
    std::string pattern = std::string(base) + "/vmrn-fuzz-" +
                          std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) Fail("cannot make the fuzz folder");
    return new std::string(std::string(name.data()) + "/");
  }();
  static const bool removedAtExit = std::atexit(RemoveFolder) == 0;
  (void)removedAtExit;
  return *folder;
}

inline std::vector<std::string> List() {
  std::vector<std::string> names;
  DIR* dir = opendir(Folder().c_str());
  if (dir == nullptr) Fail("cannot list the fuzz folder");
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(dir);
  return names;
}

inline void RemoveFolder() { RemoveFiles(Folder()); }

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Fail("cannot write a fuzz file");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    Fail("cannot write a fuzz file");
  std::fclose(f);
}

inline std::string ReadBytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) Fail("the mail is gone");
  std::string bytes;
  char block[65536];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
    bytes.append(block, n);
  std::fclose(f);
  return bytes;
}

// After a run: the folder holds only the files the target placed there (no
// temporary copy left behind).
inline void CheckOnlyFiles(const std::set<std::string>& allowed) {
  for (const std::string& n : List())
    if (allowed.count(n) == 0) {
      std::fprintf(stderr, "left in the folder: %s\n", n.c_str());
      Fail("a temporary file was left behind");
    }
}

// ---- Mail bytes --------------------------------------------------------------

// The file as our line I/O writes it back: every LF without a CR before it
// gains one; every other byte stays (a lone CR too).
inline std::string AsWritten(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
    out += bytes[i];
  }
  return out;
}

// The file as our line I/O reads it: CR LF becomes LF.
inline std::string AsRead(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

// A line as read, with its LF if it has one.
struct Line {
  std::string_view text;
  // Handed to a filter: it fits the 4096-byte line buffer (an over-long line
  // is only copied or dropped, never looked at).
  bool seen;
};

inline std::vector<Line> Lines(std::string_view read) {
  std::vector<Line> lines;
  for (std::size_t at = 0; at < read.size();) {
    std::size_t lf = read.find('\n', at);
    std::size_t end = lf == std::string_view::npos ? read.size() : lf + 1;
    std::string_view t = read.substr(at, end - at);
    bool seen = t.size() < vmrn::kLineSize - 1 ||
                (t.size() == vmrn::kLineSize - 1 && t.back() == '\n');
    lines.push_back({t, seen});
    at = end;
  }
  return lines;
}

// The header lines a filter sees: up to the first empty line seen.
inline std::vector<std::string> HeaderLines(std::string_view bytes) {
  std::string read = AsRead(bytes);
  std::vector<std::string> header;
  for (const Line& l : Lines(read)) {
    if (!l.seen) continue;
    if (l.text == "\n") break;
    header.emplace_back(l.text);  // NUL-terminated copies for the prefix tests
  }
  return header;
}

// True when a header line begins with one of the names (letter case ignored).
inline bool HeaderHas(std::string_view mail,
                      std::initializer_list<const char*> names) {
  for (const std::string& line : HeaderLines(mail))
    for (const char* name : names)
      if (vmrn::StartsNoCase(line.c_str(), name)) return true;
  return false;
}

// Where the body of a file begins, as the filters find it: right after the
// first empty line (a line start followed by LF or CR LF), in the bytes of
// the file; npos without one. An over-long line is passed whole, so every
// line start in the file is one a filter sees.
inline std::size_t BodyStart(std::string_view bytes) {
  bool atLineStart = true;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (atLineStart) {
      std::size_t e = bytes[i] == '\r' && i + 1 < bytes.size() ? i + 1 : i;
      if (bytes[e] == '\n') return e + 1;
    }
    atLineStart = bytes[i] == '\n';
  }
  return std::string_view::npos;
}

// True when the two differ only in the host status code that the filters
// write over the start of the file in place (a file that begins with
// "X-ALMail-Status: " and its code characters).
inline bool OnlyStatusDiffers(std::string_view in, std::string_view out) {
  constexpr std::string_view kStatus = "X-ALMail-Status: ";
  if (in.size() != out.size() || in.substr(0, kStatus.size()) != kStatus ||
      out.substr(0, kStatus.size()) != kStatus)
    return false;
  for (std::size_t i = 0; i < in.size(); ++i)
    if (in[i] != out[i] && (i < kStatus.size() || i >= kStatus.size() + 3))
      return false;
  return true;
}

// After a rewrite every line ends in CR LF; the last may lack a line end
// only when the mail's last line did.
inline void CheckCrLfLines(std::string_view in, std::string_view out) {
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r'))
      Fail("a rewritten line ends in a bare LF");
  if (!out.empty() && out.back() != '\n')
    Check(!in.empty() && in.back() != '\n',
          "the rewritten mail's last line lost its line end");
}

// The body after the header comes out as our line I/O writes it back.
inline void CheckBodyKept(std::string_view in, std::string_view out) {
  std::size_t inBody = BodyStart(in);
  std::size_t outBody = BodyStart(out);
  if (inBody == std::string_view::npos) {
    Check(outBody == std::string_view::npos, "a mail without a body gained one");
    return;
  }
  Check(outBody != std::string_view::npos, "the empty line after the header is gone");
  Check(out.substr(outBody) == AsWritten(in.substr(inBody)),
        "the body changed");
}

// The header lines (as read, each with its LF) that a filter passes
// through as they are: all but those beginning with one of `names` (letter
// case ignored), continuation lines, and marker lines.
inline std::vector<std::string> OtherHeaderLines(
    std::string_view bytes, std::initializer_list<const char*> names) {
  std::string read = AsRead(bytes);
  std::vector<std::string> kept;
  for (const Line& l : Lines(read)) {
    if (l.text == "\n") break;
    std::string line(l.text);
    if (line[0] == ' ' || line[0] == '\t') continue;
    // A last line without a line end may gain one, when a line is added
    // after it; its text is what counts.
    if (line.back() == '\n') line.pop_back();
    if (vmrn::StartsNoCase(line.c_str(), "X-Velmoran-Rariduzer-Plugin:")) continue;
    bool named = false;
    for (const char* name : names) named = named || vmrn::StartsNoCase(line.c_str(), name);
    if (!named) kept.push_back(line);
  }
  return kept;
}

inline void CheckOtherHeaderLinesKept(std::string_view in, std::string_view out,
                                      std::initializer_list<const char*> names) {
  Check(OtherHeaderLines(in, names) == OtherHeaderLines(out, names),
        "a header line the filter does not handle changed");
}

// The checks of a filter that never touches the body: either the mail is
// byte for byte as it was, or it was written anew, all lines CR LF, with the
// body kept.
inline void CheckRewrittenOrKept(std::string_view in, std::string_view out) {
  if (out == in) return;
  CheckCrLfLines(in, out);
  CheckBodyKept(in, out);
}

}  // namespace fuzz_mail
