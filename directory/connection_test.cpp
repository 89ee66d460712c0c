// The connection dialog's test: a directory round like a mail's, with the
// typed settings, on a worker of its own (the dialog must not wait), which
// waits for the round's worker as a mail does and then tells the outcome.
#include "directory/connection_test.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "directory/directory_owned.h"
#include "directory/directory_round.h"
#include "directory/person_entry.h"
#include "directory/person_lookup.h"
#include "platform/clock.h"
#include "platform/worker.h"

namespace vmrn {

namespace {

// The test's search, on the round's worker.
struct TestWork {
  char address[kPathSize] = {};
  TestOutcome outcome;  // step kFound or kNothingFound when searched
  bool searched = false;
};

constexpr char kDepartmentLine[] = "X-Nerolan-Organization: ";

// text[0, length) into out[0, size), cut to fit, with a terminator.
void CopyInto(char* out, std::size_t size, const char* text, std::size_t length) {
  if (length >= size) length = size - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// The department from the sender's lines the walk made.
void TakeDepartment(const char* lines, TestOutcome* outcome) {
  const char* p = std::strstr(lines, kDepartmentLine);
  if (p == nullptr) return;
  p += sizeof kDepartmentLine - 1;
  const char* end = std::strchr(p, '\n');
  CopyInto(outcome->department, sizeof outcome->department, p,
           end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p));
}

void SearchTestAddress(DirectoryJob* job) {
  TestWork* w = static_cast<TestWork*>(job->work);
  DirectoryConnection* c = job->connection;
  w->searched = true;
  w->outcome.step = TestStep::kNothingFound;
  if (w->address[0] == '\0') {
    std::snprintf(w->outcome.message, sizeof w->outcome.message,
                  "bound; no address was given to look up");
    return;
  }
  char filter[kFilterSize];
  if (!BuildMailFilter(w->address, filter, sizeof filter)) return;
  void* raw = nullptr;
  uint32_t status;
  ++c->searches;
  if (DirBound(kLdapSearchStA)) {
    LdapTimeval tv = DirectoryTimeval(MillisecondsLeft(c));
    status = Dir<kLdapSearchStA>()(c->ld, c->base, kLdapScopeSubtree, filter,
                                   nullptr, 0, &tv, &raw);
  } else {
    status = Dir<kLdapSearchSA>()(c->ld, c->base, kLdapScopeSubtree, filter,
                                  nullptr, 0, &raw);
  }
  OwnedMessage result(raw);
  void* entry = SearchAnswered(status) && result != nullptr
                    ? Dir<kLdapFirstEntry>()(c->ld, result.get())
                    : nullptr;
  // A failed search, or a referral without entries (the base is on another
  // server, which is not asked): the test says so in the library's words.
  if (status != kLdapSuccess && entry == nullptr) {
    result.reset();  // before the library is asked for the error's text
    if (status == kLdapTimeout || status == kLdapServerDown) NoteUnanswered(c);
    ReportLibraryError(&job->report, DirectoryFailure::kSearch, "search", status);
    return;
  }
  ++job->report.asked;
  if (entry != nullptr) {
    char lines[kExtraSize];
    lines[0] = '\0';
    if (OwnedBytes name = WalkPersonEntry(c, entry, lines, nullptr)) {
      ++job->report.named;
      w->outcome.step = TestStep::kFound;
      CopyInto(w->outcome.name, sizeof w->outcome.name, name.get(),
               std::strlen(name.get()));
      TakeDepartment(lines, &w->outcome);
    }
  }
}

void DiscardTestWork(DirectoryJob* job) {
  delete static_cast<TestWork*>(job->work);
  job->work = nullptr;
}

TestStep StepOf(DirectoryFailure failure) {
  switch (failure) {
    case DirectoryFailure::kSettings: return TestStep::kSettingError;
    case DirectoryFailure::kUnavailable: return TestStep::kUnavailable;
    case DirectoryFailure::kClearText: return TestStep::kClearTextRefused;
    case DirectoryFailure::kHostNotFound: return TestStep::kHostNotFound;
    case DirectoryFailure::kTls: return TestStep::kTlsRefused;
    case DirectoryFailure::kBind: return TestStep::kBindRefused;
    case DirectoryFailure::kSearch: return TestStep::kSearchFailed;
    case DirectoryFailure::kSkipped: return TestStep::kEarlierTestWaiting;
    case DirectoryFailure::kNone:
    case DirectoryFailure::kConnect:
    case DirectoryFailure::kNoMemory: break;
  }
  return TestStep::kConnectFailed;
}

// The test's own worker: the settings, the caller's callback.
struct TestTask {
  WorkerTask task = {};  // first: the worker reaches the rest through it
  DirectorySettings settings;   // the typed ones
  char address[kPathSize] = {};  // the address to look up
  void (*done)(void* context, const TestOutcome& outcome) = nullptr;
  void* context = nullptr;
};

static_assert(std::is_standard_layout_v<TestTask>);

// The round, as a mail makes it, with the test's settings.
TestOutcome RunTest(TestTask* typed) {
  TestOutcome outcome;
  DirectoryJob* job = new (std::nothrow) DirectoryJob;
  TestWork* work = new (std::nothrow) TestWork;
  if (job == nullptr || work == nullptr) {
    delete job;
    delete work;
    std::snprintf(outcome.message, sizeof outcome.message, "out of memory");
    return outcome;
  }
  job->settings = typed->settings;  // the typed settings are the round's
  WipeSecret(typed->settings.password, sizeof typed->settings.password);
  job->settings.nerolan = 1;  // the walk goes on past the name, to the department
  std::snprintf(work->address, sizeof work->address, "%s", typed->address);
  job->start = MonotonicMilliseconds();
  job->work = work;
  job->search = SearchTestAddress;
  job->discardWork = DiscardTestWork;

  DirectoryReport report;
  if (RunDirectoryRound(job, false, &report)) {
    if (report.failure == DirectoryFailure::kNone && work->searched) {
      outcome = work->outcome;
    } else {
      outcome.step = StepOf(report.failure);
      std::snprintf(outcome.message, sizeof outcome.message, "%s", report.error);
    }
    DiscardDirectoryJob(job);
  } else {
    outcome.step = StepOf(report.failure);
    std::snprintf(outcome.message, sizeof outcome.message, "%s", report.error);
  }
  return outcome;
}

void RunTestTask(WorkerTask* task) {
  TestTask* t = reinterpret_cast<TestTask*>(task);
  TestOutcome outcome = RunTest(t);
  t->done(t->context, outcome);
}

void FinishTestTask(WorkerTask* task) {
  TestTask* t = reinterpret_cast<TestTask*>(task);
  WipeSecret(t->settings.password, sizeof t->settings.password);
  delete t;
}

}  // namespace

bool StartConnectionTest(const TestSettings& settings,
                         void (*done)(void* context, const TestOutcome& outcome),
                         void* context) {
  TestTask* t = new (std::nothrow) TestTask;
  if (t == nullptr) return false;
  t->task.run = RunTestTask;
  t->task.finish = FinishTestTask;
  t->settings = settings;  // the directory settings of the typed ones
  std::snprintf(t->address, sizeof t->address, "%s", settings.address);
  t->done = done;
  t->context = context;
  if (StartWorker(&t->task)) return true;
  FinishTestTask(&t->task);
  return false;
}

}  // namespace vmrn
