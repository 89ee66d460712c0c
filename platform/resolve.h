// Whether a host name is known to the system's resolver, to tell a
// directory whose name is wrong from one that does not answer: the LDAP
// library reports both as a server that is down.
#pragma once

namespace vmrn {

// True when `name` (a host name, or an IPv4 or IPv6 address in text) has
// an address. Asks the resolver, so it may wait as long as the resolver
// does: call it only where the caller can leave (the directory's worker).
bool HostNameKnown(const char* name);

}  // namespace vmrn
