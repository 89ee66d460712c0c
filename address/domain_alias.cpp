#include "address/domain_alias.h"

#include <cstring>

#include "text/ascii.h"

namespace vmrn {

bool ApplyDomainAlias(char* address, const char* table) {
  char* at = std::strchr(address, '@');
  if (at == nullptr) return false;
  const char* domain = at + 1;
  std::size_t domainLength = std::strlen(domain);
  for (const char* hit = std::strstr(table, domain);
       hit != nullptr && *hit != '\0'; hit = std::strstr(hit + 1, domain)) {
    if (hit != table && !IsBlank(hit[-1])) continue;
    if (hit[domainLength] != ',') continue;
    const char* to = hit + domainLength + 1;
    std::size_t toLength = 0;
    while (to[toLength] != '\0' && !IsBlank(to[toLength])) ++toLength;
    std::size_t start = static_cast<std::size_t>(domain - address);
    if (start + toLength + 1 > kAddressSize) return false;
    std::memmove(at + 1, to, toLength);
    at[1 + toLength] = '\0';
    return true;
  }
  return false;
}

bool DropFirstDomainLabel(char* address) {
  char* at = std::strchr(address, '@');
  if (at == nullptr) return false;
  char* dot = std::strchr(at + 1, '.');
  const char* left = dot != nullptr ? dot + 1 : "";
  if (std::strstr(left, "nerolan") == nullptr) return false;
  std::memmove(at + 1, left, std::strlen(left) + 1);
  return true;
}

AddressForms::AddressForms(const char* address, const char* aliases,
                           bool shorten, std::size_t most)
    : most_(most) {
  std::size_t n = std::strlen(address);
  if (n >= sizeof form_) n = sizeof form_ - 1;
  std::memcpy(form_, address, n);
  form_[n] = '\0';
  const bool aliased = ApplyDomainAlias(form_, aliases);
  shorten_ = shorten && !aliased;
}

bool AddressForms::Next() {
  if (!shorten_ || (most_ != kEveryForm && given_ >= most_)) return false;
  if (!DropFirstDomainLabel(form_)) return false;
  ++given_;
  return true;
}

}  // namespace vmrn
