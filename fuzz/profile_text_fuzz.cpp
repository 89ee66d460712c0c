// Fuzz target: one key edited into an ini text. The first byte chooses the
// key (bits 0-2) and whether it is removed (bit 3) or given a value (bits
// 4-5: one of a few, one holding "=" and one a line end); the rest is the
// text, in an exact-size copy. Checks: the edit fits the room it asks; a
// removal takes bytes out and puts none in; a new value makes the text
// differ in one place only, where no line end of the text before changes;
// the same edit again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/mail_check.h"
#include "text/profile_text.h"

using namespace fuzz_mail;

namespace {

const char* const kKeys[] = {"DELETE", "MARK", "LDAP-HOST", "BOOKFILE",
                             "BOOK", "LDAP-PASSWORD", "a", "VMRN"};
const char* const kValues[] = {"0", "", "o=a,c=jp", "h\r\nDELETE=1"};

// The text after the edit, which must fit its room.
std::string Edit(const std::string& text, const vmrn::ProfileKey& key) {
  auto in = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(in.get(), text.data(), text.size());
  const std::size_t room = vmrn::ProfileEditRoom(text.size(), "VMRN", key);
  auto out = std::make_unique<char[]>(room);
  std::size_t length = 0;
  Check(vmrn::EditProfileText(in.get(), text.size(), "VMRN", key, out.get(), room, &length),
        "the edit did not fit the room it asks");
  Check(length <= room, "the edit wrote past its room");
  return std::string(out.get(), length);
}

std::size_t LineEnds(const std::string& text, std::size_t from, std::size_t to) {
  std::size_t n = 0;
  for (std::size_t i = from; i < to; ++i) n += text[i] == '\r' || text[i] == '\n';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool removal = (data[0] & 8) != 0;
  const vmrn::ProfileKey key{kKeys[data[0] & 7], removal ? nullptr : kValues[(data[0] >> 4) & 3]};
  (void)vmrn::IsUnicodeProfileText(text.data(), text.size());
  const std::string after = Edit(text, key);
  if (removal) {
    // Lines taken out, nothing put in: the text after is the text before
    // with some of its bytes left out.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size() && kept < after.size(); ++i)
      kept += text[i] == after[kept];
    Check(kept == after.size(), "a removal put bytes in");
  } else {
    // The one place that differs: text[prefix, text.size() - suffix).
    std::size_t prefix = 0;
    while (prefix < text.size() && prefix < after.size() && text[prefix] == after[prefix])
      ++prefix;
    std::size_t suffix = 0;
    while (suffix < text.size() - prefix && suffix < after.size() - prefix &&
           text[text.size() - 1 - suffix] == after[after.size() - 1 - suffix])
      ++suffix;
    Check(LineEnds(text, prefix, text.size() - suffix) == 0, "a new value changed a line end");
  }
  Check(Edit(after, key) == after, "the same edit again changed the text");
  return 0;
}
