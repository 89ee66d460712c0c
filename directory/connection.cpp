// Opening a directory connection: the settings read and checked first,
// then connect, TLS, bind, each failure told in the library's own words.
#include "directory/connection.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "directory/directory_owned.h"
#include "directory/ldap_host.h"
#include "platform/clock.h"
#include "platform/owned.h"
#include "platform/resolve.h"
#include "platform/secret.h"

namespace vmrn {

namespace {

// What ldap_simple_bindA and ldap_result give for a failure.
constexpr uint32_t kNoMessage = 0xFFFFFFFFu;

// The names of the results a report shows most, beside the library's text.
struct ResultName {
  uint32_t code;
  const char* name;
};
const ResultName kResultNames[] = {
    {0x02, "LDAP_PROTOCOL_ERROR"},
    {0x09, "LDAP_PARTIAL_RESULTS"},
    {0x0a, "LDAP_REFERRAL"},
    {0x0d, "LDAP_CONFIDENTIALITY_REQUIRED"},
    {0x20, "LDAP_NO_SUCH_OBJECT"},
    {0x30, "LDAP_INAPPROPRIATE_AUTH"},
    {0x31, "LDAP_INVALID_CREDENTIALS"},
    {0x32, "LDAP_INSUFFICIENT_RIGHTS"},
    {0x34, "LDAP_UNAVAILABLE"},
    {0x35, "LDAP_UNWILLING_TO_PERFORM"},
    {0x51, "LDAP_SERVER_DOWN"},
    {0x52, "LDAP_LOCAL_ERROR"},
    {0x55, "LDAP_TIMEOUT"},
    {0x5b, "LDAP_CONNECT_ERROR"},
};

const char* ResultNameOf(uint32_t code) {
  for (const ResultName& r : kResultNames)
    if (r.code == code) return r.name;
  return "LDAP error";
}

void Fail(DirectoryReport* report, DirectoryFailure failure, const char* text) {
  report->failure = failure;
  std::snprintf(report->error, sizeof report->error, "%s", text);
}

void FailWith(DirectoryReport* report, DirectoryFailure failure,
              const char* step, uint32_t code) {
  ReportLibraryError(report, failure, step, code);
}

// The library reports a host name that has no address like a server that
// is down. After a failed connect: true when no server of the list has a
// name the resolver knows, with the first name in name[size].
bool NoHostKnown(const char* hosts, char* name, std::size_t size) {
  bool any = false;
  for (const char* p = hosts; *p != '\0';) {
    if (*p == '[') return false;  // an IPv6 address: nothing to look up
    // Each server is "host:port", the servers separated by one blank.
    const char* end = std::strchr(p, ' ');
    if (end == nullptr) end = p + std::strlen(p);
    const char* colon = end;
    while (colon > p && *colon != ':') --colon;
    char one[kPathSize];
    std::snprintf(one, sizeof one, "%.*s",
                  static_cast<int>(colon > p ? colon - p : end - p), p);
    if (HostNameKnown(one)) return false;
    if (!any) std::snprintf(name, size, "%s", one);
    any = true;
    p = *end == ' ' ? end + 1 : end;
  }
  return any;
}

// The error the library keeps for the connection, after a call that gave
// only -1; `otherwise` when it cannot be asked.
uint32_t LastError(void* ld, uint32_t otherwise) {
  if (!DirBound(kLdapGetOption)) return otherwise;
  uint32_t code = 0;
  if (Dir<kLdapGetOption>()(ld, kLdapOptErrorNumber, &code) != kLdapSuccess ||
      code == kLdapSuccess)
    return otherwise;
  // Wine's library gives OpenLDAP's own client codes here, -1 to -12 for
  // Windows' 0x51 to 0x5c (-1 LDAP_SERVER_DOWN, -5 LDAP_TIMEOUT, ...).
  int32_t own = static_cast<int32_t>(code);
  if (own >= -12 && own <= -1) return static_cast<uint32_t>(0x50 - own);
  return code;
}

// Results that say the server is not there (not that it refused).
bool ServerGone(uint32_t code) {
  return code == kLdapServerDown || code == kLdapTimeout ||
         code == kLdapConnectError;
}

// The simple bind, asynchronous with a bounded wait where the library has
// the calls for it. Returns the bind's result; *answered is false when the
// server gave no answer in time or the connection failed.
uint32_t Bind(DirectoryConnection* c, const char* dn, const char* password,
              bool* answered) {
  *answered = true;
  if (!DirBound(kLdapSimpleBindA) || !DirBound(kLdapResult) ||
      !DirBound(kLdapResult2Error)) {
    uint32_t code = Dir<kLdapSimpleBindSA>()(c->ld, dn, password);
    if (ServerGone(code)) *answered = false;
    return code;
  }
  uint32_t id = Dir<kLdapSimpleBindA>()(c->ld, dn, password);
  if (id == kNoMessage) {
    *answered = false;
    return LastError(c->ld, kLdapServerDown);
  }
  int32_t ms = MillisecondsLeft(c);
  if (ms <= 0) {
    *answered = false;
    return kLdapTimeout;
  }
  LdapTimeval tv = DirectoryTimeval(ms);
  void* raw = nullptr;
  uint32_t kind = Dir<kLdapResult>()(c->ld, id, 1, &tv, &raw);
  OwnedMessage result(raw);
  if (kind == 0 || kind == kNoMessage) {
    // No answer in time, or the connection failed.
    if (kind == 0 && DirBound(kLdapAbandon)) Dir<kLdapAbandon>()(c->ld, id);
    result.reset();  // before the library is asked for its error
    *answered = false;
    return kind == 0 ? kLdapTimeout : LastError(c->ld, kLdapServerDown);
  }
  // The library frees the message with its answer (freeit 1).
  uint32_t code = Dir<kLdapResult2Error>()(c->ld, result.release(), 1);
  if (ServerGone(code)) *answered = false;
  return code;
}

// The checks that need no server. False with the report filled.
bool CheckSettings(const DirectorySettings& s, LdapTarget* target,
                   DirectoryReport* report) {
  char why[sizeof report->error];
  if (!ParseLdapHost(s.host, s.startTls, target, why, sizeof why)) {
    Fail(report, DirectoryFailure::kSettings, why);
    return false;
  }
  const bool named = s.bindDn[0] != '\0';
  const bool password = s.password[0] != '\0';
  if (named && !password) {
    // An unauthenticated bind under a name (RFC 4513 5.1.2), not anonymous.
    Fail(report, DirectoryFailure::kSettings,
         "settings: LDAP-BINDDN is set without LDAP-PASSWORD");
    return false;
  }
  if (password && !named) {
    Fail(report, DirectoryFailure::kSettings,
         "settings: LDAP-PASSWORD is set without LDAP-BINDDN");
    return false;
  }
  if (target->tls && !DirBound(kLdapSslinitA)) {
    Fail(report, DirectoryFailure::kUnavailable,
         "library: this LDAP library has no ldaps:// (ldap_sslinitA)");
    return false;
  }
  if (s.startTls != 0 &&
      (!DirBound(kLdapStartTlsSA) || !DirBound(kLdapSetOption))) {
    Fail(report, DirectoryFailure::kUnavailable,
         "library: this LDAP library has no StartTLS (ldap_start_tls_sA)");
    return false;
  }
  if (password && !target->tls && s.startTls == 0) {
    Fail(report, DirectoryFailure::kClearText,
         "bind: not tried, the password would cross the network in clear "
         "text (use ldaps:// or LDAP-STARTTLS=1)");
    return false;
  }
  return true;
}

// Connect (with TLS from the first byte for ldaps://) and StartTLS. False
// with the report filled; the caller ends the connection.
bool Connect(DirectoryConnection* c, const DirectorySettings& s,
             const LdapTarget& target, DirectoryReport* report) {
  if (target.tls) {
    c->ld = Dir<kLdapSslinitA>()(target.hosts, target.port, 1);
    if (c->ld == nullptr) {
      FailWith(report, DirectoryFailure::kConnect, "connect (ldaps)",
               kLdapLocalError);
      return false;
    }
  } else {
    // ldap_openA connects at once; a server that cannot be reached gives
    // no handle to ask for the reason.
    c->ld = Dir<kLdapOpenA>()(target.hosts, target.port);
    if (c->ld == nullptr) {
      c->unanswered = true;
      FailWith(report, DirectoryFailure::kConnect, "connect", kLdapServerDown);
      return false;
    }
  }
  if (DirBound(kLdapSetOption)) {
    // Version 3 for StartTLS and for servers that refuse version 2 (the
    // version Windows' library starts with).
    uint32_t version = 3;
    Dir<kLdapSetOption>()(c->ld, kLdapOptProtocolVersion, &version);
    // Referrals are not chased, before anything goes to the server: a
    // chased referral connects to another server (Active Directory refers
    // a search at a domain's root to its DNS and configuration partitions)
    // that may never answer, and binds there with the same credentials.
    // The references a search returns are passed over with the entries.
    Dir<kLdapSetOption>()(c->ld, kLdapOptReferrals, kLdapOptOff);
  }
  if (target.tls && DirBound(kLdapConnect)) {
    // The connection and the handshake, bounded where the library can.
    LdapTimeval tv = DirectoryTimeval(MillisecondsLeft(c));
    uint32_t code = Dir<kLdapConnect>()(c->ld, &tv);
    if (code != kLdapSuccess) {
      c->unanswered = ServerGone(code);
      FailWith(report, DirectoryFailure::kConnect, "connect (ldaps, TLS)", code);
      return false;
    }
  }
  if (s.startTls != 0) {
    uint32_t serverReturn = 0;
    void* result = nullptr;
    uint32_t code =
        Dir<kLdapStartTlsSA>()(c->ld, &serverReturn, &result, nullptr, nullptr);
    if (result != nullptr) Dir<kLdapMsgfree>()(result);
    if (code != kLdapSuccess) {
      // Never on in clear text: the caller closes the connection.
      c->unanswered = ServerGone(code);
      FailWith(report, DirectoryFailure::kTls, "StartTLS refused", code);
      return false;
    }
  }
  return true;
}

// A connection with what the searches need of the settings, its time
// starting at `start`; null without memory. A raw new: the connection is
// handed to a round's job, which moves between threads, and CloseDirectory
// frees it.
DirectoryConnection* NewConnection(const DirectorySettings& s, uint32_t start) {
  DirectoryConnection* c = new (std::nothrow) DirectoryConnection;
  if (c == nullptr) return nullptr;
  std::snprintf(c->base, sizeof c->base, "%s", s.base);
  std::snprintf(c->cn, sizeof c->cn, "%s", s.cn);
  c->walkPastName = s.walkPastName;
  c->start = start;
  c->length = DirectoryTimeLength(s.timeoutSeconds);
  return c;
}

// The bind with the DN and password as set, or anonymous. False with the
// report filled.
bool BindAsSet(DirectoryConnection* c, const DirectorySettings& s,
               DirectoryReport* report) {
  const bool named = s.bindDn[0] != '\0';
  bool answered = true;
  uint32_t code = Bind(c, named ? s.bindDn : nullptr, named ? s.password : nullptr,
                       &answered);
  if (code == kLdapSuccess) return true;
  if (!answered) {
    // The connection itself (made with the bind where the library
    // connects late) failed, or the bind had no answer in time.
    c->unanswered = true;
    FailWith(report, DirectoryFailure::kConnect,
             code == kLdapTimeout ? "bind not answered" : "connect", code);
  } else {
    FailWith(report, DirectoryFailure::kBind, "bind refused", code);
  }
  return false;
}

// After a failed connect: a list of hosts none of which has an address is
// told as such, with the library's text after the first name.
void TellHostNotFound(const LdapTarget& target, DirectoryReport* report) {
  char name[kPathSize];
  if (!NoHostKnown(target.hosts, name, sizeof name)) return;
  char library[sizeof report->error];
  std::snprintf(library, sizeof library, "%s", report->error);
  report->failure = DirectoryFailure::kHostNotFound;
  // The library's text is cut where it does not fit.
  if (std::snprintf(report->error, sizeof report->error, "host not found: %s (%s)",
                    name, library) < 0)
    report->error[0] = '\0';
}

}  // namespace

void ReportLibraryError(DirectoryReport* report, DirectoryFailure failure,
                        const char* step, uint32_t code) {
  report->failure = failure;
  const char* text = DirectoryErrorText(code);
  std::snprintf(report->error, sizeof report->error, "%s: %s%s(%s 0x%02x)",
                step, text, text[0] != '\0' ? " " : "", ResultNameOf(code),
                static_cast<unsigned>(code));
}

void WipeSecret(char* text, std::size_t size) {
  volatile char* p = text;
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

bool OpenStoredPassword(DirectorySettings* s, char* why, std::size_t whySize) {
  if (whySize > 0) why[0] = '\0';
  WipeSecret(s->password, sizeof s->password);
  const bool unreadable = s->storedPasswordUnreadable;
  if (!unreadable && s->storedPasswordLength == 0) return true;
  const bool opened =
      !unreadable && UnprotectBytes(s->storedPassword, s->storedPasswordLength,
                                    s->password, sizeof s->password);
  WipeSecret(reinterpret_cast<char*>(s->storedPassword), sizeof s->storedPassword);
  s->storedPasswordLength = 0;
  if (opened) return true;
  WipeSecret(s->password, sizeof s->password);
  if (whySize > 0)
    std::snprintf(why, whySize,
                  "settings: LDAP-PASSWORD cannot be decoded (not Base64 of "
                  "a blob this Windows user can unprotect)");
  return false;
}

uint32_t DirectoryTimeLength(int timeoutSeconds) {
  int seconds = timeoutSeconds > 0 ? timeoutSeconds : kDefaultDirectorySeconds;
  // Longer than the clock's half turn would read as already past.
  const int kLongestSeconds = INT32_MAX / 1000;
  if (seconds > kLongestSeconds) seconds = kLongestSeconds;
  return static_cast<uint32_t>(seconds) * 1000u;
}

int32_t MillisecondsLeft(const DirectoryConnection* c) {
  uint32_t used = MonotonicMilliseconds() - c->start;
  if (used >= c->length) return 0;
  return static_cast<int32_t>(c->length - used);
}

void NoteUnanswered(DirectoryConnection* c) { c->unanswered = true; }

DirectoryConnection* OpenDirectory(DirectorySettings* s, uint32_t start,
                                   DirectoryReport* report) {
  std::snprintf(report->server, sizeof report->server, "%s", s->host);
  report->failure = DirectoryFailure::kNone;
  report->error[0] = '\0';
  const uint32_t begin = MonotonicMilliseconds();
  LdapTarget target;
  DirectoryConnection* c = nullptr;
  bool open = false;
  if (CheckSettings(*s, &target, report)) {
    c = NewConnection(*s, start);
    if (c == nullptr) {
      // Ours, not the server's: the server is not taken for one that failed.
      NoteNoMemory();
      Fail(report, DirectoryFailure::kNoMemory, "connect: out of memory");
    } else {
      open = Connect(c, *s, target, report) && BindAsSet(c, *s, report);
    }
  }
  WipeSecret(s->password, sizeof s->password);
  if (!open && report->failure == DirectoryFailure::kConnect) TellHostNotFound(target, report);
  report->connectMs = MonotonicMilliseconds() - begin;
  if (open) return c;
  if (c != nullptr) {
    // The report keeps whether the server answered at all.
    if (c->unanswered && report->failure == DirectoryFailure::kNone)
      report->failure = DirectoryFailure::kConnect;
    CloseDirectory(c);
  }
  return nullptr;
}

void CloseDirectory(DirectoryConnection* c) {
  if (c == nullptr) return;
  if (c->ld != nullptr) Dir<kLdapUnbindS>()(c->ld);
  delete c;  // made by NewConnection
}

}  // namespace vmrn
