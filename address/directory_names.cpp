#include "address/directory_names.h"

#include <cstdlib>
#include <cstring>

#include "address/domain_alias.h"
#include "directory/directory_api.h"
#include "plugin/settings.h"

namespace vmrn {

namespace {

// The most forms of one address that are asked: the address and its
// shortened domains. One with more is looked up alone past them.
constexpr std::size_t kMostForms = 32;

char* Copy(const char* text) {
  std::size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// The forms of an address in the order the lookup tries them: the address
// with the domain alias applied; with EXP and no alias, then the domain
// with its first label dropped, again and again, while what is left still
// holds "nerolan". Returns how many went into forms[] (each malloc'ed).
std::size_t FormsOf(const char* address, char** forms) {
  char lookup[kAddressSize];
  std::size_t n = std::strlen(address);
  if (n >= sizeof lookup) n = sizeof lookup - 1;
  std::memcpy(lookup, address, n);
  lookup[n] = '\0';
  bool aliased = ApplyDomainAlias(lookup) == 1;
  std::size_t count = 0;
  if ((forms[count] = Copy(lookup)) == nullptr) return 0;
  ++count;
  while (PluginSettings.exp != 0 && !aliased && count < kMostForms &&
         DropFirstDomainLabel(lookup)) {
    if ((forms[count] = Copy(lookup)) == nullptr) break;
    ++count;
  }
  return count;
}

void FreeForms(char** forms, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) std::free(forms[i]);
}

template <typename T>
bool Grow(T*& items, std::size_t count, std::size_t& capacity, std::size_t more) {
  if (count + more <= capacity) return true;
  std::size_t grown = capacity < 16 ? 16 : capacity;
  while (grown < count + more) grown *= 2;
  T* p = static_cast<T*>(std::realloc(items, grown * sizeof(T)));
  if (p == nullptr) return false;
  items = p;
  capacity = grown;
  return true;
}

}  // namespace

DirectoryNames::~DirectoryNames() {
  for (std::size_t i = 0; i < wantedCount_; ++i) std::free(wanted_[i]);
  std::free(wanted_);
  for (std::size_t i = 0; i < askedCount_; ++i) std::free(asked_[i].form);
  std::free(asked_);
  if (answers_ != nullptr) FreeAnswers(answers_, askedCount_);
  std::free(answers_);
  if (connection_ != nullptr) CloseDirectory(connection_);
}

void DirectoryNames::Want(const char* address) {
  for (std::size_t i = 0; i < wantedCount_; ++i)
    if (std::strcmp(wanted_[i], address) == 0) return;
  if (!Grow(wanted_, wantedCount_, wantedCapacity_, 1)) return;
  if (char* copy = Copy(address)) wanted_[wantedCount_++] = copy;
}

void* DirectoryNames::connection() {
  if (!triedConnection_) {
    triedConnection_ = true;
    if (PluginSettings.ldap != 0 && DirectoryApi.module != nullptr)
      connection_ = OpenDirectory();
  }
  return connection_;
}

int DirectoryNames::Find(const char* form) const {
  for (std::size_t i = 0; i < askedCount_; ++i)
    if (std::strcmp(asked_[i].form, form) == 0) return static_cast<int>(i);
  return -1;
}

// Asks the directory for the forms not asked yet (taken over), all in one
// round, and keeps the answers.
void DirectoryNames::Round(char** forms, std::size_t count) {
  std::size_t fresh = 0;
  for (std::size_t i = 0; i < count; ++i) {
    bool again = Find(forms[i]) >= 0;
    for (std::size_t k = 0; !again && k < fresh; ++k)
      again = std::strcmp(forms[k], forms[i]) == 0;
    if (again) {
      std::free(forms[i]);
    } else {
      forms[fresh++] = forms[i];
    }
  }
  if (fresh == 0) return;
  if (!Grow(asked_, askedCount_, askedCapacity_, fresh)) {
    FreeForms(forms, fresh);
    return;
  }
  PersonAnswer* answers = static_cast<PersonAnswer*>(
      std::realloc(answers_, (askedCount_ + fresh) * sizeof(PersonAnswer)));
  if (answers == nullptr) {
    FreeForms(forms, fresh);
    return;
  }
  answers_ = answers;
  for (std::size_t i = 0; i < fresh; ++i) answers_[askedCount_ + i] = PersonAnswer{};
  LookupPeople(connection(), forms, fresh, answers_ + askedCount_);
  for (std::size_t i = 0; i < fresh; ++i) asked_[askedCount_ + i] = {forms[i], askedCount_ + i};
  askedCount_ += fresh;
}

void DirectoryNames::Ask() {
  if (wantedCount_ == 0 || connection() == nullptr) return;
  // The first form of every address; then, for the ones still unnamed,
  // every later form of each.
  char** first = static_cast<char**>(std::malloc(wantedCount_ * sizeof(char*)));
  if (first == nullptr) return;
  std::size_t firstCount = 0;
  char* forms[kMostForms];
  for (std::size_t i = 0; i < wantedCount_; ++i) {
    std::size_t n = FormsOf(wanted_[i], forms);
    if (n == 0) continue;
    first[firstCount++] = forms[0];
    FreeForms(forms + 1, n - 1);
  }
  Round(first, firstCount);
  std::free(first);
  if (PluginSettings.exp == 0) return;

  char** later = nullptr;
  std::size_t laterCount = 0, laterCapacity = 0;
  for (std::size_t i = 0; i < wantedCount_; ++i) {
    std::size_t n = FormsOf(wanted_[i], forms);
    if (n == 0) continue;
    int at = Find(forms[0]);
    bool named = at >= 0 && answers_[at].found;
    for (std::size_t k = 1; k < n; ++k) {
      if (!named && Grow(later, laterCount, laterCapacity, 1)) {
        later[laterCount++] = forms[k];
      } else {
        std::free(forms[k]);
      }
    }
    std::free(forms[0]);
  }
  if (laterCount > 0) Round(later, laterCount);
  std::free(later);
}

int DirectoryNames::Answer(const char* address, int isFrom, char** name,
                           char* extra) const {
  *name = nullptr;
  char* forms[kMostForms];
  std::size_t n = FormsOf(address, forms);
  int result = n == 0 ? -1 : 0;
  for (std::size_t k = 0; k < n; ++k) {
    int at = Find(forms[k]);
    if (at < 0) {
      result = -1;
      break;
    }
    const PersonAnswer& a = answers_[asked_[at].at];
    if (!a.found) continue;
    const char* text = isFrom ? a.senderName : a.recipientName;
    *name = text != nullptr ? Copy(text) : nullptr;
    if (isFrom) {
      const char* lines = a.senderExtra != nullptr ? a.senderExtra : "";
      std::size_t length = std::strlen(lines);
      if (length >= kExtraSize) length = kExtraSize - 1;
      std::memcpy(extra, lines, length);
      extra[length] = '\0';
    } else {
      extra[0] = '\0';
    }
    result = *name != nullptr ? 1 : -1;
    break;
  }
  // None of more forms than were asked named it: the rest are tried alone.
  if (result == 0 && n == kMostForms) result = -1;
  FreeForms(forms, n);
  return result;
}

}  // namespace vmrn
