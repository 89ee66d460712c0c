// A fake directory library for the tests: entries held in memory, every
// call recorded, every block the library would hand out counted, filled
// into DirectoryApi like the real library's functions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "directory/directory_api.h"

namespace fake_directory {

using Attribute = std::pair<std::string, std::vector<std::string>>;
struct Entry {
  std::string mail;
  std::vector<Attribute> attributes;  // in the order the directory returns
};

struct Fake {
  std::vector<Entry> entries;
  std::vector<std::string> filters;  // every search filter
  std::vector<std::string> calls;
  uint32_t bindResult = vmrn::kLdapSuccess;  // of the anonymous bind
  uint32_t resultKind = 0x61;  // of ldap_result: 0 = no answer in time
  uint32_t searchResult = vmrn::kLdapSuccess;
  int32_t lastTimeoutMs = -1;
  int liveMessages = 0;  // search results not yet freed
  int liveValues = 0;    // value lists not yet freed
  int liveNames = 0;     // attribute names not yet freed
  int openConnections = 0;
};

extern Fake fake;
extern char ldToken;  // the connection handle the fake hands out

// Fills DirectoryApi as a library with every function would; without the
// extras (time-outs) or without the raw-value functions if asked.
void BindFake(bool withExtras = true, bool withValuesLen = true);

// The filler for table slots the tests never call.
void Unused();

}  // namespace fake_directory
