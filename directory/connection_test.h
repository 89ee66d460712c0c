// The connection dialog's test: connects with typed settings (not the stored
// ones), binds, and looks one address up, on a worker, within the time-out.
#pragma once

#include "directory/directory_api.h"
#include "directory/directory_report.h"
#include "directory/directory_settings.h"

namespace vmrn {

// Where a test ended.
enum class TestStep {
  kFound,            // the address has a name (and maybe a department)
  kNothingFound,     // the directory answered, no entry for the address
  kSettingError,     // the typed settings cannot be used (message says why)
  kUnavailable,      // the library lacks TLS or binds with a password
  kClearTextRefused, // a password would go over clear text: not sent
  kHostNotFound,
  kConnectFailed,    // refused, or no answer within the time-out
  kTlsRefused,
  kBindRefused,
  kSearchFailed,
  kEarlierTestWaiting,  // an earlier test or a mail's round still waits for a server
  kNoMemory,            // the test's memory or its worker could not be had
};

struct TestOutcome {
  TestStep step = TestStep::kSettingError;
  char name[256] = {};        // Shift-JIS, when found
  char department[256] = {};  // Shift-JIS, may be empty
  char message[512] = {};     // the library's own text, may be empty
};

// What the test connects with, as typed in the dialogs: the directory
// settings (the password in clear, only for the test's run; nothing
// stored) and the address to look up.
struct TestSettings : DirectorySettings {
  char address[kPathSize] = {};
};

// Starts a test on a worker; `done` is called once, on the worker, with the
// outcome, at the latest after the time-out plus a small margin. Returns
// false (and calls nothing) when no worker could be started. A test may
// start while an earlier one still runs (left by a dialog that was closed):
// like a mail's round, it connects only while no other round is waiting for
// a server, and is otherwise told at once that one still is.
bool StartConnectionTest(const TestSettings& settings,
                         void (*done)(void* context, const TestOutcome& outcome),
                         void* context);

}  // namespace vmrn
