// Almail.exe, the test host: loads vmrn.dll the way AL-Mail32 does and
// drives its exports from the command line, printing what happened. The
// tests and the demo share it.
//
//   Almail.exe [--mailbox DIR] [--plugin DLL] [--close-boxes] COMMAND...
//
// Commands run in order: load, unload, name, startup, recfilter MAIL,
// imports, calls.
// With --close-boxes every message box is read (caption, text, buttons)
// and closed with OK, so a refused load can be checked without a person.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/almail/host.h"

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

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  pluginPath = DefaultPlugin();
  size_t i = 0;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    if (args[i] == "--mailbox" && i + 1 < args.size()) {
      almail::SetMailbox(args[++i]);
    } else if (args[i] == "--plugin" && i + 1 < args.size()) {
      pluginPath = args[++i];
    } else if (args[i] == "--close-boxes") {
      hook = SetWindowsHookExA(WH_CBT, WatchBoxes, nullptr,
                               GetCurrentThreadId());
    } else {
      std::fprintf(stderr, "Almail: unknown option %s\n", args[i].c_str());
      return 2;
    }
  }
  for (; i < args.size(); ++i) {
    if (int rc = Run(args, i)) {
      if (rc == 2 && !plugin) std::fprintf(stderr, "Almail: no plug-in loaded\n");
      return rc;
    }
    std::fflush(stdout);
  }
  return 0;
}
