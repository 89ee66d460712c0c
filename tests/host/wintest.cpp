#include "tests/host/wintest.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace wintest {

// The process id keeps test programs running side by side apart, and the counter moves on with
// each try, so a folder left by an earlier process with the same id is passed over: after
// vmrn-1234-1 comes vmrn-1234-2.
std::string NewFolder() {
  static int counter = 0;
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  for (;;) {
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "%svmrn-%lu-%d\\", temp,
                  GetCurrentProcessId(), ++counter);
    if (CreateDirectoryA(name, nullptr)) return name;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "cannot make " << name;
      return temp;
    }
  }
}

std::wstring WidePath(const std::string& path) {
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> wide(n > 0 ? n : 1);
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), n);
  std::wstring w(wide.data());
  // MAX_PATH is 260, so a drive path of 247 characters stays as it is and one of 248 gets the
  // prefix. Relative paths and those already beginning with two backslashes are returned
  // unchanged.
  if (w.size() < MAX_PATH - 12 || w.rfind(L"\\\\", 0) == 0 || w.size() < 3 || w[1] != L':')
    return w;
  // Windows does not turn slashes into backslashes behind this prefix, so it is done here.
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  return L"\\\\?\\" + w;
}

std::string AnsiText(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::vector<char> out(n > 0 ? n : 1);
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return std::string(out.data());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = _wfopen(WidePath(path).c_str(), L"wb");
  // ASSERT_NE leaves only this function, so the calling test goes on after the failure.
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string ReadBytes(const std::string& path) {
  FILE* f = _wfopen(WidePath(path).c_str(), L"rb");
  if (!f) return {};
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// Starts `command` with its output and errors going to a new file at
// `outputPath`; false when it could not be started.
bool StartWithOutput(const std::string& command, const std::string& outputPath,
                     PROCESS_INFORMATION* pi) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  // Sharing for reading lets Holder poll the file while the child still has it open for writing;
  // sa makes the handle inheritable.
  HANDLE out = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           &sa, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  const bool started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &si, pi) != 0;
  CloseHandle(out);  // the program has its own
  return started;
}

}  // namespace

Run RunProgram(const std::string& commandLine, unsigned long timeoutMs) {
  std::string outPath = NewFolder() + "output.txt";
  PROCESS_INFORMATION pi{};
  Run run{~0ul, {}};
  if (!StartWithOutput(commandLine, outPath, &pi)) {
    ADD_FAILURE() << "cannot start " << commandLine;
    return run;
  }
  if (WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    run.timedOut = true;
    TerminateProcess(pi.hProcess, 1);
    // TerminateProcess can return before the process is gone; without this wait the exit code
    // could still read as STILL_ACTIVE.
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  GetExitCodeProcess(pi.hProcess, &run.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  run.output = ReadBytes(outPath);
  return run;
}

std::vector<unsigned long> RunAtOnce(const std::vector<std::string>& commandLines,
                                     unsigned long timeoutMs) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE nowhere = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr);
  std::vector<PROCESS_INFORMATION> started;
  for (const std::string& line : commandLines) {
    std::string command = line;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = nowhere;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &si, &pi)) {
      ADD_FAILURE() << "cannot start " << line;
      pi = {};
    }
    started.push_back(pi);
  }
  CloseHandle(nowhere);
  std::vector<unsigned long> codes;
  for (PROCESS_INFORMATION& pi : started) {
    DWORD code = ~0ul;
    if (pi.hProcess != nullptr) {
      if (WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "still running after " << timeoutMs << " ms";
        TerminateProcess(pi.hProcess, ~0u);
        WaitForSingleObject(pi.hProcess, INFINITE);
      }
      GetExitCodeProcess(pi.hProcess, &code);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    codes.push_back(code);
  }
  return codes;
}

Holder::Holder(const std::string& path, unsigned long ms, const std::string& share,
               const std::string& marker) {
  outputPath_ = NewFolder() + "hold.txt";
  PROCESS_INFORMATION pi{};
  std::string command = "\"" + kBin + "Almail.exe\" hold \"" + path + "\" " +
                        std::to_string(ms) + " " + share + " \"" + marker + "\"";
  const bool started = StartWithOutput(command, outputPath_, &pi);
  if (!started) {
    ADD_FAILURE() << "cannot start " << command;
    return;
  }
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  // Until it says it holds the file, or ends without.
  for (;;) {
    // The end is tested before the output is read, so a child that prints its line and exits in
    // between is still seen as having held the file.
    const bool ended = WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0;
    const std::string said = ReadBytes(outputPath_);
    held_ = said.find("hold: holding") != std::string::npos;
    if (held_ || ended) break;
  }
  if (!held_) ADD_FAILURE() << "the holder did not hold " << path << ": " << Wait();
}

std::string Holder::Wait() {
  if (process_ != nullptr) {
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
    // Cleared so that a later call, such as the destructor's, only reads the file again.
    process_ = nullptr;
  }
  return ReadBytes(outputPath_);
}

Holder::~Holder() { Wait(); }

// Goes through UTF-16, and names code page 932 so that the bytes do not depend on the system's
// ANSI code page: 山田 gives 8e 52 93 63.
std::string Sjis(const char* utf8) {
  int wn = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::vector<wchar_t> wide(wn);
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), wn);
  int n = WideCharToMultiByte(932, 0, wide.data(), -1, nullptr, 0, nullptr,
                              nullptr);
  std::vector<char> out(n);
  WideCharToMultiByte(932, 0, wide.data(), -1, out.data(), n, nullptr,
                      nullptr);
  return std::string(out.data());
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace wintest
