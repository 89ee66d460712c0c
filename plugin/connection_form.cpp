/*
 * Works on the caller's strings and buffers and keeps no state between calls. LDAPS is carried by
 * the scheme in the host text and StartTLS by a separate flag: SecurityOf reads both, while
 * HostWithSecurity writes only the scheme and leaves the flag to its caller. The host list is
 * rewritten run by run through AppendHost and Append, which advance one shared write position.
 */
#include "plugin/connection_form.h"

#include <cstdio>
#include <cstring>

#include "platform/code_page.h"
#include "plugin/texts.h"
#include "text/ascii.h"

namespace vmrn {

namespace {

constexpr char kLdaps[] = "ldaps://";
constexpr char kLdap[] = "ldap://";

// Appends n bytes of `text` at *used; false when they do not fit with the
// terminator.
bool Append(char* out, std::size_t size, std::size_t* used, const char* text,
            std::size_t n) {
  if (*used + n + 1 > size) return false;
  std::memcpy(out + *used, text, n);
  *used += n;
  out[*used] = '\0';
  return true;
}

// One host of the list, rewritten for `security`.
bool AppendHost(char* out, std::size_t size, std::size_t* used,
                const char* host, std::size_t n, Security security) {
  const std::size_t ldapsLength = sizeof kLdaps - 1;
  const std::size_t ldapLength = sizeof kLdap - 1;
  // The host is not terminated at n, as the rest of the list follows it. The length tests keep the
  // subtractions from n below from wrapping.
  const bool ldaps = n >= ldapsLength && StartsNoCase(host, kLdaps);
  const bool ldap = !ldaps && n >= ldapLength && StartsNoCase(host, kLdap);
  if (security == Security::kLdaps) {
    if (ldaps) return Append(out, size, used, host, n);
    const std::size_t skip = ldap ? ldapLength : 0;
    return Append(out, size, used, kLdaps, ldapsLength) &&
           Append(out, size, used, host + skip, n - skip);
  }
  if (ldaps) return Append(out, size, used, host + ldapsLength, n - ldapsLength);
  return Append(out, size, used, host, n);
}

// The text of each step, in the order of TestStep.
const char* const kStepTexts[] = {
    kTestFound,         kTestNothingFound, kTestSettingError,
    kTestUnavailable,   kTestClearTextRefused, kTestHostNotFound,
    kTestConnectFailed, kTestTlsRefused,   kTestBindRefused,
    kTestSearchFailed,
};
// Checks the count only; the order has to be kept by hand.
static_assert(sizeof kStepTexts / sizeof kStepTexts[0] ==
                  static_cast<std::size_t>(TestStep::kSearchFailed) + 1,
              "one text per step");

}  // namespace

Security SecurityOf(const char* host, int startTls) {
  while (IsBlank(*host)) ++host;
  if (StartsNoCase(host, kLdaps)) return Security::kLdaps;
  return startTls != 0 ? Security::kStartTls : Security::kNone;
}

bool HostWithSecurity(const char* host, Security security, char* out,
                      std::size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  std::size_t used = 0;
  const char* p = host;
  while (*p != '\0') {
    const char* start = p;
    const bool blank = IsBlank(*p);
    while (*p != '\0' && IsBlank(*p) == blank) ++p;
    const std::size_t n = static_cast<std::size_t>(p - start);
    const bool fits = blank ? Append(out, size, &used, start, n)
                            : AppendHost(out, size, &used, start, n, security);
    if (!fits) {
      // Earlier runs may already be in out; a shortened host list must not pass for a whole one.
      out[0] = '\0';
      return false;
    }
  }
  return true;
}

ConnectionProblem CheckConnection(Security security, bool haveBindDn,
                                  bool havePassword, const char* timeoutText,
                                  int* seconds) {
  int value = 0;
  const char* p = timeoutText;
  // The bound on value stops the loop long before int overflows: "12345" stops at 1234 with "5"
  // unread and is refused below. Leading zeros pass, so "005" is 5.
  for (; *p >= '0' && *p <= '9' && value <= 999; ++p) value = value * 10 + (*p - '0');
  if (p == timeoutText || *p != '\0' || value < 1 || value > 999) {
    return ConnectionProblem::kBadTimeout;
  }
  // Past these two tests both flags are equal, so a connection with neither passes under any
  // security. *seconds is written only on success.
  if (haveBindDn && !havePassword) return ConnectionProblem::kBindDnWithoutPassword;
  if (havePassword && !haveBindDn) return ConnectionProblem::kPasswordWithoutBindDn;
  if (havePassword && security == Security::kNone) {
    return ConnectionProblem::kPasswordOverClearText;
  }
  *seconds = value;
  return ConnectionProblem::kNone;
}

void FormatTestOutcome(const TestOutcome& outcome, char* out, std::size_t size) {
  if (size == 0) return;
  const std::size_t step = static_cast<std::size_t>(outcome.step);
  const char* text = step < sizeof kStepTexts / sizeof kStepTexts[0]
                         ? kStepTexts[step]
                         : kTestSettingError;
  // snprintf returns the length the whole text needs, so used >= size means it was cut.
  int used = std::snprintf(out, size, "%s", text);
  auto more = [&](const char* format, const char* value) {
    // Once the text is cut, size - used would wrap, so later parts are skipped.
    if (used < 0 || static_cast<std::size_t>(used) >= size) return;
    int n = std::snprintf(out + used, size - used, format, value);
    used = n < 0 ? -1 : used + n;
  };
  if (outcome.step == TestStep::kFound) {
    more(kTestNameFormat, outcome.name);
    if (outcome.department[0] != '\0') more(kTestDepartmentFormat, outcome.department);
  } else if (outcome.message[0] != '\0') {
    more("\r\n\r\n%s", outcome.message);
  }
  if (used < 0 || static_cast<std::size_t>(used) >= size) {
    // Cut: drop a lead byte whose second byte did not fit.
    std::size_t i = 0, end = std::strlen(out);
    // Walks from the start because a second byte can have the value of a lead byte. With 5 bytes
    // kept of three double-byte characters, i stops at 4 and the lone lead byte goes.
    while (i < end) {
      const std::size_t width = IsSjisLead(static_cast<unsigned char>(out[i])) ? 2 : 1;
      if (i + width > end) break;
      i += width;
    }
    out[i] = '\0';
  }
}

}  // namespace vmrn
