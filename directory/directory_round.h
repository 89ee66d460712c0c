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
//
// The caller and the worker share one record, the DirectoryJob: what the
// caller hands in (settings, start, work), what the worker hands back
// (report, connection), and the round's own part (its step, the server it
// counts as stuck on). Whichever side lets go of it last has it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "directory/connection.h"
#include "directory/directory_report.h"
#include "platform/worker.h"

namespace vmrn {

// How long past LDAP-TIMEOUT the caller waits for a worker: its own waits
// end at the round's time, the margin lets it hand the answers back.
constexpr uint32_t kDirectoryMarginMs = 500;
// How long a server that failed to answer is left alone.
constexpr uint32_t kDirectorySkipMs = 60000;

// What a round asks of the directory once it has a connection: made by the
// caller, searched on the worker, owned by the job and freed with it.
class DirectoryWork {
 public:
  virtual ~DirectoryWork() = default;
  // On the worker, once, on the open connection: the searches, counted in
  // report->asked and report->named; what they find stays in the work.
  virtual void Search(DirectoryConnection* connection, DirectoryReport* report) = 0;
};

// The steps a worker goes through, for a report of a round left behind.
enum class RoundStage : int { kOpening, kSearching, kDone };

struct ServerRecord;  // the process's record of one server

// The record a round's caller and its worker share. Made by NewDirectoryJob
// and ended by DiscardDirectoryJob, either by the caller (when it has the
// job) or by the worker (when the caller left the round behind).
class DirectoryJob final : public WorkerTask {
 public:
  // The caller's, before the round.
  DirectorySettings settings;  // the round's copy; the password is wiped
  uint32_t start = 0;          // the round's time starts here
  std::unique_ptr<DirectoryWork> work;  // may be null
  // The worker's; the caller's again when the round ended in time.
  DirectoryReport report;                     // the worker's account
  DirectoryConnection* connection = nullptr;  // open once bound; the job's

 private:
  friend struct RoundSteps;
  void Run() override;
  void Finish() override;

  std::atomic<RoundStage> stage_{RoundStage::kOpening};
  // The record that counts this job as stuck while it is left behind.
  ServerRecord* stuckOn_ = nullptr;
};

// A job for a round; null without memory (noted).
DirectoryJob* NewDirectoryJob();

// Closes the job's connection, frees its work and the job (null is ignored).
void DiscardDirectoryJob(DirectoryJob* job);

// How a round ended, and so who has the job.
enum class RoundEnd {
  kInTime,    // the round ended in time: the job is the caller's again,
              // with the worker's answers in its work and the open
              // connection (or null); the caller ends it with
              // DiscardDirectoryJob
  kSkipped,   // every server was passed over (the report says why);
              // the job is discarded
  kLeft,      // the wait ended first: the worker frees the job when the
              // library returns
  kNoWorker,  // no worker could be had: the job is discarded
};

// Runs the round `job` on a worker, at most until the job's time plus
// kDirectoryMarginMs after job->start, and fills *report: a copy of the
// worker's when it ended in time, otherwise what the caller knows. Unless
// it ends kInTime the job is no longer the caller's.
// The servers are tried in turn while one cannot be reached (refused, not
// found, not answered) and time is left; the first that connects ends the
// round, whatever its bind or searches give; the report is of the server
// tried last, and report->server is LDAP-HOST as set.
// A mail's round (mayBeSkipped) passes over a server that failed to answer
// within the last kDirectorySkipMs, or that a worker left behind is still
// stuck on; each server's outcome sets or clears its own record. A
// connection test passes false: it is never skipped for an earlier failure
// and leaves no mark, but it starts no worker while any is stuck (and,
// passing over every server then, ends kSkipped with a kConnect report).
RoundEnd RunDirectoryRound(DirectoryJob* job, bool mayBeSkipped,
                           DirectoryReport* report);

// Test hook, for the tests that look inside the process's record of the
// servers (the plug-in never calls it).
struct DirectoryRoundTestHook {
  // Forgets the servers that failed, so that the next round asks again
  // (the counts of stuck workers stay).
  static void ForgetFailedServers();
  // Rounds left behind whose worker has not ended yet.
  static int StuckWorkers();
};

}  // namespace vmrn
