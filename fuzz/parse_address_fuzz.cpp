// Fuzz target: one address line through ParseAddressField, as the address
// rewriting hands it over (at most one line buffer, trailing whitespace cut,
// one line feed appended). Checks what the parser promises: every text fits
// its buffer, a rest begins with one space and is there just when the list
// goes on, a name is found only with a name text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "address/address_parser.h"
#include "text/header_text.h"

using namespace vmrn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exact-size heap buffers, so that a write past one is caught.
  size_t n = size < kFieldSize - 2 ? size : kFieldSize - 2;
  auto line = std::make_unique<char[]>(n + 2);
  std::memcpy(line.get(), data, n);
  line[n] = '\0';
  TrimTrailingWhitespace(line.get());
  std::size_t len = std::strlen(line.get());
  line[len] = '\n';
  line[len + 1] = '\0';

  auto address = std::make_unique<char[]>(kFieldSize);
  auto name = std::make_unique<char[]>(kFieldSize);
  auto rest = std::make_unique<char[]>(kFieldSize);
  const ElementFound found =
      ParseAddressField(line.get(), address.get(), name.get(), rest.get());
  if (std::strlen(address.get()) >= kFieldSize) std::abort();
  if (std::strlen(name.get()) >= kFieldSize) std::abort();
  if (std::strlen(rest.get()) >= kFieldSize) std::abort();
  if (found.named && name[0] == '\0') std::abort();
  if (found.more && (rest[0] != ' ' || rest[1] == '\0')) std::abort();
  if (!found.more && rest[0] != '\0') std::abort();
  // What the rest holds came from the line: it is never longer than it
  // plus the leading space.
  if (std::strlen(rest.get()) > len + 2) std::abort();
  return 0;
}
