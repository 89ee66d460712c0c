// DirectoryReport: what the directory did for one mail, for the log. Filled
// by the mail's directory round; never holds a password or a value of
// LDAP-PASSWORD.
#pragma once

#include <cstdint>

#include "platform/files.h"  // kPathSize

namespace vmrn {

// The step at which a round or a connection test ended without its answer.
enum class DirectoryFailure : int {
  kNone = 0,
  kSettings,     // the settings cannot be used together (error says why)
  kUnavailable,  // the library lacks what TLS needs
  kClearText,    // a password would go over clear text: no bind tried
  kHostNotFound,
  kConnect,      // refused, the server gone, or no answer within the time
  kTls,          // the TLS handshake or StartTLS failed or was refused
  kBind,         // the server refused the bind
  kSearch,       // a search failed or was not answered in time
  kSkipped,      // not asked: an earlier round still waits for the server, or
                 // (DirectoryReport::skipped) it failed a short while ago
  kNoMemory,     // memory for the connection could not be had
};

struct DirectoryReport {
  int used = 0;     // the mail asked the directory (or would have)
  int skipped = 0;  // not asked: the server failed a short while ago
  char server[kPathSize] = {};  // LDAP-HOST as set
  uint32_t connectMs = 0;       // connect, TLS and bind
  int searches = 0;             // searches sent
  int asked = 0;                // addresses asked
  int named = 0;                // of them, found with a name
  DirectoryFailure failure = DirectoryFailure::kNone;
  // The step that failed and the library's own text; empty when none.
  char error[512] = {};
};

}  // namespace vmrn
