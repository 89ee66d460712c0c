/*
 * Looks the name up with getaddrinfo between WSAStartup and its matching WSACleanup, so the caller
 * needs no Winsock setup of its own.
 */
#include "platform/resolve.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace vmrn {

bool HostNameKnown(const char* name) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return true;  // cannot tell
  addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const bool known = getaddrinfo(name, nullptr, &hints, &found) == 0;
  if (found != nullptr) freeaddrinfo(found);
  WSACleanup();
  return known;
}

}  // namespace vmrn
