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

// One server of the list, item[0..length): appends "host:port" to out.
// *tls is set from the scheme (false for a bare host).
bool ParseItem(const char* item, std::size_t length, bool* tls, char* out,
               std::size_t* used, char* why, std::size_t whySize) {
  const char* p = item;
  const char* end = item + length;
  *tls = false;
  if (StartsWithNoCase(p, length, "ldaps://")) {
    *tls = true;
    p += 8;
  } else if (StartsWithNoCase(p, length, "ldap://")) {
    p += 7;
  } else {
    for (const char* q = p; q + 2 < end; ++q) {
      if (q[0] == ':' && q[1] == '/' && q[2] == '/') {
        Say(why, whySize, "LDAP-HOST: only ldap:// and ldaps:// are understood");
        return false;
      }
    }
  }
  // One trailing "/" after the host and port.
  if (end > p && end[-1] == '/') --end;

  const char* hostBegin = p;
  const char* hostEnd;
  if (p < end && *p == '[') {
    ++p;
    while (p < end && Ipv6Character(*p)) ++p;
    if (p >= end || *p != ']' || p == hostBegin + 1) {
      Say(why, whySize, "LDAP-HOST: malformed IPv6 address in brackets");
      return false;
    }
    ++p;
    hostEnd = p;
  } else {
    while (p < end && NameCharacter(*p)) ++p;
    hostEnd = p;
    if (hostEnd == hostBegin) {
      Say(why, whySize, "LDAP-HOST: a server has no host name");
      return false;
    }
  }
  const char* portBegin = nullptr;
  const char* portEnd = nullptr;
  if (p < end && *p == ':') {
    portBegin = ++p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    portEnd = p;
    unsigned long port = 0;
    for (const char* d = portBegin; d < portEnd && port <= 65535; ++d)
      port = port * 10 + static_cast<unsigned long>(*d - '0');
    if (portEnd == portBegin || port == 0 || port > 65535) {
      Say(why, whySize, "LDAP-HOST: a port must be a number from 1 to 65535");
      return false;
    }
  }
  if (p != end) {
    Say(why, whySize, "LDAP-HOST: unexpected text after the host and port");
    return false;
  }
  char piece[kPathSize];
  int n;
  int hostLength = static_cast<int>(hostEnd - hostBegin);
  if (portBegin != nullptr) {
    n = std::snprintf(piece, sizeof piece, "%.*s:%.*s", hostLength, hostBegin,
                      static_cast<int>(portEnd - portBegin), portBegin);
  } else {
    n = std::snprintf(piece, sizeof piece, "%.*s:%u", hostLength, hostBegin,
                      static_cast<unsigned>(*tls ? kLdapsPort : 389));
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

}  // namespace

bool ParseLdapHost(const char* setting, int startTls, LdapTarget* target,
                   char* why, std::size_t whySize) {
  if (whySize > 0) why[0] = '\0';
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
