// LDAP-HOST as the library takes it: the servers to try in turn, each
// with its port, and whether the connection is TLS from the first byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"  // kPathSize

namespace vmrn {

constexpr uint32_t kLdapsPort = 636;

struct LdapTarget {
  // "host:port" for each server, separated by one blank, in the order of
  // the setting; an IPv6 address stays in its brackets.
  char hosts[kPathSize] = {};
  uint32_t port = 389;  // the default port (389, or 636 for ldaps://)
  bool tls = false;     // ldaps://: TLS from the first byte
};

// Reads LDAP-HOST. Accepted, in a list of one or more separated by blanks:
//   host  host:port  [v6]  [v6]:port        clear text, port 389 unless given
//   ldap://host[:port][/]                    the same
//   ldaps://host[:port][/]                   TLS from the first byte, port 636
// The scheme is matched without regard to letter case. All servers of a
// list must have the same security (all ldaps:// or none). A host is
// letters, digits, '-', '.' and '_' (or an IPv6 address of hex digits, ':'
// and '.' inside brackets); a port is 1 to 65535 in decimal. An empty (or
// blank) setting gives an empty list, which the library takes as its
// default server, as before.
// Returns true with *target filled; false with a short English reason in
// why[whySize] for anything else: another scheme, a path, user or query
// after the host, an empty or malformed host or port, ldaps:// together
// with StartTLS (startTls non-zero), or a list that does not fit.
bool ParseLdapHost(const char* setting, int startTls, LdapTarget* target,
                   char* why, std::size_t whySize);

// How many servers a list is split into at most; the rest of a longer list
// stays together in the last one (the library tries those in turn).
constexpr int kMostLdapServers = 16;

// The servers of an LDAP-HOST text as it spells them: each a span of the
// text that is an LDAP-HOST of its own, in the order of the setting.
struct LdapServerList {
  struct Span {
    std::size_t begin = 0;
    std::size_t length = 0;
  };
  int count = 0;  // 0 for an empty or blank text
  Span servers[kMostLdapServers] = {};
};

// Splits `setting` at its blanks. Nothing is checked here (ParseLdapHost
// does that): a text that does not parse still splits.
LdapServerList SplitLdapHost(const char* setting);

}  // namespace vmrn
