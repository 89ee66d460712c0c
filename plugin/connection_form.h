// What the fields of the connection dialog mean: the security that a host
// text and LDAP-STARTTLS give, the host text for a chosen security, the
// checks made before the dialog's values are taken, and the text that shows
// a connection test's outcome. No window here, so that it is tested natively.
#pragma once

#include <cstddef>

#include "directory/connection_test.h"

namespace vmrn {

enum class Security { kNone, kStartTls, kLdaps };

// LDAPS when the first host of `host` (blank-separated) starts with
// "ldaps://" (any case); else StartTLS when `startTls` is non-zero; else none.
Security SecurityOf(const char* host, int startTls);

// `host` with every blank-separated host given the scheme of `security`:
// for LDAPS "ldaps://" in place of "ldap://" or before a bare host; for none
// and StartTLS a leading "ldaps://" is dropped (a bare host and "ldap://"
// stay as they are). Blanks between the hosts are kept. Writes into
// out[size]; returns false with out empty when it does not fit.
bool HostWithSecurity(const char* host, Security security, char* out,
                      std::size_t size);

// Why the dialog's values cannot be taken, first reason first.
enum class ConnectionProblem {
  kNone,
  kBadTimeout,             // not a whole number of seconds from 1 to 999
  kBindDnWithoutPassword,  // would be an unauthenticated bind
  kPasswordWithoutBindDn,
  kPasswordOverClearText,  // the directory never sends it so
};

// Checks the typed values; `timeoutText` is the time-out edit's text. On
// kNone *seconds holds the time-out.
ConnectionProblem CheckConnection(Security security, bool haveBindDn,
                                  bool havePassword, const char* timeoutText,
                                  int* seconds);

// Why typed connection settings cannot be used together, found before a
// test connects: the same reasons the directory gives its settings error.
enum class SettingFault {
  kNone,
  kBindDnWithoutPassword,
  kPasswordWithoutBindDn,
  kBadHostEntry,        // one server of the host text cannot be read
  kMixedHosts,          // ldaps:// and clear-text servers in one list
  kLdapsWithStartTls,
};

// Checks `host` (as the directory reads LDAP-HOST) with `startTls` and
// whether a bind DN and a password are there. For kBadHostEntry the first
// server that cannot be read goes into entry[entrySize], cut to fit;
// otherwise entry is left empty.
SettingFault CheckTestSettings(const char* host, int startTls, bool haveBindDn,
                               bool havePassword, char* entry,
                               std::size_t entrySize);

// The connection test's text for a setting fault (Shift-JIS) into
// out[size], cut to fit; `entry` is CheckTestSettings's. Nothing for kNone.
void FormatSettingFault(SettingFault fault, const char* entry, char* out,
                        std::size_t size);

// The message of a connection test's outcome (Shift-JIS) into out[size], cut
// to fit: the name and department found, or a headline that says what
// happened; where a step of the connection failed, the directory's own text
// (English, as the log has it) follows under a line that says so.
void FormatTestOutcome(const TestOutcome& outcome, char* out, std::size_t size);

}  // namespace vmrn
