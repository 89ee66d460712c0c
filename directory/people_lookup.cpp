// LookupPeople: the names of many addresses in one directory round. The
// distinct addresses are packed into OR filters, the searches sent at once
// and their results collected one after the other, each entry matched back
// to the addresses by its mail values. Searches the server will not answer
// whole are split; entries that cannot be matched back send their search's
// addresses to single searches, which answer exactly as LookupPerson does.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "directory/directory_api.h"
#include "directory/directory_owned.h"
#include "directory/person_entry.h"
#include "directory/person_lookup.h"
#include "platform/owned.h"
#include "text/ascii.h"

namespace vmrn {

namespace {

// What ldap_searchA and ldap_result give for a failure.
constexpr uint32_t kNoMessage = 0xFFFFFFFFu;

// A mail value of `length` bytes against an address, ASCII case folded.
bool SameMail(const char* value, std::size_t length, const char* address) {
  for (std::size_t i = 0; i < length; ++i, ++address) {
    if (*address == '\0') return false;
    if (FoldAscii(static_cast<unsigned char>(value[i])) !=
        FoldAscii(static_cast<unsigned char>(*address)))
      return false;
  }
  return *address == '\0';
}

// Makes `answer` found with the three texts, all taken over; when one of
// them is missing (no memory for it) the others are freed and the answer
// stays not found. The answer's texts are freed with FreeAnswers.
void Fill(PersonAnswer* answer, OwnedBytes name, OwnedBytes extra,
          OwnedBytes recipient) {
  if (name == nullptr || extra == nullptr || recipient == nullptr) return;
  answer->found = true;
  answer->senderName = name.release();
  answer->senderExtra = extra.release();
  answer->recipientName = recipient.release();
}

// Makes `answer` found with the walk's texts; takes over `name`. Without a
// name, or without memory for the texts, the answer stays not found.
void Settle(PersonAnswer* answer, OwnedBytes name, const char* senderExtra,
            const char* recipientExtra) {
  if (name == nullptr) return;
  OwnedBytes recipient = CopyTextNoted(name.get());
  if (recipient != nullptr)
    recipient = RecipientForm(std::move(recipient), recipientExtra);
  OwnedBytes extra = CopyTextNoted(senderExtra);
  Fill(answer, std::move(name), std::move(extra), std::move(recipient));
}

void CopyAnswer(const PersonAnswer& from, PersonAnswer* to) {
  if (!from.found) return;
  Fill(to, CopyTextNoted(from.senderName), CopyTextNoted(from.senderExtra),
       CopyTextNoted(from.recipientName));
}

// The walk of one entry, both forms at once.
void AnswerFromEntry(const DirectoryConnection* c, void* entry,
                     PersonAnswer* answer) {
  char senderExtra[kExtraSize];
  char recipientExtra[kExtraSize];
  senderExtra[0] = recipientExtra[0] = '\0';
  Settle(answer, WalkPersonEntry(c, entry, senderExtra, recipientExtra),
         senderExtra, recipientExtra);
}

// One address alone, by LookupPerson's own search.
void AskAlone(DirectoryConnection* c, const char* address,
              PersonAnswer* answer) {
  char senderExtra[kExtraSize];
  char recipientExtra[kExtraSize];
  senderExtra[0] = recipientExtra[0] = '\0';
  Settle(answer, FindPerson(c, address, senderExtra, recipientExtra),
         senderExtra, recipientExtra);
}

// The length of an address's "(mail=...)" term, or 0 when it would not fit
// a filter of its own.
std::size_t TermLength(const char* address) {
  char term[kFilterSize];
  if (!BuildMailFilter(address, term, sizeof term)) return 0;
  return std::strlen(term);
}

class Batch {
 public:
  Batch(DirectoryConnection* c, const char* const* addresses,
        std::size_t count, PersonAnswer* answers)
      : c_(c), ld_(c->ld), addresses_(addresses), count_(count),
        answers_(answers) {}

  // Finds the equal addresses and the distinct ones to ask. False when the
  // memory for that cannot be had.
  bool Prepare();
  // One round of OR searches, with their splits and single searches.
  void Run();
  // Each distinct address by a search of its own, as LookupPerson does.
  void RunAlone();
  // The answers of the addresses equal to an earlier one.
  void CopyDuplicates();

 private:
  // Positions [begin, end) in order_.
  struct Range {
    std::size_t begin, end;
    std::size_t size() const { return end - begin; }
  };
  struct Sent {
    Range range;
    uint32_t id;
  };

  const char* AddressAt(std::size_t pos) const {
    return addresses_[order_[pos]];
  }
  PersonAnswer* AnswerAt(std::size_t pos) { return &answers_[order_[pos]]; }

  void Push(Range r) {
    queue_[(head_ + queued_) % distinct_] = r;
    ++queued_;
  }
  Range Pop() {
    Range r = queue_[head_];
    head_ = (head_ + 1) % distinct_;
    --queued_;
    return r;
  }

  bool BuildFilter(Range r, char* out) const;
  bool Send(Range r);
  bool CollectOldest();
  void Refused(Range r);
  void Take(Range r, void* result);
  bool MatchMail(void* entry, Range r, bool* hit) const;
  void AbandonAll();

  DirectoryConnection* c_;
  void* ld_;
  const char* const* addresses_;
  std::size_t count_;
  PersonAnswer* answers_;

  OwnedArray<std::size_t> first_;  // per address: the first address equal to it
  OwnedArray<std::size_t> order_;  // the distinct addresses to ask, in order
  std::size_t distinct_ = 0;
  OwnedArray<bool> settled_;       // per position of order_: its answer is final

  // Ranges waiting to be sent. They never overlap, so there are never more
  // than distinct_ of them.
  OwnedArray<Range> queue_;
  std::size_t head_ = 0, queued_ = 0;

  Sent inFlight_[kSearchesInFlight];  // oldest first
  std::size_t sent_ = 0;
};

bool Batch::Prepare() {
  first_ = AllocateArray<std::size_t>(count_);
  order_ = AllocateArray<std::size_t>(count_);
  settled_ = AllocateArray<bool>(count_);
  queue_ = AllocateArray<Range>(count_);
  if (!first_ || !order_ || !settled_ || !queue_) {
    NoteNoMemory();
    return false;
  }

  // Sorted with letter case folded, equal addresses stand together, the
  // first of them in the caller's order at the head of each run.
  std::size_t* sorted = order_.get();
  for (std::size_t i = 0; i < count_; ++i) sorted[i] = i;
  const char* const* a = addresses_;
  std::sort(sorted, sorted + count_, [a](std::size_t x, std::size_t y) {
    int c = CompareNoCase(a[x], a[y]);
    return c != 0 ? c < 0 : x < y;
  });
  for (std::size_t k = 0, head = 0; k < count_; ++k) {
    if (k > 0 && CompareNoCase(a[sorted[k - 1]], a[sorted[k]]) != 0) head = k;
    first_[sorted[k]] = sorted[head];
  }
  // The sorted list is no longer needed: its block takes the distinct
  // addresses, in the caller's order. An address too long for a filter of
  // its own is never asked, as LookupPerson does not ask it.
  for (std::size_t i = 0; i < count_; ++i)
    if (first_[i] == i && TermLength(a[i]) != 0) order_[distinct_++] = i;
  for (std::size_t p = 0; p < distinct_; ++p) settled_[p] = false;
  return true;
}

bool Batch::BuildFilter(Range r, char* out) const {
  if (r.size() == 1) return BuildMailFilter(AddressAt(r.begin), out, kFilterSize);
  std::size_t n = 2;
  std::memcpy(out, "(|", 2);
  for (std::size_t p = r.begin; p < r.end; ++p) {
    // Room for the term, the closing parenthesis and the NUL.
    if (n + 2 >= kPeopleFilterSize) return false;
    if (!BuildMailFilter(AddressAt(p), out + n, kPeopleFilterSize - n - 1))
      return false;
    n += std::strlen(out + n);
  }
  out[n++] = ')';
  out[n] = '\0';
  return true;
}

void Batch::Run() {
  // Pack the distinct addresses into searches.
  Range current{0, 0};
  std::size_t length = 2 + 1 + 1;  // "(|", ")" and the NUL
  for (std::size_t p = 0; p < distinct_; ++p) {
    std::size_t term = TermLength(AddressAt(p));
    if (current.size() > 0 && (current.size() == kPeoplePerSearch ||
                               length + term > kPeopleFilterSize)) {
      Push(current);
      current = {p, p};
      length = 2 + 1 + 1;
    }
    current.end = p + 1;
    length += term;
  }
  if (current.size() > 0) Push(current);

  for (;;) {
    // Send what may be sent, then wait for the oldest search.
    while (sent_ < kSearchesInFlight && queued_ > 0) {
      if (MillisecondsLeft(c_) <= 0) break;
      Range r = Pop();
      if (!Send(r)) Refused(r);
    }
    if (sent_ == 0) break;
    if (!CollectOldest()) break;
  }
  AbandonAll();
}

bool Batch::Send(Range r) {
  char filter[kPeopleFilterSize > kFilterSize ? kPeopleFilterSize : kFilterSize];
  if (!BuildFilter(r, filter)) return false;
  uint32_t id = Dir<kLdapSearchA>()(ld_, c_->base, kLdapScopeSubtree, filter,
                                    nullptr, 0);
  if (id == kNoMessage) return false;
  ++c_->searches;
  inFlight_[sent_++] = {r, id};
  return true;
}

// Waits for the oldest search in flight and takes its result. False when
// the round is over: the time is used up or the connection failed.
bool Batch::CollectOldest() {
  Sent s = inFlight_[0];
  std::memmove(inFlight_, inFlight_ + 1, (sent_ - 1) * sizeof inFlight_[0]);
  --sent_;

  int32_t ms = MillisecondsLeft(c_);
  if (ms <= 0) {
    if (DirBound(kLdapAbandon)) Dir<kLdapAbandon>()(ld_, s.id);
    NoteUnanswered(c_);
    return false;
  }
  LdapTimeval tv = DirectoryTimeval(ms);
  void* raw = nullptr;
  uint32_t kind = Dir<kLdapResult>()(ld_, s.id, 1, &tv, &raw);
  OwnedMessage result(raw);
  if (kind == 0 || kind == kNoMessage) {
    // No answer within the time left, or no connection any more.
    if (kind == 0 && DirBound(kLdapAbandon)) Dir<kLdapAbandon>()(ld_, s.id);
    result.reset();
    NoteUnanswered(c_);
    return false;
  }
  uint32_t status = Dir<kLdapResult2Error>()(ld_, result.get(), 0);
  if (SearchAnswered(status))
    Take(s.range, result.get());
  else
    Refused(s.range);
  return true;
}

// A search the server would not answer whole (a size or administrative
// limit, for one) is asked again in halves; a single address gets no name,
// as LookupPerson gives none for a failed search.
void Batch::Refused(Range r) {
  if (r.size() == 1) {
    settled_[r.begin] = true;
    return;
  }
  std::size_t middle = r.begin + r.size() / 2;
  Push({r.begin, middle});
  Push({middle, r.end});
}

// Marks hit[p - r.begin] for each address of `r` that one of the entry's
// mail values equals. False when none does: the entry has no mail values,
// or the server matched it by a rule of its own. The values are compared
// as raw bytes: their text form could end early at a NUL, and some
// libraries convert it to the ANSI code page.
bool Batch::MatchMail(void* entry, Range r, bool* hit) const {
  OwnedValues values(Dir<kLdapGetValuesLenA>()(ld_, entry, "mail"));
  if (values == nullptr) return false;
  bool any = false;
  for (LdapBerval** v = values.get(); *v != nullptr; ++v) {
    for (std::size_t p = r.begin; p < r.end; ++p) {
      if (SameMail((*v)->bv_val, (*v)->bv_len, AddressAt(p))) {
        hit[p - r.begin] = true;
        any = true;
      }
    }
  }
  return any;
}

void Batch::Take(Range r, void* result) {
  void* entry = Dir<kLdapFirstEntry>()(ld_, result);
  if (r.size() == 1) {
    // The search LookupPerson makes: its first entry answers.
    if (entry != nullptr) AnswerFromEntry(c_, entry, AnswerAt(r.begin));
    settled_[r.begin] = true;
    return;
  }
  bool lost = false;
  for (; entry != nullptr; entry = Dir<kLdapNextEntry>()(ld_, entry)) {
    bool hit[kPeoplePerSearch] = {};
    if (!MatchMail(entry, r, hit)) {
      // An entry that names none of the addresses may have come first for
      // any of them; those not yet answered are asked one by one.
      lost = true;
      break;
    }
    std::size_t answered = r.end;
    for (std::size_t p = r.begin; p < r.end; ++p) {
      if (!hit[p - r.begin] || settled_[p]) continue;  // the first entry wins
      if (answered == r.end) {
        AnswerFromEntry(c_, entry, AnswerAt(p));
        answered = p;
      } else {
        CopyAnswer(*AnswerAt(answered), AnswerAt(p));
      }
      settled_[p] = true;
    }
  }
  for (std::size_t p = r.begin; p < r.end; ++p) {
    if (settled_[p]) continue;
    if (lost)
      Push({p, p + 1});
    else
      settled_[p] = true;  // the directory has no entry for it
  }
}

void Batch::AbandonAll() {
  for (std::size_t i = 0; i < sent_; ++i)
    if (DirBound(kLdapAbandon)) Dir<kLdapAbandon>()(ld_, inFlight_[i].id);
  sent_ = 0;
}

void Batch::RunAlone() {
  for (std::size_t p = 0; p < distinct_; ++p)
    AskAlone(c_, AddressAt(p), AnswerAt(p));
}

void Batch::CopyDuplicates() {
  for (std::size_t i = 0; i < count_; ++i)
    if (first_[i] != i) CopyAnswer(answers_[first_[i]], &answers_[i]);
}

bool CanBatch() {
  return DirBound(kLdapSearchA) && DirBound(kLdapResult) &&
         DirBound(kLdapResult2Error) && DirBound(kLdapGetValuesLenA) &&
         DirBound(kLdapValueFreeLen);
}

}  // namespace

void LookupPeople(DirectoryConnection* connection, const char* const* addresses,
                  std::size_t count, PersonAnswer* answers) {
  for (std::size_t i = 0; i < count; ++i) answers[i] = PersonAnswer{};
  if (count == 0) return;
  Batch batch(connection, addresses, count, answers);
  if (!batch.Prepare()) {
    for (std::size_t i = 0; i < count; ++i)
      AskAlone(connection, addresses[i], &answers[i]);
    return;
  }
  if (CanBatch())
    batch.Run();
  else
    batch.RunAlone();
  batch.CopyDuplicates();
}

void FreeAnswers(PersonAnswer* answers, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::free(answers[i].senderName);
    std::free(answers[i].senderExtra);
    std::free(answers[i].recipientName);
    answers[i] = PersonAnswer{};
  }
}

}  // namespace vmrn
