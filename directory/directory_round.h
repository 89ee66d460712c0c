// A directory round: open a connection and make the searches, on a worker
// that the caller leaves when the round's time is up. The library cannot
// bound every step (under Wine the TLS handshake happens inside the bind,
// and ldap_connect's time-out does not cover it), so the caller waits for
// the worker until LDAP-TIMEOUT plus kDirectoryMarginMs after the start and
// then goes on without it; the worker ends the round by itself whenever the
// library returns, holding the plug-in loaded until then.
//
// The servers of LDAP-HOST are tried in turn, each on a connection of its
// own, within the one time of the round. A server that could not be
// reached or did not answer is not asked again for kDirectorySkipMs, and
// no worker is started for a server while one left behind on it is still
// stuck: such a server hands the round to the next one at once (the report
// says the round was skipped when every server was). A dead server costs
// one wait a minute and at most one stuck worker.
#pragma once

#include <atomic>
#include <cstdint>

#include "directory/connection.h"
#include "directory/directory_report.h"
#include "platform/worker.h"

namespace vmrn {

// How long past LDAP-TIMEOUT the caller waits for a worker: its own waits
// end at the round's time, the margin lets it hand the answers back.
constexpr uint32_t kDirectoryMarginMs = 500;
// How long a server that failed to answer is left alone.
constexpr uint32_t kDirectorySkipMs = 60000;

// The steps a worker goes through, for a report of a round left behind.
enum class RoundStage : int { kOpening = 0, kSearching = 1, kDone = 2 };

// What the caller and the worker share. Made with new (std::nothrow) and
// filled by the caller; the worker uses settings, start and search, and
// fills report and connection.
struct DirectoryJob {
  WorkerTask task = {};  // the worker's view of the job; set by the round
  DirectorySettings settings;  // the round's copy; the password is wiped
  uint32_t start = 0;          // the round's time starts here
  DirectoryReport report;      // the worker's account of the round
  DirectoryConnection* connection = nullptr;  // open once bound
  std::atomic<int> stage{static_cast<int>(RoundStage::kOpening)};
  // The searches, on the worker, on the open connection; may be null.
  void (*search)(DirectoryJob* job) = nullptr;
  // Frees what search made and `work` (may be null).
  void (*discardWork)(DirectoryJob* job) = nullptr;
  void* work = nullptr;  // what search works on and fills
  // The caller's, while it waits: where it learns the stage it left at.
  int* stageWhenLeft = nullptr;
  // The count of workers stuck on the job's server, which the worker of a
  // job left behind counts down when it ends (process-wide; may be null).
  std::atomic<int>* stuckOnServer = nullptr;
};

// Runs the round `job` on a worker, at most until the job's time plus
// kDirectoryMarginMs after job->start, and fills *report: a copy of the
// worker's when it ended in time, otherwise what the caller knows.
//   true: it ended in time; the caller owns the job again, with the
//     worker's answers in job->work and the open connection (or null), and
//     ends it with DiscardDirectoryJob.
//   false: skipped (report->skipped), or left behind (the worker frees it
//     when the library returns), or no worker could be had; the job is no
//     longer the caller's.
// The servers are tried in turn while one cannot be reached (refused, not
// found, not answered) and time is left; the first that connects ends the
// round, whatever its bind or searches give; the report is of the server
// tried last, and report->server is LDAP-HOST as set.
// A mail's round (mayBeSkipped) passes over a server that failed to answer
// within the last kDirectorySkipMs, or that a worker left behind is still
// stuck on; each server's outcome sets or clears its own record. A
// connection test passes false: it is never skipped for an earlier failure
// and leaves no mark, but it starts no worker while any is stuck.
bool RunDirectoryRound(DirectoryJob* job, bool mayBeSkipped,
                       DirectoryReport* report);

// Closes the job's connection, frees its work and the job.
void DiscardDirectoryJob(DirectoryJob* job);

// Forgets the servers that failed, so that the next round asks again (the
// counts of stuck workers stay). For the tests of one process that try
// several servers.
void ForgetFailedServers();

// Rounds left behind whose worker has not ended yet.
int StuckDirectoryWorkers();

}  // namespace vmrn
