#include "directory/directory_round.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "directory/ldap_host.h"
#include "platform/clock.h"

namespace vmrn {

// The mail rounds' record of one server. host, failed and at are the host
// thread's; stuck is counted up there before a worker starts on the server
// and down when it is not left, or by the worker left behind when it ends.
// A record goes to another server only while no worker is stuck on it, so
// a job's pointer to it stays good (the records are never freed).
struct ServerRecord {
  char host[kPathSize] = {};
  bool failed = false;  // failed to answer, at `at`
  uint32_t at = 0;
  std::atomic<int> stuck{0};
};

namespace {

bool FailedLately(const ServerRecord& r, uint32_t now) {
  return r.failed && now - r.at < kDirectorySkipMs;
}

// The process's servers: a record for each server the mail rounds asked
// of late, and the count of every round left behind whose worker is still
// in a library call (a connection test's round has no record).
struct ServerTable {
  static constexpr int kRecords = 2 * kMostLdapServers;
  ServerRecord records[kRecords];
  std::atomic<int> stuck{0};

  // The record of `host`, or a free one made its own (one no worker is
  // stuck on and that holds no recent failure); null when every record is
  // in use.
  ServerRecord* RecordOf(const char* host, uint32_t now) {
    ServerRecord* free = nullptr;
    for (ServerRecord& r : records) {
      if (std::strcmp(r.host, host) == 0 && r.host[0] != '\0') return &r;
      if (free == nullptr && r.stuck.load() == 0 && !FailedLately(r, now)) free = &r;
    }
    if (free == nullptr) return nullptr;
    std::snprintf(free->host, sizeof free->host, "%s", host);
    free->failed = false;
    return free;
  }

  // A job counted as stuck on `record` (may be null) from before its
  // worker starts until it is known not to be left behind, or until the
  // worker of a job left behind ends it.
  void CountUp(ServerRecord* record) {
    stuck.fetch_add(1);
    if (record != nullptr) record->stuck.fetch_add(1);
  }
  // The server's count first: once the total reads 0, every server's does.
  void CountDown(ServerRecord* record) {
    if (record != nullptr) record->stuck.fetch_sub(1);
    stuck.fetch_sub(1);
  }
};
ServerTable serverTable;

void NoteServer(ServerRecord* r, bool failed, uint32_t now) {
  if (r == nullptr) return;
  r->failed = failed;
  if (failed) r->at = now;
}

void Say(DirectoryReport* report, DirectoryFailure failure, const char* text) {
  report->failure = failure;
  std::snprintf(report->error, sizeof report->error, "%s", text);
}

int RoundSeconds(const DirectorySettings& s) {
  return s.timeoutSeconds > 0 ? s.timeoutSeconds : kDefaultDirectorySeconds;
}

// Why the round passes over `record`'s server now, in text[size]; false
// when it is asked. A connection test (mayBeSkipped false) passes over
// every server while any worker is stuck.
bool PassOver(const ServerRecord* record, bool mayBeSkipped, uint32_t now,
              char* text, std::size_t size) {
  if (mayBeSkipped ? record == nullptr || record->stuck.load() > 0
                   : serverTable.stuck.load() > 0) {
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

// The round's use of the job's own part.
struct RoundSteps {
  // One server's try, on a worker, at most until the round's time plus the
  // margin. kInTime: the job is the caller's again with the worker's
  // report. kLeft: it is the worker's, counted as stuck (on `record`, may
  // be null) until it ends, and *leftAt_r is the step it was in.
  // kNoWorker: nothing ran.
  static RoundEnd Try(DirectoryJob* job, ServerRecord* record, RoundStage* leftAt_r) {
    job->report = DirectoryReport{};
    job->connection = nullptr;
    job->stage_.store(RoundStage::kOpening);
    job->stuckOn_ = record;
    const uint32_t allowed = DirectoryTimeLength(job->settings.timeoutSeconds) +
                             kDirectoryMarginMs;
    const uint32_t used = MonotonicMilliseconds() - job->start;
    const uint32_t wait = used < allowed ? allowed - used : 0;
    serverTable.CountUp(record);
    WorkerRun run(job);
    if (!run.started()) {
      serverTable.CountDown(record);
      return RoundEnd::kNoWorker;
    }
    run.Wait(wait);
    // The caller's last look before it lets go: only the atomic step, the
    // worker may be writing the rest.
    *leftAt_r = job->stage_.load();
    if (!run.LetGo()) return RoundEnd::kLeft;
    serverTable.CountDown(record);
    return RoundEnd::kInTime;
  }
};

void DirectoryJob::Run() {
  connection = OpenDirectory(&settings, start, &report);
  if (connection == nullptr) {
    stage_.store(RoundStage::kDone);
    return;
  }
  if (work != nullptr) {
    stage_.store(RoundStage::kSearching);
    work->Search(connection, &report);
  }
  report.searches = connection->searches;
  if (connection->unanswered && report.failure == DirectoryFailure::kNone) {
    report.failure = DirectoryFailure::kSearch;
    std::snprintf(report.error, sizeof report.error,
                  "search: no answer within LDAP-TIMEOUT (%d s)", RoundSeconds(settings));
  }
  stage_.store(RoundStage::kDone);
}

// On the worker, for a round the caller left: ends it as the caller would
// have.
void DirectoryJob::Finish() {
  ServerRecord* record = stuckOn_;
  DiscardDirectoryJob(this);
  serverTable.CountDown(record);
}

namespace {

// The caller's side of one round, on the caller's own stack: nothing of it
// is shared with a worker.
class Round {
 public:
  Round(DirectoryJob* job, bool mayBeSkipped, DirectoryReport* report);
  ~Round() { WipeSecret(password_, sizeof password_); }
  Round(const Round&) = delete;
  Round& operator=(const Round&) = delete;

  RoundEnd Run();

 private:
  void ServerAt(int i, char (&server)[kPathSize]) const;
  void StartReport();
  bool TookAnswer(ServerRecord* record);
  RoundEnd Left(RoundStage stage, ServerRecord* record);
  RoundEnd NoWorker();
  RoundEnd AllPassedOver();

  DirectoryJob* const job_;  // not to be touched once the round left it
  const bool mayBeSkipped_;
  DirectoryReport* const report_;
  const DirectoryReport given_;  // the report as the caller handed it in
  // The job's time, kept here: a round left behind may already be freed.
  const uint32_t start_;
  const uint32_t length_;  // DirectoryTimeLength of LDAP-TIMEOUT
  const int seconds_;      // LDAP-TIMEOUT as the report says it
  char setting_[kPathSize];  // LDAP-HOST as set
  LdapServerList list_;
  // Each server's bind takes the password; a connection wipes its copy.
  char password_[kPasswordSize];
  char firstSkip_[sizeof DirectoryReport::error] = {};
  bool tried_ = false;  // a try ended in time
};

Round::Round(DirectoryJob* job, bool mayBeSkipped, DirectoryReport* report)
    : job_(job), mayBeSkipped_(mayBeSkipped), report_(report), given_(*report),
      start_(job->start), length_(DirectoryTimeLength(job->settings.timeoutSeconds)),
      seconds_(RoundSeconds(job->settings)) {
  std::snprintf(setting_, sizeof setting_, "%s", job->settings.host);
  std::snprintf(report->server, sizeof report->server, "%s", setting_);
  report->used = 1;
  // One server is tried as LDAP-HOST spells it; a list, a server at a time.
  // A list that cannot be used as a whole (ldaps:// beside clear text) goes
  // to the connection as it is, which says why.
  LdapTarget whole;
  char unused[8];
  list_ = ParseLdapHost(setting_, job->settings.startTls, &whole, unused, sizeof unused)
              ? SplitLdapHost(setting_)
              : LdapServerList{};
  static_assert(sizeof password_ == sizeof job->settings.password);
  std::memcpy(password_, job->settings.password, sizeof password_);
}

RoundEnd Round::Run() {
  const int count = list_.count > 1 ? list_.count : 1;
  for (int i = 0; i < count; ++i) {
    char server[kPathSize];
    ServerAt(i, server);
    const uint32_t now = MonotonicMilliseconds();
    // A later server gets what is left of the round's one time.
    if (tried_ && now - start_ >= length_) break;
    ServerRecord* record = mayBeSkipped_ ? serverTable.RecordOf(server, now) : nullptr;
    char why[sizeof report_->error];
    if (PassOver(record, mayBeSkipped_, now, why, sizeof why)) {
      if (firstSkip_[0] == '\0') std::snprintf(firstSkip_, sizeof firstSkip_, "%s", why);
      continue;
    }
    std::snprintf(job_->settings.host, sizeof job_->settings.host, "%s", server);
    std::memcpy(job_->settings.password, password_, sizeof password_);
    RoundStage leftAt = RoundStage::kOpening;
    switch (RoundSteps::Try(job_, record, &leftAt)) {
      case RoundEnd::kNoWorker: return NoWorker();
      case RoundEnd::kLeft: return Left(leftAt, record);
      case RoundEnd::kInTime:
      case RoundEnd::kSkipped: break;
    }
    if (TookAnswer(record)) break;
  }
  return tried_ ? RoundEnd::kInTime : AllPassedOver();
}

// The i-th server of the setting into server[].
void Round::ServerAt(int i, char (&server)[kPathSize]) const {
  if (list_.count > 1)
    std::snprintf(server, sizeof server, "%.*s",
                  static_cast<int>(list_.servers[i].length),
                  setting_ + list_.servers[i].begin);
  else
    std::snprintf(server, sizeof server, "%s", setting_);
}

// What the caller knows of a round that gives no worker's report.
void Round::StartReport() {
  *report_ = given_;
  report_->used = 1;
  std::snprintf(report_->server, sizeof report_->server, "%s", setting_);
}

// A try that ended in time: the worker's account, and the server's mark.
// True when the round is over (the server could be reached).
bool Round::TookAnswer(ServerRecord* record) {
  tried_ = true;
  *report_ = job_->report;
  report_->used = 1;
  std::snprintf(report_->server, sizeof report_->server, "%s", setting_);
  const bool failed = report_->failure == DirectoryFailure::kConnect ||
                      report_->failure == DirectoryFailure::kHostNotFound ||
                      (job_->connection != nullptr && job_->connection->unanswered);
  const bool answered = job_->connection != nullptr && !failed;
  if (failed || answered) NoteServer(record, failed, MonotonicMilliseconds());
  return !Unreachable(*job_);
}

// The worker is still in a library call: the connect, the TLS handshake or
// the bind, or a search the library could not bound. The job is the
// worker's now: only what the round kept of it is read.
RoundEnd Round::Left(RoundStage stage, ServerRecord* record) {
  StartReport();
  if (stage == RoundStage::kOpening) {
    report_->failure = DirectoryFailure::kConnect;
    std::snprintf(report_->error, sizeof report_->error,
                  "connect: no answer within LDAP-TIMEOUT (%d s); the "
                  "connection, TLS handshake or bind did not end",
                  seconds_);
    report_->connectMs = MonotonicMilliseconds() - start_;
  } else {
    report_->failure = DirectoryFailure::kSearch;
    std::snprintf(report_->error, sizeof report_->error,
                  "search: no answer within LDAP-TIMEOUT (%d s)", seconds_);
  }
  NoteServer(record, true, MonotonicMilliseconds());
  return RoundEnd::kLeft;
}

RoundEnd Round::NoWorker() {
  StartReport();
  Say(report_, DirectoryFailure::kConnect, "connect: no worker thread could be started");
  DiscardDirectoryJob(job_);
  return RoundEnd::kNoWorker;
}

// Every server was passed over.
RoundEnd Round::AllPassedOver() {
  if (mayBeSkipped_) report_->skipped = 1;
  Say(report_, DirectoryFailure::kSkipped, firstSkip_);
  DiscardDirectoryJob(job_);
  return RoundEnd::kSkipped;
}

}  // namespace

RoundEnd RunDirectoryRound(DirectoryJob* job, bool mayBeSkipped,
                           DirectoryReport* report) {
  Round round(job, mayBeSkipped, report);
  return round.Run();
}

DirectoryJob* NewDirectoryJob() {
  // A raw new: the job is the caller's and the worker's in turn, and the
  // side that lets go last frees it (DiscardDirectoryJob), so no owner
  // object can hold it across the two threads.
  return new (std::nothrow) DirectoryJob;
}

void DiscardDirectoryJob(DirectoryJob* job) {
  if (job == nullptr) return;
  job->work.reset();
  CloseDirectory(job->connection);
  job->connection = nullptr;
  WipeSecret(job->settings.password, sizeof job->settings.password);
  delete job;  // made by NewDirectoryJob
}

void DirectoryRoundTestHook::ForgetFailedServers() {
  for (ServerRecord& r : serverTable.records) r.failed = false;
}

int DirectoryRoundTestHook::StuckWorkers() {
  const int n = serverTable.stuck.load();
  return n > 0 ? n : 0;
}

}  // namespace vmrn
