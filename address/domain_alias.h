// The domain alias table of the CONVERT setting: entries "from,to"
// separated by blanks. A lookup copy of an address gets the to-domain in
// place of its domain; the address written into the mail is never aliased.
#pragma once

#include <cstddef>

namespace vmrn {

constexpr std::size_t kAddressSize = 4096;

// Replaces the domain (everything after the first "@") of the address in
// address[kAddressSize] by the to-domain of the first entry of `table` (the
// CONVERT text) whose from-domain equals it, case included. True when it
// did; false when the address has no "@", no entry matches, or the result
// would not fit the buffer (the address is then unchanged).
bool ApplyDomainAlias(char* address, const char* table);

// One step of the EXP retries on shorter domains: drops the first label of
// the domain of the address in `address` (in place) when what is left still
// holds "nerolan". Returns false, the address unchanged, when it cannot.
bool DropFirstDomainLabel(char* address);

// No bound on the number of forms of an address.
constexpr std::size_t kEveryForm = 0;

// The forms of an address that a directory lookup tries, in order: the
// address (cut to kAddressSize - 1 bytes) with the domain alias of
// `aliases` applied; then, with `shorten` (EXP) and no alias for the
// domain, the domain with its first label dropped, again and again, while
// what is left still holds "nerolan" (DropFirstDomainLabel). At most `most`
// forms in all, or every one with kEveryForm. The one walk of both the
// mail's directory round and the addresses looked up alone.
class AddressForms {
 public:
  AddressForms(const char* address, const char* aliases, bool shorten,
               std::size_t most);

  // The current form: the first one until Next moves on.
  const char* form() const { return form_; }

  // Moves to the next form; false, the form left as it was, when there is
  // none (no EXP, an alias applied, no shorter domain, or `most` reached).
  bool Next();

 private:
  char form_[kAddressSize];
  bool shorten_;
  std::size_t most_;
  std::size_t given_ = 1;  // forms so far, the current one included
};

}  // namespace vmrn
