// Almail.exe, the test host: loads vmrn.dll the way AL-Mail32 does and
// drives its exports from the command line, printing what happened. The
// tests and the demo share it.
//
//   Almail.exe [--mailbox DIR] [--plugin DLL] [--close-boxes]
//              [--commands FILE] COMMAND...
//
// --commands FILE adds the commands of FILE after those of the command
// line: one command and its arguments a line, separated by tabs (so that
// an argument may hold blanks), for runs too long for one command line.
// Commands run in order: load, unload, name, startup, recfilter MAIL,
// imports, calls, bench MAIL COUNT FRESH, copyfloor MAIL COUNT K,
// benchpair MAIL COUNT, benchtwo FIRST SECOND COUNT, benchseries MAIL
// COUNT (the benchmarks' commands print medians), soak MAIL COUNT STEP (what the process holds
// as mails go through), hold PATH MS SHARE MARKER, waitfor PATH,
// sleep MS, copy FROM TO, saveover FROM TO, writeover FROM TO, delete
// PATH, counts (what the process holds now), and the send window's
// commands: header FILE, sendmenu, choose N, sendpost, showheader.
// sleep waits MS milliseconds; copy writes the bytes of FROM to TO anew
// (replacing it, so that TO gets the time of the copy as its last-write
// time, unlike CopyFile); saveover and writeover edit TO keeping its
// last-write time (see there); delete removes PATH. Between two recfilter
// commands they edit a file the plug-in reads, as a user does between
// two mails; each prints "sleep: ok", "copy: ok" or "delete: ok" (or the
// error).
// The send window: header FILE gives one send window the bytes of FILE as
// its header text; sendmenu builds that window's menu as AL-Mail32 does
// for a send window (kind 302) and prints its items, "[x]" before a
// checked one; choose N chooses the Nth item the plug-in registered, as
// the user does, and prints the menu again; sendpost sends the mail
// (APCSendPost) and prints its result; showheader prints the header text
// a line at a time.
// A second host with hold is another program holding a file open as a
// virus scanner does, while the first handles a mail.
// With --close-boxes every message box is read (caption, text, buttons)
// and closed with OK, so a refused load can be checked without a person;
// load and recfilter print the boxes shown meanwhile.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/almail/host.h"
#include "tools/process_counts.h"

namespace {

HMODULE plugin = nullptr;
std::string pluginPath;

struct Box {
  std::string caption, text;
  int buttons = 0, icons = 0;
  std::string buttonText;
};
std::vector<Box> boxes;
HHOOK hook = nullptr;

std::string WindowText(HWND w) {
  char buffer[1024] = {};
  GetWindowTextA(w, buffer, sizeof buffer);
  return buffer;
}

BOOL CALLBACK ReadChild(HWND child, LPARAM param) {
  Box& box = *reinterpret_cast<Box*>(param);
  char cls[64] = {};
  GetClassNameA(child, cls, sizeof cls);
  std::string name = cls;
  if (lstrcmpiA(cls, "Static") == 0) {
    LONG style = GetWindowLongA(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) {
      ++box.icons;
    } else {
      std::string t = WindowText(child);
      if (t.size() > box.text.size()) box.text = t;
    }
  } else if (lstrcmpiA(cls, "Button") == 0) {
    ++box.buttons;
    box.buttonText = WindowText(child);
  }
  return TRUE;
}

LRESULT CALLBACK WatchBoxes(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE) {
    HWND w = reinterpret_cast<HWND>(wparam);
    char cls[64] = {};
    GetClassNameA(w, cls, sizeof cls);
    if (lstrcmpA(cls, "#32770") == 0) {
      Box box;
      box.caption = WindowText(w);
      EnumChildWindows(w, ReadChild, reinterpret_cast<LPARAM>(&box));
      boxes.push_back(box);
      PostMessageA(w, WM_COMMAND, IDOK, 0);
    }
  }
  return CallNextHookEx(hook, code, wparam, lparam);
}

// Line ends shown as \r and \n so a line of output stays one line.
std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string DefaultPlugin() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string p = path;
  return p.substr(0, p.find_last_of('\\') + 1) + "vmrn.dll";
}

template <typename F>
F Export(const char* name) {
  return plugin ? reinterpret_cast<F>(GetProcAddress(plugin, name)) : nullptr;
}

void PrintBoxes() {
  for (const Box& b : boxes) {
    std::printf("box caption: %s\n", b.caption.c_str());
    std::printf("box text: %s\n", Escaped(b.text).c_str());
    std::printf("box buttons: %d (%s), icons: %d\n", b.buttons,
                b.buttonText.c_str(), b.icons);
  }
  boxes.clear();
}

// The floor a filter pass is measured against: one copy of the file with
// 64 KB blocks, flushed to disk, renamed over the original.
void CopyOnce(const std::string& path) {
  std::string temp = path + ".floor";
  HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
  static char block[64 * 1024];
  DWORD n = 0, w = 0;
  while (ReadFile(in, block, sizeof block, &n, nullptr) && n > 0)
    WriteFile(out, block, n, &w, nullptr);
  CloseHandle(in);
  FlushFileBuffers(out);
  CloseHandle(out);
  MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The one send window of the send commands, and its menu.
void* const kSendWindow = reinterpret_cast<void*>(0x5150);
constexpr int kSendWindowMenu = 302;
HMENU sendMenu = nullptr;

// Builds the send window's menu anew, as the host does each time it shows
// it; choose N counts the items this menu registered.
std::size_t menuFirst = 0;
bool BuildSendMenu() {
  using InitMenuFunction = int(__stdcall*)(void*, HMENU, int);
  auto initMenu = Export<InitMenuFunction>("APCSendInitMenu");
  if (!initMenu) return false;
  if (sendMenu) DestroyMenu(sendMenu);
  sendMenu = CreatePopupMenu();
  menuFirst = almail::Registrations().size();
  initMenu(kSendWindow, sendMenu, kSendWindowMenu);
  return true;
}

// The items of the send window's menu, a line each.
void PrintSendMenu() {
  const int count = GetMenuItemCount(sendMenu);
  for (int k = 0; k < count; ++k) {
    const UINT state = GetMenuState(sendMenu, k, MF_BYPOSITION);
    if (state & MF_SEPARATOR) {
      std::printf("menu: ----\n");
      continue;
    }
    char text[128] = {};
    GetMenuStringA(sendMenu, k, text, sizeof text, MF_BYPOSITION);
    std::printf("menu: %s %s\n", (state & MF_CHECKED) ? "[x]" : "[ ]", text);
  }
}

using RecFilterFunction = int(__stdcall*)(const char*);

RecFilterFunction RecFilter() { return Export<RecFilterFunction>("APCRecFilter"); }

class Stopwatch {
 public:
  Stopwatch() { QueryPerformanceCounter(&start_); }
  double Ms() const {
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    return 1000.0 * (now.QuadPart - start_.QuadPart) / freq.QuadPart;
  }

 private:
  LARGE_INTEGER start_;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

unsigned long PeakWorkingSetKb() {
  PROCESS_MEMORY_COUNTERS pm{};
  GetProcessMemoryInfo(GetCurrentProcess(), &pm, sizeof pm);
  return static_cast<unsigned long>(pm.PeakWorkingSetSize / 1024);
}

// The bytes of the file at `path` in *bytes; false when it cannot be read.
bool ReadWhole(const std::string& path, std::string* bytes) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  char block[65536];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) bytes->append(block, n);
  std::fclose(in);
  return true;
}

// Writes `bytes` to the file at `path` through a handle opened with
// `disposition` (CREATE_NEW, OPEN_EXISTING), from its start, and gives it
// the last-write time `time`. True when all of it was done.
bool WriteWithTime(const std::string& path, const std::string& bytes, DWORD disposition,
                   const FILETIME& time) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  ok = SetFileTime(h, nullptr, nullptr, &time) && ok;
  return CloseHandle(h) && ok;
}

int Run(const std::vector<std::string>& args, size_t& i) {
  const std::string& cmd = args[i];
  if (cmd == "load") {
    plugin = LoadLibraryA(pluginPath.c_str());
    DWORD error = GetLastError();
    PrintBoxes();
    if (plugin) std::printf("load: ok\n");
    else std::printf("load: refused (error %lu)\n", error);
  } else if (cmd == "unload") {
    if (plugin) FreeLibrary(plugin);
    plugin = nullptr;
    std::printf("unload: ok\n");
  } else if (cmd == "name") {
    auto f = Export<const char*(__stdcall*)()>("APCGetPlugName");
    if (!f) return 2;
    std::printf("name: %s\n", f());
  } else if (cmd == "startup") {
    auto f = Export<int(__stdcall*)(int)>("APCStartUp");
    if (!f) return 2;
    std::printf("startup: %d\n", f(0));
  } else if (cmd == "recfilter" && i + 1 < args.size()) {
    auto f = Export<int(__stdcall*)(const char*)>("APCRecFilter");
    if (!f) return 2;
    const std::string& mail = args[++i];
    std::printf("recfilter: %d\n", f(mail.c_str()));
    PrintBoxes();  // a box the mail's handling showed
  } else if ((cmd == "bench" || cmd == "copyfloor") && i + 3 < args.size()) {
    // bench MAIL COUNT FRESH: the median time of COUNT runs of APCRecFilter,
    // each on a fresh copy of MAIL when FRESH is 1 (the copy is made before
    // the clock starts). copyfloor MAIL COUNT K: the median time of K plain
    // copies of the mail (read, write beside it, flush, rename). Both print
    // the peak working set too.
    const std::string mail = args[++i];
    int count = std::atoi(args[++i].c_str());
    int third = std::atoi(args[++i].c_str());
    auto f = RecFilter();
    if (cmd == "bench" && !f) return 2;
    std::string work = mail + ".work";
    CopyFileA(mail.c_str(), work.c_str(), FALSE);
    std::vector<double> times;
    for (int k = 0; k < count; ++k) {
      if (cmd == "bench" && third == 1) CopyFileA(mail.c_str(), work.c_str(), FALSE);
      Stopwatch watch;
      if (cmd == "bench") {
        f(work.c_str());
      } else {
        for (int c = 0; c < third; ++c) CopyOnce(work);
      }
      times.push_back(watch.Ms());
    }
    DeleteFileA(work.c_str());
    std::printf("%s: %.3f ms, peak working set %lu KB\n", cmd.c_str(),
                Median(times), PeakWorkingSetKb());
  } else if (cmd == "benchpair" && i + 2 < args.size()) {
    // benchpair MAIL COUNT: COUNT runs of APCRecFilter and COUNT single
    // plain copies (the one-rewrite floor), alternating in one loop so that
    // the machine's wobble meets both alike; each works on a fresh copy of
    // MAIL made before the clock starts. Prints the medians as "bench" and
    // "copyfloor" lines, the median of the runs' ratios (each run against
    // the floor run right after it, which met the same state of the disk)
    // as a "ratio" line, then the peak working set.
    const std::string mail = args[++i];
    int count = std::atoi(args[++i].c_str());
    auto f = RecFilter();
    if (!f) return 2;
    std::string work = mail + ".work";
    std::vector<double> bench, floor;
    for (int k = 0; k < count; ++k) {
      CopyFileA(mail.c_str(), work.c_str(), FALSE);
      Stopwatch watch;
      f(work.c_str());
      bench.push_back(watch.Ms());
      CopyFileA(mail.c_str(), work.c_str(), FALSE);
      Stopwatch floorWatch;
      CopyOnce(work);
      floor.push_back(floorWatch.Ms());
    }
    DeleteFileA(work.c_str());
    std::vector<double> ratios;
    for (int k = 0; k < count; ++k) ratios.push_back(bench[k] / floor[k]);
    std::printf("bench: %.3f ms\n", Median(bench));
    std::printf("copyfloor: %.3f ms\n", Median(floor));
    std::printf("ratio: %.2f\n", Median(ratios));
    std::printf("peak working set %lu KB\n", PeakWorkingSetKb());
  } else if (cmd == "benchtwo" && i + 3 < args.size()) {
    // benchtwo FIRST SECOND COUNT: COUNT runs of APCRecFilter on each of two
    // mails that it leaves as they are, alternating in one loop; each mail
    // is copied once. Prints the two medians as "bench" lines, in order.
    const std::string first = args[++i], second = args[++i];
    int count = std::atoi(args[++i].c_str());
    auto f = RecFilter();
    if (!f) return 2;
    std::string works[2] = {first + ".work", second + ".work"};
    CopyFileA(first.c_str(), works[0].c_str(), FALSE);
    CopyFileA(second.c_str(), works[1].c_str(), FALSE);
    std::vector<double> times[2];
    for (int k = 0; k < count; ++k) {
      for (int m = 0; m < 2; ++m) {
        Stopwatch watch;
        f(works[m].c_str());
        times[m].push_back(watch.Ms());
      }
    }
    for (int m = 0; m < 2; ++m) {
      DeleteFileA(works[m].c_str());
      std::printf("bench: %.3f ms\n", Median(times[m]));
    }
    std::printf("peak working set %lu KB\n", PeakWorkingSetKb());
  } else if (cmd == "benchseries" && i + 2 < args.size()) {
    // benchseries MAIL COUNT: COUNT runs of APCRecFilter, each on a fresh
    // copy of MAIL whose every "######" is the run's number (six digits),
    // so that each mail comes from another sender; the copy is made before
    // the clock starts. Prints the first run's time and the median of the
    // others as "first" and "bench" lines.
    const std::string mail = args[++i];
    int count = std::atoi(args[++i].c_str());
    auto f = RecFilter();
    if (!f || count < 2) return 2;
    std::string text;
    if (std::FILE* in = std::fopen(mail.c_str(), "rb")) {
      char block[65536];
      for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, n);
      std::fclose(in);
    }
    std::string work = mail + ".work";
    std::vector<double> times;
    for (int k = 0; k < count; ++k) {
      std::string copy = text;
      char number[16];
      std::snprintf(number, sizeof number, "%06d", k % 1000000);
      for (std::size_t at = 0; (at = copy.find("######", at)) != std::string::npos; at += 6)
        copy.replace(at, 6, number);
      if (std::FILE* out = std::fopen(work.c_str(), "wb")) {
        std::fwrite(copy.data(), 1, copy.size(), out);
        std::fclose(out);
      }
      Stopwatch watch;
      f(work.c_str());
      times.push_back(watch.Ms());
    }
    DeleteFileA(work.c_str());
    std::printf("first: %.3f ms\n", times[0]);
    times.erase(times.begin());
    std::printf("bench: %.3f ms\n", Median(times));
  } else if (cmd == "soak" && i + 3 < args.size()) {
    // soak MAIL COUNT STEP: APCRecFilter on COUNT fresh copies of MAIL in
    // this one process. After the first mail, which sets up what the DLL
    // and the libraries keep for good, after every STEP mails past it and
    // after the last, prints what
    // the process holds: "soak: MAILS mails, " and the counts of
    // tools/process_counts.h. The copy is made beside MAIL, so that each
    // mail starts from the same bytes.
    const std::string mail = args[++i];
    int count = std::atoi(args[++i].c_str());
    int step = std::atoi(args[++i].c_str());
    auto f = RecFilter();
    if (!f || step < 1) return 2;
    std::string work = mail + ".work";
    auto report = [](int mails) {
      std::printf("soak: %d mails, ", mails);
      PrintCounts(CountProcess());
      std::printf("\n");
      std::fflush(stdout);
    };
    for (int k = 1; k <= count; ++k) {
      CopyFileA(mail.c_str(), work.c_str(), FALSE);
      f(work.c_str());
      if (k == 1 || (k - 1) % step == 0 || k == count) report(k);
    }
    DeleteFileA(work.c_str());
  } else if (cmd == "hold" && i + 4 < args.size()) {
    // hold PATH MS SHARE MARKER: opens PATH for reading as a virus scanner
    // does, shared as SHARE says (the letters r, w and d: reading, writing,
    // deleting; "-" for none), makes the file MARKER ("-" for none), prints
    // "hold: holding", keeps the file open MS milliseconds, closes it and
    // prints "hold: released". Fails (exit code 1) when PATH cannot be
    // opened.
    const std::string path = args[++i];
    const DWORD ms = static_cast<DWORD>(std::strtoul(args[++i].c_str(), nullptr, 10));
    const std::string share = args[++i];
    const std::string marker = args[++i];
    DWORD mode = 0;
    if (share.find('r') != std::string::npos) mode |= FILE_SHARE_READ;
    if (share.find('w') != std::string::npos) mode |= FILE_SHARE_WRITE;
    if (share.find('d') != std::string::npos) mode |= FILE_SHARE_DELETE;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, mode, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::printf("hold: cannot open %s (error %lu)\n", path.c_str(), GetLastError());
      return 1;
    }
    if (marker != "-")
      CloseHandle(CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    std::printf("hold: holding\n");
    std::fflush(stdout);
    Sleep(ms);
    CloseHandle(h);
    std::printf("hold: released\n");
  } else if (cmd == "waitfor" && i + 1 < args.size()) {
    // waitfor PATH: waits until the file PATH is there (a holder's
    // marker), for a minute at most; prints "waitfor: ok" or "waitfor:
    // time-out".
    const std::string path = args[++i];
    bool there = false;
    for (DWORD start = GetTickCount(); !there && GetTickCount() - start < 60000;) {
      there = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
      if (!there) Sleep(1);
    }
    std::printf("waitfor: %s\n", there ? "ok" : "time-out");
  } else if (cmd == "sleep" && i + 1 < args.size()) {
    Sleep(static_cast<DWORD>(std::strtoul(args[++i].c_str(), nullptr, 10)));
    std::printf("sleep: ok\n");
  } else if (cmd == "copy" && i + 2 < args.size()) {
    const std::string from = args[++i], to = args[++i];
    std::string bytes;
    bool ok = false;
    if (ReadWhole(from, &bytes)) {
      if (std::FILE* out = std::fopen(to.c_str(), "wb")) {
        ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        ok = std::fclose(out) == 0 && ok;
      }
    }
    std::printf("copy: %s\n", ok ? "ok" : "failed");
  } else if ((cmd == "saveover" || cmd == "writeover") && i + 2 < args.size()) {
    // saveover FROM TO: FROM's bytes saved over TO as an editor saves by
    // rename, keeping TO's last-write time (as cp -p, rsync -t or an
    // unpacked archive do): a new file TO.new with that time, moved over
    // TO. writeover FROM TO: FROM's bytes written over TO in place, from
    // its start, and TO's last-write time set back to what it was. Prints
    // "saveover: ok" (or "writeover: ok"), or "failed".
    const std::string from = args[++i], to = args[++i];
    std::string bytes;
    WIN32_FILE_ATTRIBUTE_DATA was;
    bool ok = ReadWhole(from, &bytes) &&
              GetFileAttributesExA(to.c_str(), GetFileExInfoStandard, &was);
    if (ok && cmd == "saveover") {
      const std::string made = to + ".new";
      ok = WriteWithTime(made, bytes, CREATE_NEW, was.ftLastWriteTime) &&
           MoveFileExA(made.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
    } else if (ok) {
      ok = WriteWithTime(to, bytes, OPEN_EXISTING, was.ftLastWriteTime);
    }
    std::printf("%s: %s\n", cmd.c_str(), ok ? "ok" : "failed");
  } else if (cmd == "counts") {
    // What the process holds now (tools/process_counts.h), as one line
    // "counts: heap ...".
    std::printf("counts: ");
    PrintCounts(CountProcess());
    std::printf("\n");
  } else if (cmd == "delete" && i + 1 < args.size()) {
    const std::string path = args[++i];
    std::printf("delete: %s\n", DeleteFileA(path.c_str()) ? "ok" : "failed");
  } else if (cmd == "header" && i + 1 < args.size()) {
    std::string text;
    if (std::FILE* f = std::fopen(args[++i].c_str(), "rb")) {
      char block[4096];
      for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
        text.append(block, n);
      std::fclose(f);
    }
    almail::SetHeader(kSendWindow, text);
    std::printf("header: %zu bytes\n", text.size());
  } else if (cmd == "sendmenu") {
    if (!BuildSendMenu()) return 2;
    PrintSendMenu();
  } else if (cmd == "choose" && i + 1 < args.size()) {
    const std::size_t n = std::strtoul(args[++i].c_str(), nullptr, 10);
    const auto& items = almail::Registrations();
    if (n < 1 || menuFirst + n > items.size()) return 2;
    almail::Choose(items[menuFirst + n - 1].command, kSendWindow);
    if (!BuildSendMenu()) return 2;
    PrintSendMenu();
  } else if (cmd == "sendpost") {
    using SendPostFunction = int(__stdcall*)(void*, int);
    auto sendPost = Export<SendPostFunction>("APCSendPost");
    if (!sendPost) return 2;
    std::printf("sendpost: %d\n", sendPost(kSendWindow, 0));
  } else if (cmd == "showheader") {
    std::string text = almail::Header(kSendWindow), line;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::printf("header: %s\n", line.c_str());
      at = end + 1;
    }
  } else if (cmd == "imports") {
    for (const almail::ImportCall& c : almail::Imports())
      std::printf("import: %s -> %s (%d)\n", c.path.c_str(),
                  c.mailbox.c_str(), c.flag);
    std::printf("imports: %zu\n", almail::Imports().size());
  } else if (cmd == "calls") {
    for (const char* n : {"APAGetMailbox", "APAImportFile", "APASendGetHeader",
                          "APASendSetHeader", "APARegistCallback"})
      std::printf("calls: %s %d\n", n, almail::Calls(n));
  } else {
    std::fprintf(stderr, "Almail: unknown command %s\n", cmd.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

// Appends the words of FILE's lines to `out`: tab-separated, CR LF or LF
// line ends, empty lines skipped. False when FILE cannot be read.
static bool ReadCommands(const std::string& file, std::vector<std::string>& out) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return false;
  std::string text;
  char block[65536];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, n);
  std::fclose(in);
  std::string word;
  for (char c : text) {
    if (c == '\t' || c == '\n') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else if (c != '\r') {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return true;
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> fromFile;
  pluginPath = DefaultPlugin();
  size_t i = 0;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    if (args[i] == "--mailbox" && i + 1 < args.size()) {
      almail::SetMailbox(args[++i]);
    } else if (args[i] == "--plugin" && i + 1 < args.size()) {
      pluginPath = args[++i];
    } else if (args[i] == "--commands" && i + 1 < args.size()) {
      if (!ReadCommands(args[++i], fromFile)) {
        std::fprintf(stderr, "Almail: cannot read %s\n", args[i].c_str());
        return 2;
      }
    } else if (args[i] == "--close-boxes") {
      hook = SetWindowsHookExA(WH_CBT, WatchBoxes, nullptr,
                               GetCurrentThreadId());
    } else {
      std::fprintf(stderr, "Almail: unknown option %s\n", args[i].c_str());
      return 2;
    }
  }
  args.insert(args.end(), fromFile.begin(), fromFile.end());
  for (; i < args.size(); ++i) {
    if (int rc = Run(args, i)) {
      if (rc == 2 && !plugin) std::fprintf(stderr, "Almail: no plug-in loaded\n");
      return rc;
    }
    std::fflush(stdout);
  }
  return 0;
}
