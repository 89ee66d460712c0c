// The 34 host functions of the test host. Five do what the plug-in relies
// on; the rest only count their calls and answer 0.
#include "tools/almail/host.h"

#include <windows.h>

#include <cstring>

namespace almail {

namespace {

// Everything the host remembers between calls, shared by the test-side functions and the exported
// APA functions.
struct State {
  std::string mailbox = "C:\\mailbox\\";
  std::vector<ImportCall> imports;
  std::map<void*, std::string> headers;
  // Header texts handed out stay alive until the next hand-out for the
  // window, like the host's own buffer that the plug-in may shorten.
  std::map<void*, std::vector<char>> handedOut;
  std::vector<Registration> registrations;
  std::map<std::string, int> calls;
  int nextCommand = 40001;
};

// Built on first use, so it is ready whenever the first call comes.
State& S() {
  static State s;
  return s;
}

void Count(const char* name) { ++S().calls[name]; }

}  // namespace

// Adds the closing backslash when it is missing. An empty folder stays empty, which makes
// APAGetMailbox answer null.
void SetMailbox(const std::string& folder) {
  S().mailbox = folder;
  if (!folder.empty() && folder.back() != '\\') S().mailbox += '\\';
}

const std::vector<ImportCall>& Imports() { return S().imports; }
void SetHeader(void* window, const std::string& text) {
  S().headers[window] = text;
}
// Asking for an unknown window stores an empty header for it, so APASendGetHeader then returns an
// empty text instead of null.
std::string Header(void* window) { return S().headers[window]; }
const std::vector<Registration>& Registrations() { return S().registrations; }

// Runs the callback registered under `command` with its registered value. It returns straight
// after the call, so the loop never continues over a list that the callback may have extended.
bool Choose(int command, void* window) {
  for (const Registration& r : S().registrations) {
    if (r.command == command) {
      r.callback(window, r.value);
      return true;
    }
  }
  return false;
}

// Uses find, so that asking about a name adds no entry to the counts.
int Calls(const std::string& name) {
  auto it = S().calls.find(name);
  return it == S().calls.end() ? 0 : it->second;
}

// Clears everything but the mailbox, which is copied first because the assignment overwrites it.
// Command numbers start again at 40001, and header and mailbox pointers handed out earlier must no
// longer be used.
void Reset() {
  std::string mailbox = S().mailbox;
  S() = State{};
  S().mailbox = mailbox;
}

}  // namespace almail

using namespace almail;

// The function's own name, as a string, is the key to pass to Calls.
#define UNUSED_HOST(name, ...)            \
  extern "C" intptr_t __stdcall name(__VA_ARGS__) { \
    Count(#name);                         \
    return 0;                             \
  }

// Numbers are handed out in order, 40001, then 40002, and Choose takes them to reach the callback.
extern "C" int __stdcall APARegistCallback(Callback callback, uint32_t value) {
  Count("APARegistCallback");
  int command = S().nextCommand++;
  S().registrations.push_back({command, callback, value});
  return command;
}

// The pointer leads into the stored string, so it holds only until the next SetMailbox or Reset.
extern "C" const char* __stdcall APAGetMailbox() {
  Count("APAGetMailbox");
  return S().mailbox.empty() ? nullptr : S().mailbox.c_str();
}

// Records the request and reports success without touching the file; null strings are recorded as
// empty.
extern "C" int __stdcall APAImportFile(const char* path, const char* mailbox,
                                      int flag) {
  Count("APAImportFile");
  S().imports.push_back({path ? path : "", mailbox ? mailbox : "", flag});
  return 1;
}

extern "C" char* __stdcall APASendGetHeader(void* window) {
  Count("APASendGetHeader");
  auto it = S().headers.find(window);
  if (it == S().headers.end()) return nullptr;
  // The caller gets a copy, so writing to it leaves the stored header unchanged until
  // APASendSetHeader is called.
  std::vector<char>& buffer = S().handedOut[window];
  buffer.assign(it->second.begin(), it->second.end());
  buffer.push_back('\0');
  return buffer.data();
}

extern "C" int __stdcall APASendSetHeader(void* window, const char* header) {
  Count("APASendSetHeader");
  // `header` may be the buffer from APASendGetHeader, since that lives apart from the string
  // assigned here.
  S().headers[window] = header ? header : "";
  return 1;
}

// On 32-bit x86 a __stdcall function removes its own arguments from the stack, so the parameter
// lists matter even though the values are ignored.
UNUSED_HOST(APASetTimer, intptr_t, intptr_t, intptr_t)
UNUSED_HOST(APAKillTimer, intptr_t)
UNUSED_HOST(APAIsBusy)
UNUSED_HOST(APAExecALMail, intptr_t)
UNUSED_HOST(APAGetAccount, intptr_t)
UNUSED_HOST(APAGetFolderName, intptr_t)
UNUSED_HOST(APASaveMail, intptr_t, intptr_t, intptr_t, intptr_t)
UNUSED_HOST(APAMoveMail, intptr_t, intptr_t)
UNUSED_HOST(APAMarkMail, intptr_t, intptr_t, intptr_t)
UNUSED_HOST(APADeleteMail, intptr_t)
UNUSED_HOST(APAFolderGetCurrentFolder, intptr_t)
UNUSED_HOST(APAFolderGetCurrentEntry, intptr_t)
UNUSED_HOST(APAFolderGetSelectEntry, intptr_t, intptr_t)
UNUSED_HOST(APAFolderChangePassword, intptr_t, intptr_t)
UNUSED_HOST(APAFolderMailTo, intptr_t, intptr_t)
UNUSED_HOST(APAFolderReply, intptr_t, intptr_t)
UNUSED_HOST(APAFolderForward, intptr_t, intptr_t)
UNUSED_HOST(APAFolderOpenMail, intptr_t, intptr_t, intptr_t)
UNUSED_HOST(APASendGetText, intptr_t, intptr_t)
UNUSED_HOST(APASendSetText, intptr_t, intptr_t)
UNUSED_HOST(APASendGetEditor, intptr_t)
UNUSED_HOST(APAViewGetText, intptr_t)
UNUSED_HOST(APAViewGetHeader, intptr_t)
UNUSED_HOST(APAViewSetText, intptr_t, intptr_t)
UNUSED_HOST(APAViewGetPath, intptr_t)
UNUSED_HOST(APAViewGetEditor, intptr_t)
UNUSED_HOST(APAViewChangeMail, intptr_t, intptr_t)
UNUSED_HOST(APASjisToJis, intptr_t, intptr_t, intptr_t)
UNUSED_HOST(APAJisToSjis, intptr_t, intptr_t, intptr_t)
