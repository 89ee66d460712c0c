// The domain alias table of the CONVERT setting: entries "from,to"
// separated by blanks. A lookup copy of an address gets the to-domain in
// place of its domain; the address written into the mail is never aliased.
#pragma once

#include <cstddef>

namespace vmrn {

constexpr std::size_t kAddressSize = 4096;

// Replaces the domain (everything after the first "@") of the address in
// address[kAddressSize] by the to-domain of the first entry of `table` (the
// CONVERT text) whose from-domain equals it, case included. Returns 1 when
// it did; 0 when the address has no "@", no entry matches, or the result
// would not fit the buffer (the address is then unchanged).
int ApplyDomainAlias(char* address, const char* table);

// One step of the EXP retries on shorter domains: drops the first label of
// the domain of the address in `address` (in place) when what is left still
// holds "nerolan". Returns false, the address unchanged, when it cannot.
bool DropFirstDomainLabel(char* address);

}  // namespace vmrn
