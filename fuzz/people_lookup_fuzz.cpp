// Fuzz target: LookupPeople, which maps the entries of OR searches back to
// the addresses asked, over the fake directory library of the unit tests.
// The input's first byte sets NEROLAN (bit 0), the raw-value functions
// (bit 1), the asynchronous search (bit 2), a size limit of the directory
// (bit 3, the limit in bits 4-6) and the administrative-limit status for it
// (bit 7). The rest are lines, fields split by tabs:
//   m MAIL [MAIL...]    a new entry with these mail values
//   h MAIL [MAIL...]    the same, returned without its mail values
//   a NAME [VALUE...]   an attribute of the last entry, in walk order
//   q ADDRESS           an address to look up (in the order of the lines)
// Each answer must be what LookupPerson gives for its address against the
// same entries, as the sender and as a recipient; an address is found only
// when an entry's mail value equals it (ASCII letter case ignored), and
// always when, without a size limit, the first such entry has the LDAP-CN
// attribute once, with one plain value. No search may be left waiting, and
// every block the library hands out is freed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "directory/directory_api.h"
#include "directory/person_lookup.h"
#include "plugin/settings.h"
#include "tests/support/settings_forms.h"
#include "tests/unit/fake_directory.h"
#include "text/ascii.h"

using namespace vmrn;
using namespace fake_directory;

namespace {

constexpr std::size_t kMostEntries = 64;
constexpr std::size_t kMostAddresses = 256;

[[noreturn]] void Fail(const char* what, const std::string& address) {
  std::fprintf(stderr, "invariant violated: %s (address \"%s\")\n", what,
               address.c_str());
  std::abort();
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t to = line.find(separator, from);
    parts.push_back(line.substr(from, to == std::string::npos ? to : to - from));
    if (to == std::string::npos) return parts;
    from = to + 1;
  }
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool Names(const Entry& e, const std::string& address) {
  if (SameNoCase(e.mail, address)) return true;
  for (const std::string& m : e.moreMail)
    if (SameNoCase(m, address)) return true;
  return false;
}

// A value the walk takes as it stands: printable ASCII, not empty.
bool Plain(const std::string& v) {
  if (v.empty()) return false;
  for (char c : v)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// Whether an attribute of the entry is the one LDAP-CN names: the same
// bytes in any ASCII case (a name with a NUL in it is another name).
bool NamesLdapCn(const std::string& name) {
  return name.size() == std::strlen(PluginSettings.ldapCn) &&
         CompareNoCase(name.c_str(), PluginSettings.ldapCn) == 0;
}

// Whether the entry's LDAP-CN attribute certainly gives a name.
bool HasPlainName(const Entry& e) {
  int seen = 0;
  bool plain = false;
  for (const Attribute& a : e.attributes) {
    if (!NamesLdapCn(a.first)) continue;
    ++seen;
    plain = !a.second.empty() && Plain(a.second[0]);
  }
  return seen == 1 && plain;
}

std::string Text(const char* s) { return s != nullptr ? s : "(null)"; }

void CheckNothingLeft(const std::string& address) {
  if (fake.liveMessages != 0) Fail("a search result was not freed", address);
  if (fake.liveValues != 0) Fail("a value list was not freed", address);
  if (fake.liveNames != 0) Fail("an attribute name was not freed", address);
  if (fake.waitingSearches != 0) Fail("a search was left waiting", address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);

  fake = Fake{};
  PluginSettings = Settings{};
  std::snprintf(PluginSettings.ldapCn, kPathSize, "cn");
  std::snprintf(PluginSettings.ldapBase, kPathSize, "o=fuzz");
  PluginSettings.nerolan = flags & 1;
  BindFake(/*withExtras=*/true, /*withValuesLen=*/(flags & 2) != 0,
           /*withAsyncSearch=*/(flags & 4) != 0);
  if (flags & 8) {
    fake.sizeLimit = static_cast<int>((flags >> 4) & 7);
    fake.limitStatus = (flags & 0x80) ? 11 : 4;
  }

  std::vector<std::string> addresses;
  for (const std::string& line : Split(in, '\n')) {
    std::vector<std::string> f = Split(line, '\t');
    if (f.size() < 2) continue;
    if ((f[0] == "m" || f[0] == "h") && fake.entries.size() < kMostEntries) {
      fake.entries.push_back({f[1], {}, {f.begin() + 2, f.end()}, f[0] == "h"});
    } else if (f[0] == "a" && !fake.entries.empty()) {
      fake.entries.back().attributes.push_back({f[1], {f.begin() + 2, f.end()}});
    } else if (f[0] == "q" && addresses.size() < kMostAddresses) {
      // An address is a C string: it ends at a NUL.
      addresses.push_back(f[1].substr(0, f[1].find('\0')));
    }
  }

  std::vector<const char*> pointers;
  for (const std::string& a : addresses) pointers.push_back(a.c_str());
  std::vector<PersonAnswer> answers(addresses.size());
  DirectoryConnection* ld = OpenDirectory();
  LookupPeople(ld, pointers.data(), pointers.size(), answers.data());
  CheckNothingLeft("");

  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::string& address = addresses[i];
    const PersonAnswer& got = answers[i];
    char extra[kExtraSize];
    char* sender = LookupPerson(ld, 1, address.c_str(), extra);
    std::string senderExtra = extra;
    char* recipient = LookupPerson(ld, 0, address.c_str(), extra);
    CheckNothingLeft(address);

    if (got.found != (sender != nullptr))
      Fail("found where LookupPerson finds nothing, or the other way round", address);
    if ((sender != nullptr) != (recipient != nullptr))
      Fail("LookupPerson finds the sender but not the recipient", address);
    if (got.found) {
      if (got.senderName == nullptr || got.senderExtra == nullptr ||
          got.recipientName == nullptr)
        Fail("a found answer without all its texts", address);
      if (Text(got.senderName) != Text(sender)) Fail("sender's name differs", address);
      if (Text(got.senderExtra) != senderExtra) Fail("sender's lines differ", address);
      if (Text(got.recipientName) != Text(recipient))
        Fail("recipient's name differs", address);
    } else if (got.senderName != nullptr || got.senderExtra != nullptr ||
               got.recipientName != nullptr) {
      Fail("texts in an answer not found", address);
    }
    std::free(sender);
    std::free(recipient);

    const Entry* first = nullptr;
    for (const Entry& e : fake.entries) {
      if (Names(e, address)) {
        first = &e;
        break;
      }
    }
    if (got.found && first == nullptr) Fail("found without an entry of that mail", address);
    char filter[kFilterSize];
    if (!got.found && first != nullptr && fake.sizeLimit < 0 &&
        BuildMailFilter(address.c_str(), filter, sizeof filter) && HasPlainName(*first))
      Fail("not found although the first entry of that mail has a name", address);
  }

  FreeAnswers(answers.data(), answers.size());
  CloseDirectory(ld);
  DirectoryApi = DirectoryFunctions{};
  return 0;
}
