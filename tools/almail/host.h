// The test host's side of AL-Mail32: the state behind the 34 host functions
// it exports, for the tests and the demo driver that run inside it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace almail {

using Callback = int(__stdcall*)(void* window, uint32_t value);

struct ImportCall {
  std::string path;
  std::string mailbox;
  int flag;
};

struct Registration {
  int command;
  Callback callback;
  uint32_t value;
};

// Mailbox folder handed out by APAGetMailbox; a backslash is added when the
// folder lacks one. An empty text makes APAGetMailbox return null.
void SetMailbox(const std::string& folder);

// Every APAImportFile call, in order.
const std::vector<ImportCall>& Imports();

// Header text of one send window, as APASendGetHeader hands it out and
// APASendSetHeader replaces it.
void SetHeader(void* window, const std::string& text);
std::string Header(void* window);

// What APARegistCallback was given, with the command identifiers it gave.
const std::vector<Registration>& Registrations();

// Chooses a menu command: calls its callback with the window and its value.
// Returns false for an unknown command.
bool Choose(int command, void* window);

// How often each host function was called, by its undecorated name.
int Calls(const std::string& name);

// Forgets every record (imports, headers, registrations, call counts).
void Reset();

}  // namespace almail
