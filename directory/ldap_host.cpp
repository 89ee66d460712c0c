#include "directory/ldap_host.h"

#include "text/ascii.h"

#include <cstdio>
#include <cstring>

namespace vmrn {

namespace {

// Whether text[0..) starts with `prefix` (ASCII case folded).
bool StartsWithNoCase(const char* text, std::size_t length, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  if (length < n) return false;
  // Only the text is folded, so the prefix must be given in lower case.
  for (std::size_t i = 0; i < n; ++i)
    if (LowerAscii(text[i]) != prefix[i]) return false;
  return true;
}

bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool Ipv6Character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

void Say(char* why, std::size_t size, const char* text) {
  if (size > 0) std::snprintf(why, size, "%s", text);
}

// The scheme of item[0..length): past "ldaps://" (*tls set) or "ldap://",
// or the item itself for a bare host; null for any other scheme.
const char* PastScheme(const char* item, std::size_t length, bool* tls, char* why,
                       std::size_t whySize) {
  *tls = false;
  if (StartsWithNoCase(item, length, "ldaps://")) {
    *tls = true;
    return item + 8;
  }
  if (StartsWithNoCase(item, length, "ldap://")) return item + 7;
  for (const char* q = item; q + 2 < item + length; ++q) {
    if (q[0] == ':' && q[1] == '/' && q[2] == '/') {
      Say(why, whySize, "LDAP-HOST: only ldap:// and ldaps:// are understood");
      return nullptr;
    }
  }
  return item;
}

// The end of the host that starts at p (a name, or an IPv6 address in
// brackets), before end; null when there is none.
const char* HostEnd(const char* p, const char* end, char* why, std::size_t whySize) {
  const char* begin = p;
  if (p < end && *p == '[') {
    ++p;
    while (p < end && Ipv6Character(*p)) ++p;
    if (p >= end || *p != ']' || p == begin + 1) {
      Say(why, whySize, "LDAP-HOST: malformed IPv6 address in brackets");
      return nullptr;
    }
    return p + 1;
  }
  while (p < end && NameCharacter(*p)) ++p;
  if (p == begin) {
    Say(why, whySize, "LDAP-HOST: a server has no host name");
    return nullptr;
  }
  return p;
}

// The end of the port's digits that start at p, before end; null when
// they are not a number from 1 to 65535.
const char* PortEnd(const char* p, const char* end, char* why, std::size_t whySize) {
  const char* begin = p;
  while (p < end && *p >= '0' && *p <= '9') ++p;
  unsigned long port = 0;
  for (const char* d = begin; d < p && port <= 65535; ++d)
    port = port * 10 + static_cast<unsigned long>(*d - '0');
  if (p == begin || port == 0 || port > 65535) {
    Say(why, whySize, "LDAP-HOST: a port must be a number from 1 to 65535");
    return nullptr;
  }
  return p;
}

// Appends "host:port" to out[kPathSize] at *used, one blank after the
// server before it. The port is the default of the scheme when portBegin
// is null.
bool AppendServer(const char* hostBegin, const char* hostEnd, const char* portBegin,
                  const char* portEnd, bool tls, char* out, std::size_t* used,
                  char* why, std::size_t whySize) {
  char piece[kPathSize];
  int n;
  int hostLength = static_cast<int>(hostEnd - hostBegin);
  if (portBegin != nullptr) {
    n = std::snprintf(piece, sizeof piece, "%.*s:%.*s", hostLength, hostBegin,
                      static_cast<int>(portEnd - portBegin), portBegin);
  } else {
    n = std::snprintf(piece, sizeof piece, "%.*s:%u", hostLength, hostBegin,
                      static_cast<unsigned>(tls ? kLdapsPort : 389));
  }
  std::size_t need = static_cast<std::size_t>(n) + (*used > 0 ? 1 : 0);
  if (n < 0 || *used + need >= kPathSize) {
    Say(why, whySize, "LDAP-HOST: the list of servers is too long");
    return false;
  }
  if (*used > 0) out[(*used)++] = ' ';
  std::memcpy(out + *used, piece, static_cast<std::size_t>(n) + 1);
  *used += static_cast<std::size_t>(n);
  return true;
}

// One server of the list, item[0..length): appends "host:port" to out.
// *tls is set from the scheme (false for a bare host).
bool ParseItem(const char* item, std::size_t length, bool* tls, char* out,
               std::size_t* used, char* why, std::size_t whySize) {
  const char* end = item + length;
  const char* hostBegin = PastScheme(item, length, tls, why, whySize);
  if (hostBegin == nullptr) return false;
  // One trailing "/" after the host and port.
  if (end > hostBegin && end[-1] == '/') --end;
  const char* hostEnd = HostEnd(hostBegin, end, why, whySize);
  if (hostEnd == nullptr) return false;
  const char* p = hostEnd;
  const char* portBegin = nullptr;
  const char* portEnd = nullptr;
  if (p < end && *p == ':') {
    portBegin = p + 1;
    portEnd = PortEnd(portBegin, end, why, whySize);
    if (portEnd == nullptr) return false;
    p = portEnd;
  }
  if (p != end) {
    Say(why, whySize, "LDAP-HOST: unexpected text after the host and port");
    return false;
  }
  return AppendServer(hostBegin, hostEnd, portBegin, portEnd, *tls, out, used, why,
                      whySize);
}

}  // namespace

bool ParseLdapHost(const char* setting, int startTls, LdapTarget* target,
                   char* why, std::size_t whySize) {
  if (whySize > 0) why[0] = '\0';
  // Filled locally, so *target keeps its old contents when the setting is refused.
  LdapTarget parsed;
  std::size_t used = 0;
  int count = 0;
  bool anyTls = false, anyClear = false;
  for (const char* p = setting; *p != '\0';) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    const char* item = p;
    while (*p != '\0' && !IsBlank(*p)) ++p;
    bool tls = false;
    if (!ParseItem(item, static_cast<std::size_t>(p - item), &tls, parsed.hosts,
                   &used, why, whySize))
      return false;
    (tls ? anyTls : anyClear) = true;
    ++count;
  }
  if (anyTls && anyClear) {
    Say(why, whySize, "LDAP-HOST: ldaps:// and clear-text servers in one list");
    return false;
  }
  if (anyTls && startTls != 0) {
    Say(why, whySize, "LDAP-HOST: ldaps:// together with LDAP-STARTTLS=1");
    return false;
  }
  parsed.tls = anyTls;
  parsed.port = anyTls ? kLdapsPort : 389;
  *target = parsed;
  return true;
}

LdapServerList SplitLdapHost(const char* setting) {
  LdapServerList list;
  for (const char* p = setting; *p != '\0';) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    LdapServerList::Span& span = list.servers[list.count];
    const char* item = p;
    if (list.count == kMostLdapServers - 1) {
      // The last span takes the rest, without its trailing blanks.
      const char* end = p + std::strlen(p);
      while (end > p && IsBlank(end[-1])) --end;
      p = end;
    } else {
      while (*p != '\0' && !IsBlank(*p)) ++p;
    }
    span.begin = static_cast<std::size_t>(item - setting);
    span.length = static_cast<std::size_t>(p - item);
    ++list.count;
    if (list.count == kMostLdapServers) break;
  }
  return list;
}

}  // namespace vmrn
