#include "address/directory_names.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "address/domain_alias.h"
#include "directory/directory_api.h"
#include "directory/directory_round.h"
#include "platform/clock.h"
#include "platform/owned.h"

namespace vmrn {

namespace {

// The most forms of one address that are asked: the address and its
// shortened domains. One with more is looked up alone past them.
constexpr std::size_t kMostForms = 32;

void FreeForms(char** forms, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) std::free(forms[i]);
}

// The forms of an address as the lookup tries them (AddressForms), at most
// kMostForms, each a copy of its own. They are freed with the list unless
// Release hands them over first.
class FormList {
 public:
  FormList(const AddressSettings& settings, const char* address) {
    AddressForms walk(address, settings.aliases, settings.namesFromAddress, kMostForms);
    do {
      if ((forms_[count_] = CopyTextNoted(walk.form()).release()) == nullptr) break;
      ++count_;
    } while (walk.Next());
  }
  ~FormList() { FreeForms(forms_, count_); }
  FormList(const FormList&) = delete;
  FormList& operator=(const FormList&) = delete;

  char* const* data() const { return forms_; }
  char* operator[](std::size_t i) const { return forms_[i]; }
  std::size_t size() const { return count_; }
  // The forms are the caller's now (std::free each); the list is empty.
  void Release() { count_ = 0; }

 private:
  char* forms_[kMostForms];
  std::size_t count_ = 0;
};

// The forms of every wanted address, made on the caller's thread (they
// need the domain aliases and EXP from the settings), and what the worker
// finds for them.
struct NamesWork final : DirectoryWork {
  ~NamesWork() override {
    FreeForms(forms.data(), forms.size());
    table.Free();
  }
  void Search(DirectoryConnection* connection, DirectoryReport* report) override;

  GrowingBuffer<char*> forms{16};  // every form of every address, in order
  OwnedArray<std::size_t> groupEnd;  // per address: the end of its forms
  std::size_t groups = 0;
  bool shortenDomains = false;  // EXP: the later forms asked in a round of their own
  DirectoryNames::Table table;      // filled on the worker
};

void FreeWork(NamesWork* w) { delete w; }

// Asks the directory for the forms not asked yet (copied), all in one
// round, and keeps the answers in the table.
void AskRound(DirectoryConnection* c, DirectoryNames::Table* t,
              char** forms, std::size_t count, DirectoryReport* report) {
  OwnedArray<char*> fresh = AllocateArray<char*>(count + 1);
  if (fresh == nullptr) {
    NoteNoMemory();
    return;
  }
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i) {
    bool again = t->Find(forms[i]) >= 0;
    for (std::size_t k = 0; !again && k < n; ++k)
      again = std::strcmp(fresh[k], forms[i]) == 0;
    if (!again) fresh[n++] = forms[i];
  }
  if (n == 0) return;
  if (!t->asked.Reserve(n) || !t->answers.Reserve(n)) {
    NoteNoMemory();
    return;
  }
  // Each form asked gets a copy of its own in the table (the room for it
  // is there: the adds cannot fail).
  const std::size_t base = t->asked.size();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char* copy = CopyTextNoted(fresh[i]).release();
    if (copy == nullptr) continue;
    fresh[kept] = copy;
    static_cast<void>(t->asked.Add({copy, base + kept}));
    static_cast<void>(t->answers.Add(PersonAnswer{}));
    ++kept;
  }
  LookupPeople(c, fresh.get(), kept, t->answers.data() + base);
  report->asked += static_cast<int>(kept);
  for (std::size_t i = 0; i < kept; ++i)
    if (t->answers[base + i].found) ++report->named;
}

// On the worker: the first form of every address; then, with EXP, for the
// ones still unnamed, every later form of each.
void NamesWork::Search(DirectoryConnection* c, DirectoryReport* report) {
  OwnedArray<char*> round = AllocateArray<char*>(forms.size() + 1);
  if (round == nullptr) {
    NoteNoMemory();
    return;
  }
  std::size_t n = 0;
  for (std::size_t g = 0, begin = 0; g < groups; begin = groupEnd[g++])
    if (groupEnd[g] > begin) round[n++] = forms[begin];
  AskRound(c, &table, round.get(), n, report);
  if (shortenDomains) {
    n = 0;
    for (std::size_t g = 0, begin = 0; g < groups; begin = groupEnd[g++]) {
      if (groupEnd[g] <= begin) continue;
      int at = table.Find(forms[begin]);
      if (at >= 0 && table.answers[table.asked[at].at].found) continue;
      for (std::size_t k = begin + 1; k < groupEnd[g]; ++k) round[n++] = forms[k];
    }
    if (n > 0) AskRound(c, &table, round.get(), n, report);
  }
}

// The forms of every address, grouped. Null without memory (noted); the
// caller owns the work until the round's job takes it (job->work); a
// worker left behind then frees it with the job after the caller has gone
// on, so no owner on the caller's side can hold it.
NamesWork* MakeWork(const AddressSettings& settings, char* const* wanted,
                    std::size_t count) {
  NamesWork* w = new (std::nothrow) NamesWork;
  if (w != nullptr) w->groupEnd = AllocateArray<std::size_t>(count + 1);
  if (w == nullptr || w->groupEnd == nullptr) {
    NoteNoMemory();
    FreeWork(w);
    return nullptr;
  }
  w->shortenDomains = settings.namesFromAddress;
  for (std::size_t i = 0; i < count; ++i) {
    FormList forms(settings, wanted[i]);
    // All of them or none: the work takes them over only whole.
    if (w->forms.Append(forms.data(), forms.size()))
      forms.Release();
    else
      NoteNoMemory();
    w->groupEnd[w->groups++] = w->forms.size();
  }
  return w;
}

}  // namespace

int DirectoryNames::Table::Find(const char* form) const {
  for (std::size_t i = 0; i < asked.size(); ++i)
    if (std::strcmp(asked[i].form, form) == 0) return static_cast<int>(i);
  return -1;
}

void DirectoryNames::Table::Free() {
  for (std::size_t i = 0; i < asked.size(); ++i) std::free(asked[i].form);
  asked.Clear();
  FreeAnswers(answers.data(), answers.size());
  answers.Clear();
}

void DirectoryNames::Table::Swap(Table& other) {
  asked.Swap(other.asked);
  answers.Swap(other.answers);
}

DirectoryNames::~DirectoryNames() {
  for (std::size_t i = 0; i < wanted_.size(); ++i) std::free(wanted_[i]);
  table_.Free();
  DiscardDirectoryJob(job_);
}

void DirectoryNames::Want(const char* address) {
  for (std::size_t i = 0; i < wanted_.size(); ++i)
    if (std::strcmp(wanted_[i], address) == 0) return;
  if (!wanted_.Reserve(1)) return;
  if (char* copy = CopyTextNoted(address).release()) static_cast<void>(wanted_.Add(copy));
}

// The mail's one round, on a worker. What it found comes back only when it
// ends in time; otherwise the mail goes on without the directory.
void DirectoryNames::Round() {
  if (rounded_) return;
  rounded_ = true;
  if (!settings_.useDirectory || !DirectoryClientBound()) return;
  DirectoryReport own;
  DirectoryReport* report = report_ != nullptr ? report_ : &own;
  *report = DirectoryReport{};
  report->used = 1;
  std::snprintf(report->server, sizeof report->server, "%s", directory_.host);
  DirectoryJob* job = NewDirectoryJob();
  if (job == nullptr) {
    NoteNoMemory();
    return;
  }
  job->start = MonotonicMilliseconds();
  job->settings = directory_;
  if (!OpenStoredPassword(&job->settings, report->error, sizeof report->error)) {
    report->failure = DirectoryFailure::kSettings;
    DiscardDirectoryJob(job);
    return;
  }
  NamesWork* work = MakeWork(settings_, wanted_.data(), wanted_.size());
  if (work == nullptr) {
    DiscardDirectoryJob(job);
    return;
  }
  job->work.reset(work);
  if (RunDirectoryRound(job, true, report) != RoundEnd::kInTime) return;
  table_.Swap(work->table);  // the round's table is the mail's now
  job_ = job;
}

DirectoryConnection* DirectoryNames::connection() {
  Round();
  return job_ != nullptr ? job_->connection : nullptr;
}

void DirectoryNames::Ask() {
  if (wanted_.empty()) return;
  Round();
}

DirectoryAnswer DirectoryNames::Answer(const char* address, bool forSender) const {
  DirectoryAnswer answer;
  FormList forms(settings_, address);
  const std::size_t n = forms.size();
  if (n == 0) return answer;
  for (std::size_t k = 0; k < n; ++k) {
    const int at = table_.Find(forms[k]);
    if (at < 0) return answer;
    const PersonAnswer& a = table_.answers[table_.asked[at].at];
    if (!a.found) continue;
    const char* text = forSender ? a.senderName : a.recipientName;
    if (text != nullptr) answer.name = CopyTextNoted(text);
    // Without the name the round's answer is not had: asked alone.
    if (answer.name == nullptr) return answer;
    if (forSender && a.senderExtra != nullptr) {
      std::size_t length = std::strlen(a.senderExtra);
      if (length >= kExtraSize) length = kExtraSize - 1;
      std::memcpy(answer.extra, a.senderExtra, length);
      answer.extra[length] = '\0';
    }
    answer.end = LookupEnd::kNamed;
    return answer;
  }
  // None of more forms than were asked named it: the rest are tried alone.
  if (n < kMostForms) answer.end = LookupEnd::kNotFound;
  return answer;
}

DirectoryAnswer DirectoryNames::LookUpAlone(const char* address, bool forSender) {
  DirectoryAnswer answer;
  DirectoryConnection* c = connection();
  if (c == nullptr) return answer;
  AddressForms forms(address, settings_.aliases, settings_.namesFromAddress, kEveryForm);
  bool serverError = false;
  do {
    LookupEnd end = LookupEnd::kNotFound;
    answer.name.reset(LookupPerson(c, forSender ? 1 : 0, forms.form(), answer.extra, &end));
    serverError = serverError || end == LookupEnd::kServerError;
  } while (answer.name == nullptr && forms.Next());
  if (answer.name != nullptr) {
    answer.end = LookupEnd::kNamed;
  } else {
    answer.end = serverError ? LookupEnd::kServerError : LookupEnd::kNotFound;
    answer.extra[0] = '\0';
  }
  return answer;
}

}  // namespace vmrn
