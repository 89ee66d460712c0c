/*
 * Reduces a getaddrinfo lookup to whether it succeeded; the addresses found are freed unread.
 */
#include "platform/resolve.h"

#include <netdb.h>
#include <sys/socket.h>

namespace vmrn {

bool HostNameKnown(const char* name) {
  addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const bool known = getaddrinfo(name, nullptr, &hints, &found) == 0;
  if (found != nullptr) freeaddrinfo(found);
  return known;
}

}  // namespace vmrn
