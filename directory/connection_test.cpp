// The connection dialog's test: a directory round like a mail's, with the
// typed settings, on a worker of its own (the dialog must not wait), which
// waits for the round's worker as a mail does and then tells the outcome.
#include "directory/connection_test.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "directory/directory_owned.h"
#include "directory/directory_round.h"
#include "directory/person_entry.h"
#include "directory/person_lookup.h"
#include "platform/clock.h"
#include "platform/worker.h"

namespace vmrn {

namespace {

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

// The test's search, on the round's worker: the typed address alone.
class TestWork final : public DirectoryWork {
 public:
  char address[kPathSize] = {};
  TestOutcome outcome;  // step kFound or kNothingFound when searched
  bool searched = false;

  void Search(DirectoryConnection* connection, DirectoryReport* report) override;

 private:
  // The name (and department) of the entry found, if it has one.
  void TakeEntry(DirectoryConnection* connection, void* entry, DirectoryReport* report);
};

void TestWork::Search(DirectoryConnection* c, DirectoryReport* report) {
  searched = true;
  outcome.step = TestStep::kNothingFound;
  if (address[0] == '\0') {
    std::snprintf(outcome.message, sizeof outcome.message,
                  "bound; no address was given to look up");
    return;
  }
  char filter[kFilterSize];
  if (!BuildMailFilter(address, filter, sizeof filter)) return;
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
    ReportLibraryError(report, DirectoryFailure::kSearch, "search", status);
    return;
  }
  ++report->asked;
  if (entry != nullptr) TakeEntry(c, entry, report);
}

void TestWork::TakeEntry(DirectoryConnection* c, void* entry, DirectoryReport* report) {
  char lines[kExtraSize];
  lines[0] = '\0';
  if (OwnedBytes name = WalkPersonEntry(c, entry, lines, nullptr)) {
    ++report->named;
    outcome.step = TestStep::kFound;
    CopyInto(outcome.name, sizeof outcome.name, name.get(), std::strlen(name.get()));
    TakeDepartment(lines, &outcome);
  }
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

// The outcome the round's report tells.
TestOutcome OutcomeOf(const DirectoryReport& report) {
  TestOutcome outcome;
  outcome.step = StepOf(report.failure);
  std::snprintf(outcome.message, sizeof outcome.message, "%s", report.error);
  return outcome;
}

// The round, as a mail makes it, with the typed settings (wiped here).
TestOutcome RunTest(DirectorySettings* typed, const char* address) {
  DirectoryJob* job = NewDirectoryJob();
  // Owned by the job once handed over; freed with it.
  TestWork* work = job != nullptr ? new (std::nothrow) TestWork : nullptr;
  if (work == nullptr) {
    DiscardDirectoryJob(job);
    TestOutcome outcome;
    outcome.step = TestStep::kNoMemory;
    std::snprintf(outcome.message, sizeof outcome.message, "out of memory");
    return outcome;
  }
  job->settings = *typed;  // the typed settings are the round's
  WipeSecret(typed->password, sizeof typed->password);
  // The walk goes on past the name, to the department.
  job->settings.walkPastName = 1;
  std::snprintf(work->address, sizeof work->address, "%s", address);
  job->start = MonotonicMilliseconds();
  job->work.reset(work);

  DirectoryReport report;
  const RoundEnd end = RunDirectoryRound(job, false, &report);
  if (end == RoundEnd::kNoWorker) {
    TestOutcome outcome = OutcomeOf(report);
    outcome.step = TestStep::kNoMemory;
    return outcome;
  }
  if (end != RoundEnd::kInTime) return OutcomeOf(report);
  const TestOutcome outcome = report.failure == DirectoryFailure::kNone && work->searched
                                  ? work->outcome
                                  : OutcomeOf(report);
  DiscardDirectoryJob(job);
  return outcome;
}

// The test's own worker: the typed settings, the caller's callback. A raw
// new: it is the starter's and then the worker's, and Finish frees it.
class TestTask final : public WorkerTask {
 public:
  DirectorySettings settings;    // the typed ones
  char address[kPathSize] = {};  // the address to look up
  void (*done)(void* context, const TestOutcome& outcome) = nullptr;
  void* context = nullptr;

  void Run() override { done(context, RunTest(&settings, address)); }
  void Finish() override {
    WipeSecret(settings.password, sizeof settings.password);
    delete this;
  }
};

}  // namespace

bool StartConnectionTest(const TestSettings& settings,
                         void (*done)(void* context, const TestOutcome& outcome),
                         void* context) {
  TestTask* t = new (std::nothrow) TestTask;  // freed by its Finish
  if (t == nullptr) return false;
  t->settings = settings;  // the directory settings of the typed ones
  std::snprintf(t->address, sizeof t->address, "%s", settings.address);
  t->done = done;
  t->context = context;
  if (StartWorker(t)) return true;
  t->Finish();
  return false;
}

}  // namespace vmrn
