#include "directory/directory_round.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "directory/ldap_host.h"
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

// The mail rounds' record of one server. host, failed and at are the host
// thread's; stuck is counted up there before a worker starts on the server
// and down when it is not left, or by the worker left behind when it ends.
// A record goes to another server only while no worker is stuck on it, so
// a worker's pointer to its count stays good (the records are never freed).
struct ServerRecord {
  char host[kPathSize] = {};
  bool failed = false;  // failed to answer, at `at`
  uint32_t at = 0;
  std::atomic<int> stuck{0};
};
constexpr int kServerRecords = 2 * kMostLdapServers;
ServerRecord serverRecords[kServerRecords];

bool FailedLately(const ServerRecord& r, uint32_t now) {
  return r.failed && now - r.at < kDirectorySkipMs;
}

// The record of `host`, or a free one made its own (one no worker is stuck
// on and that holds no recent failure); null when every record is in use.
ServerRecord* RecordOf(const char* host, uint32_t now) {
  ServerRecord* free = nullptr;
  for (ServerRecord& r : serverRecords) {
    if (std::strcmp(r.host, host) == 0 && r.host[0] != '\0') return &r;
    if (free == nullptr && r.stuck.load() == 0 && !FailedLately(r, now)) free = &r;
  }
  if (free == nullptr) return nullptr;
  std::snprintf(free->host, sizeof free->host, "%s", host);
  free->failed = false;
  return free;
}

void NoteServer(ServerRecord* r, bool failed, uint32_t now) {
  if (r == nullptr) return;
  r->failed = failed;
  if (failed) r->at = now;
}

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
  DirectoryJob* job = JobOf(task);
  std::atomic<int>* server = job->stuckOnServer;
  DiscardDirectoryJob(job);
  // The server's count first: once the total reads 0, every server's does.
  if (server != nullptr) server->fetch_sub(1);
  stuckWorkers.fetch_sub(1);
}

// On the caller's thread, when its wait ended first: which step the worker
// is in. Only the atomic stage is read; the worker may be writing the rest.
void Leaving(WorkerTask* task) {
  DirectoryJob* job = JobOf(task);
  if (job->stageWhenLeft != nullptr) *job->stageWhenLeft = job->stage.load();
}

void Say(DirectoryReport* report, DirectoryFailure failure, const char* text) {
  report->failure = failure;
  std::snprintf(report->error, sizeof report->error, "%s", text);
}

// One server's try, on a worker, at most until the round's time plus the
// margin. With kDone the job is the caller's again with the worker's
// report; with kLeft it is the worker's, and `record` (may be null) counts
// it as stuck until it ends.
WorkerEnd TryServer(DirectoryJob* job, ServerRecord* record, int* stageWhenLeft) {
  job->report = DirectoryReport{};
  job->connection = nullptr;
  job->stage.store(static_cast<int>(RoundStage::kOpening));
  job->task.run = RunJob;
  job->task.finish = FinishLeftJob;
  job->task.leaving = Leaving;
  *stageWhenLeft = static_cast<int>(RoundStage::kOpening);
  job->stageWhenLeft = stageWhenLeft;
  job->stuckOnServer = record != nullptr ? &record->stuck : nullptr;
  const uint32_t allowed = DirectoryTimeLength(job->settings.timeoutSeconds) +
                           kDirectoryMarginMs;
  const uint32_t used = MonotonicMilliseconds() - job->start;
  const uint32_t wait = used < allowed ? allowed - used : 0;
  stuckWorkers.fetch_add(1);
  if (record != nullptr) record->stuck.fetch_add(1);
  WorkerEnd end = RunOnWorker(&job->task, wait);
  if (end != WorkerEnd::kLeft) {
    if (record != nullptr) record->stuck.fetch_sub(1);
    stuckWorkers.fetch_sub(1);
  }
  return end;
}

// Why the round passes over `record`'s server now, in text[size]; false
// when it is asked. A connection test (mayBeSkipped false) passes over
// every server while any worker is stuck.
bool PassOver(const ServerRecord* record, bool mayBeSkipped, uint32_t now,
              char* text, std::size_t size) {
  if (mayBeSkipped ? record == nullptr || record->stuck.load() > 0
                   : stuckWorkers.load() > 0) {
    std::snprintf(text, size,
                  "skipped: an earlier connection to the directory is still "
                  "waiting for the server");
    return true;
  }
  if (mayBeSkipped && FailedLately(*record, now)) {
    std::snprintf(text, size,
                  "skipped: the server did not answer %u s ago; it is asked "
                  "again %u s after that",
                  static_cast<unsigned>((now - record->at) / 1000),
                  static_cast<unsigned>(kDirectorySkipMs / 1000));
    return true;
  }
  return false;
}

// A try that ended in time without a connection because the server could
// not be reached: the next server may answer.
bool Unreachable(const DirectoryJob& job) {
  return job.connection == nullptr &&
         (job.report.failure == DirectoryFailure::kConnect ||
          job.report.failure == DirectoryFailure::kHostNotFound);
}

}  // namespace

bool RunDirectoryRound(DirectoryJob* job, bool mayBeSkipped,
                       DirectoryReport* report) {
  const DirectoryReport given = *report;
  char setting[kPathSize];
  std::snprintf(setting, sizeof setting, "%s", job->settings.host);
  std::snprintf(report->server, sizeof report->server, "%s", setting);
  report->used = 1;
  const int seconds = job->settings.timeoutSeconds > 0 ? job->settings.timeoutSeconds
                                                       : kDefaultDirectorySeconds;
  // One server is tried as LDAP-HOST spells it; a list, a server at a time.
  // A list that cannot be used as a whole (ldaps:// beside clear text) goes
  // to the connection as it is, which says why.
  LdapTarget whole;
  char unused[8];
  const LdapServerList list =
      ParseLdapHost(setting, job->settings.startTls, &whole, unused, sizeof unused)
          ? SplitLdapHost(setting)
          : LdapServerList{};
  const int servers = list.count > 1 ? list.count : 1;
  // Each server's bind takes the password; a connection wipes its copy.
  char password[sizeof job->settings.password];
  std::memcpy(password, job->settings.password, sizeof password);

  char firstSkip[sizeof report->error] = {};
  bool tried = false;
  for (int i = 0; i < servers; ++i) {
    char server[kPathSize];
    if (list.count > 1)
      std::snprintf(server, sizeof server, "%.*s",
                    static_cast<int>(list.servers[i].length),
                    setting + list.servers[i].begin);
    else
      std::snprintf(server, sizeof server, "%s", setting);
    const uint32_t now = MonotonicMilliseconds();
    // A later server gets what is left of the round's one time.
    if (tried && now - job->start >= DirectoryTimeLength(job->settings.timeoutSeconds))
      break;
    ServerRecord* record = mayBeSkipped ? RecordOf(server, now) : nullptr;
    char why[sizeof report->error];
    if (PassOver(record, mayBeSkipped, now, why, sizeof why)) {
      if (firstSkip[0] == '\0') std::snprintf(firstSkip, sizeof firstSkip, "%s", why);
      continue;
    }
    std::snprintf(job->settings.host, sizeof job->settings.host, "%s", server);
    std::memcpy(job->settings.password, password, sizeof password);
    int stageWhenLeft = 0;
    const WorkerEnd end = TryServer(job, record, &stageWhenLeft);
    if (end == WorkerEnd::kNotStarted) {
      *report = given;
      report->used = 1;
      std::snprintf(report->server, sizeof report->server, "%s", setting);
      Say(report, DirectoryFailure::kConnect, "connect: no worker thread could be started");
      WipeSecret(password, sizeof password);
      DiscardDirectoryJob(job);
      return false;
    }
    if (end == WorkerEnd::kLeft) {
      // The worker is still in a library call: the connect, the TLS
      // handshake or the bind, or a search the library could not bound.
      *report = given;
      report->used = 1;
      std::snprintf(report->server, sizeof report->server, "%s", setting);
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
      NoteServer(record, true, MonotonicMilliseconds());
      WipeSecret(password, sizeof password);
      return false;
    }
    // Ended in time: the worker's account.
    tried = true;
    *report = job->report;
    report->used = 1;
    std::snprintf(report->server, sizeof report->server, "%s", setting);
    const bool failed = report->failure == DirectoryFailure::kConnect ||
                        report->failure == DirectoryFailure::kHostNotFound ||
                        (job->connection != nullptr && job->connection->unanswered);
    const bool answered = job->connection != nullptr && !failed;
    if (failed || answered) NoteServer(record, failed, MonotonicMilliseconds());
    if (!Unreachable(*job)) break;
  }
  WipeSecret(password, sizeof password);
  if (tried) return true;
  // Every server was passed over.
  if (mayBeSkipped) report->skipped = 1;
  Say(report, DirectoryFailure::kSkipped, firstSkip);
  DiscardDirectoryJob(job);
  return false;
}

void DiscardDirectoryJob(DirectoryJob* job) {
  if (job == nullptr) return;
  if (job->discardWork != nullptr) job->discardWork(job);
  CloseDirectory(job->connection);
  job->connection = nullptr;
  WipeSecret(job->settings.password, sizeof job->settings.password);
  delete job;
}

void ForgetFailedServers() {
  for (ServerRecord& r : serverRecords) r.failed = false;
}

int StuckDirectoryWorkers() {
  int n = stuckWorkers.load();
  return n > 0 ? n : 0;
}

}  // namespace vmrn
