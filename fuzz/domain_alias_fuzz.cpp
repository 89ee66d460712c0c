// Fuzz target: ApplyDomainAlias over a table and an address. The input's
// first line is the table (the CONVERT setting), the rest the address, each
// cut at a NUL; the address goes into a buffer of exactly kAddressSize
// bytes, the table into one of its own length. The result is checked
// against the table read entry by entry: the first "from,to" entry whose
// from-domain stands at the start of the table or after a blank and equals
// the address's domain gives the new domain, when it fits; the address is
// unchanged otherwise. The form that reads the CONVERT setting gives the
// same answer for a table that fits it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "address/domain_alias.h"
#include "plugin/settings.h"
#include "tests/support/settings_forms.h"

using namespace vmrn;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant violated: %s\n", what);
  std::abort();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The address with the alias applied (true), or the address itself
// (false).
bool Expected(const std::string& address, const std::string& table,
             std::string* expected) {
  *expected = address;
  std::size_t at = address.find('@');
  if (at == std::string::npos) return false;
  const std::string domain = address.substr(at + 1);
  for (std::size_t p = 0; p < table.size(); ++p) {
    if (p > 0 && !IsBlank(table[p - 1])) continue;
    if (table.compare(p, domain.size(), domain) != 0) continue;
    std::size_t comma = p + domain.size();
    if (comma >= table.size() || table[comma] != ',') continue;
    std::size_t to = comma + 1, end = to;
    while (end < table.size() && !IsBlank(table[end])) ++end;
    if (at + 1 + (end - to) + 1 > kAddressSize) return false;
    *expected = address.substr(0, at + 1) + table.substr(to, end - to);
    return true;
  }
  return false;
}

bool Run(const std::string& address, const char* table, std::string* after) {
  auto buffer = std::make_unique<char[]>(kAddressSize);
  std::memset(buffer.get(), 0x5A, kAddressSize);
  std::memcpy(buffer.get(), address.c_str(), address.size() + 1);
  const bool result = table != nullptr ? ApplyDomainAlias(buffer.get(), table)
                                       : ApplyDomainAlias(buffer.get());
  if (std::memchr(buffer.get(), '\0', kAddressSize) == nullptr)
    Fail("the address lost its terminator");
  *after = buffer.get();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t lf = input.find('\n');
  std::string table = input.substr(0, lf);
  std::string address = lf == std::string::npos ? "" : input.substr(lf + 1);
  table.resize(std::strlen(table.c_str()));
  address.resize(std::strlen(address.c_str()));
  if (address.size() > kAddressSize - 1) address.resize(kAddressSize - 1);

  auto exactTable = std::make_unique<char[]>(table.size() + 1);
  std::memcpy(exactTable.get(), table.c_str(), table.size() + 1);
  std::string after;
  const bool result = Run(address, exactTable.get(), &after);
  std::string expected;
  if (result != Expected(address, table, &expected))
    Fail("the result is not what the table gives");
  if (after != expected) Fail("the address is not what the table gives");

  // The CONVERT setting holds at most kConvertSize - 1 bytes.
  if (table.size() < kConvertSize) {
    std::memcpy(PluginSettings.convert, table.c_str(), table.size() + 1);
    std::string viaSetting;
    const bool settingResult = Run(address, nullptr, &viaSetting);
    if (settingResult != result || viaSetting != after)
      Fail("the CONVERT setting gives another answer than its table");
  }
  return 0;
}
