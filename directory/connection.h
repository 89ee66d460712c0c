// One connection to the directory: the settings it works from (a value
// handed to it), its time, and the steps that open it (connect, TLS, bind).
// A connection reads no stored setting, so that it can run on a worker
// while the setup dialog writes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "directory/directory_api.h"
#include "directory/directory_report.h"
#include "directory/directory_settings.h"
#include "platform/files.h"  // kPathSize

namespace vmrn {

// Opens the stored password of `settings` (storedPassword, the protected
// blob) into settings->password, and wipes the blob. True when there is
// none or it opened; false, with why[whySize] saying so (never the value),
// when it was not Base64 of a blob or does not unprotect; the password is
// then empty.
bool OpenStoredPassword(DirectorySettings* settings, char* why,
                        std::size_t whySize);

// Overwrites `size` bytes so that the compiler cannot leave the write out.
void WipeSecret(char* text, std::size_t size);

struct DirectoryConnection {
  void* ld = nullptr;  // the library's handle
  // What the searches need of the settings.
  char base[kPathSize] = {};
  char cn[kPathSize] = {};
  int walkPastName = 0;  // DirectorySettings::walkPastName
  // The connection's time: from `start` (a MonotonicMilliseconds reading)
  // for `length` milliseconds, shared by every wait on it.
  uint32_t start = 0;
  uint32_t length = 0;
  int searches = 0;         // searches sent
  bool unanswered = false;  // a wait ran out, or the server went away
};

// The milliseconds the settings allow a connection: LDAP-TIMEOUT seconds
// (kDefaultDirectorySeconds when not positive), at most what the clock's
// half turn can hold.
uint32_t DirectoryTimeLength(int timeoutSeconds);

// Milliseconds left of the connection's time, for the calls that wait.
int32_t MillisecondsLeft(const DirectoryConnection* connection);

// Opens a connection with `settings` (the password, if any, is wiped from
// them once the bind has been made or not made): reads LDAP-HOST, checks
// the settings against each other and against what the library offers,
// connects (ldaps:// with TLS from the first byte), asks for StartTLS when
// set, and binds, with the DN and password, or anonymously. Its time starts
// at `start`. Returns the connection (CloseDirectory ends it), or null with
// report->failure and report->error saying which step failed and why, in
// the library's words where it has them; report->connectMs is set either
// way. A password is never sent over clear text: such a bind is not tried.
// Where the library cannot bound a step (the TLS handshake), the call
// blocks until the library returns: callers run it on a worker.
DirectoryConnection* OpenDirectory(DirectorySettings* settings, uint32_t start,
                                   DirectoryReport* report);

// Ends a connection that OpenDirectory returned (null is ignored) and frees
// it; what the library answers to the unbind does not matter.
void CloseDirectory(DirectoryConnection* connection);

// Sets report->failure and report->error to "STEP: the library's text
// (NAME 0xCODE)" for a result of the library.
void ReportLibraryError(DirectoryReport* report, DirectoryFailure failure,
                        const char* step, uint32_t code);

// Notes on the connection that a wait ran out or the server went away.
void NoteUnanswered(DirectoryConnection* connection);

}  // namespace vmrn
