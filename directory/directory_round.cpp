#include "directory/directory_round.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/clock.h"

namespace vmrn {

namespace {

// The worker reaches the job through its first member.
static_assert(std::is_standard_layout_v<DirectoryJob>);
static_assert(offsetof(DirectoryJob, task) == 0);

DirectoryJob* JobOf(WorkerTask* task) { return reinterpret_cast<DirectoryJob*>(task); }

// Rounds left behind whose worker is still in a library call. Counted up by
// the caller before a worker starts (and down again when it is not left),
// down by the worker when a round left behind ends.
std::atomic<int> stuckWorkers{0};

// The mail rounds' memory of the last server that failed to answer (the
// host's thread only).
struct FailedServer {
  bool set = false;
  char host[kPathSize] = {};
  uint32_t at = 0;
};
FailedServer failedServer;

void RunJob(WorkerTask* task) {
  DirectoryJob* job = JobOf(task);
  job->connection = OpenDirectory(&job->settings, job->start, &job->report);
  if (job->connection != nullptr && job->search != nullptr) {
    job->stage.store(static_cast<int>(RoundStage::kSearching));
    job->search(job);
  }
  if (job->connection != nullptr) {
    job->report.searches = job->connection->searches;
    if (job->connection->unanswered && job->report.failure == DirectoryFailure::kNone) {
      job->report.failure = DirectoryFailure::kSearch;
      std::snprintf(job->report.error, sizeof job->report.error,
                    "search: no answer within LDAP-TIMEOUT (%d s)",
                    job->settings.timeoutSeconds > 0 ? job->settings.timeoutSeconds
                                                     : kDefaultDirectorySeconds);
    }
  }
  job->stage.store(static_cast<int>(RoundStage::kDone));
}

// On the worker, for a round the caller left: ends it as the caller would
// have.
void FinishLeftJob(WorkerTask* task) {
  DiscardDirectoryJob(JobOf(task));
  stuckWorkers.fetch_sub(1);
}

// On the caller's thread, when its wait ended first: which step the worker
// is in. Only the atomic stage is read; the worker may be writing the rest.
void Leaving(WorkerTask* task) {
  DirectoryJob* job = JobOf(task);
  if (job->stageWhenLeft != nullptr) *job->stageWhenLeft = job->stage.load();
}

bool ServerFailedLately(const char* host, uint32_t now) {
  return failedServer.set && std::strcmp(failedServer.host, host) == 0 &&
         now - failedServer.at < kDirectorySkipMs;
}

void NoteServer(const char* host, bool failed, uint32_t now) {
  if (failed) {
    failedServer.set = true;
    std::snprintf(failedServer.host, sizeof failedServer.host, "%s", host);
    failedServer.at = now;
  } else if (failedServer.set && std::strcmp(failedServer.host, host) == 0) {
    failedServer.set = false;
  }
}

void Say(DirectoryReport* report, DirectoryFailure failure, const char* text) {
  report->failure = failure;
  std::snprintf(report->error, sizeof report->error, "%s", text);
}

}  // namespace

bool RunDirectoryRound(DirectoryJob* job, bool mayBeSkipped,
                       DirectoryReport* report) {
  std::snprintf(report->server, sizeof report->server, "%s", job->settings.host);
  report->used = 1;
  const uint32_t now = MonotonicMilliseconds();
  const int seconds = job->settings.timeoutSeconds > 0 ? job->settings.timeoutSeconds
                                                       : kDefaultDirectorySeconds;
  if (stuckWorkers.load() > 0) {
    if (mayBeSkipped) report->skipped = 1;
    Say(report, mayBeSkipped ? DirectoryFailure::kSkipped : DirectoryFailure::kConnect,
        "skipped: an earlier connection to the directory is still waiting for "
        "the server");
    DiscardDirectoryJob(job);
    return false;
  }
  if (mayBeSkipped && ServerFailedLately(job->settings.host, now)) {
    report->skipped = 1;
    char text[sizeof report->error];
    std::snprintf(text, sizeof text,
                  "skipped: the server did not answer %u s ago; it is asked "
                  "again %u s after that",
                  static_cast<unsigned>((now - failedServer.at) / 1000),
                  static_cast<unsigned>(kDirectorySkipMs / 1000));
    Say(report, DirectoryFailure::kSkipped, text);
    DiscardDirectoryJob(job);
    return false;
  }

  job->task.run = RunJob;
  job->task.finish = FinishLeftJob;
  job->task.leaving = Leaving;
  int stageWhenLeft = static_cast<int>(RoundStage::kOpening);
  job->stageWhenLeft = &stageWhenLeft;
  const uint32_t allowed = DirectoryTimeLength(job->settings.timeoutSeconds) +
                           kDirectoryMarginMs;
  const uint32_t used = now - job->start;
  const uint32_t wait = used < allowed ? allowed - used : 0;
  stuckWorkers.fetch_add(1);
  WorkerEnd end = RunOnWorker(&job->task, wait);
  if (end != WorkerEnd::kLeft) stuckWorkers.fetch_sub(1);

  if (end == WorkerEnd::kNotStarted) {
    Say(report, DirectoryFailure::kConnect, "connect: no worker thread could be started");
    DiscardDirectoryJob(job);
    return false;
  }
  if (end == WorkerEnd::kLeft) {
    // The worker is still in a library call: the connect, the TLS
    // handshake or the bind, or a search the library could not bound.
    char text[sizeof report->error];
    if (stageWhenLeft == static_cast<int>(RoundStage::kOpening)) {
      std::snprintf(text, sizeof text,
                    "connect: no answer within LDAP-TIMEOUT (%d s); the "
                    "connection, TLS handshake or bind did not end",
                    seconds);
      Say(report, DirectoryFailure::kConnect, text);
      report->connectMs = MonotonicMilliseconds() - job->start;
    } else {
      std::snprintf(text, sizeof text,
                    "search: no answer within LDAP-TIMEOUT (%d s)", seconds);
      Say(report, DirectoryFailure::kSearch, text);
    }
    if (mayBeSkipped) NoteServer(report->server, true, MonotonicMilliseconds());
    return false;
  }
  // Ended in time: the worker's account.
  *report = job->report;
  report->used = 1;
  std::snprintf(report->server, sizeof report->server, "%s", job->settings.host);
  if (mayBeSkipped) {
    bool failed = report->failure == DirectoryFailure::kConnect ||
                  report->failure == DirectoryFailure::kHostNotFound ||
                  (job->connection != nullptr && job->connection->unanswered);
    bool answered = job->connection != nullptr && !failed;
    if (failed || answered) NoteServer(report->server, failed, MonotonicMilliseconds());
  }
  return true;
}

void DiscardDirectoryJob(DirectoryJob* job) {
  if (job == nullptr) return;
  if (job->discardWork != nullptr) job->discardWork(job);
  CloseDirectory(job->connection);
  job->connection = nullptr;
  WipeSecret(job->settings.password, sizeof job->settings.password);
  delete job;
}

void ForgetFailedServers() { failedServer = FailedServer{}; }

int StuckDirectoryWorkers() {
  int n = stuckWorkers.load();
  return n > 0 ? n : 0;
}

}  // namespace vmrn
