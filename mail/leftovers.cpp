#include "mail/leftovers.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/new_file_name.h"
#include "platform/path_notes.h"

namespace vmrn {

namespace {

// The folders looked through and when, oldest first; folder texts from
// std::malloc (CopyBytes), held raw: the table moves its entries as bytes
// when the oldest gives way, and frees them there and in the test hook.
constexpr int kMostFolders = 16;
struct Swept {
  char* folder;
  std::size_t length;
  uint32_t at;
};
Swept swept[kMostFolders] = {};
int sweptCount = 0;

// The paths of the leftovers told already, oldest first.
PathNotes<64> told;

// The folder's entry among those looked through, or null.
Swept* SweptEntry(const char* folder, std::size_t length) {
  for (int i = 0; i < sweptCount; ++i)
    if (swept[i].length == length && std::memcmp(swept[i].folder, folder, length) == 0)
      return &swept[i];
  return nullptr;
}

bool Due(const char* folder, std::size_t length, uint32_t now) {
  const Swept* entry = SweptEntry(folder, length);
  return entry == nullptr || now - entry->at >= kSweepIntervalMs;
}

// Notes that the folder was looked through at `now`. Without the memory
// for a note the folder stays due: looked through again with the next mail.
void MarkSwept(const char* folder, std::size_t length, uint32_t now) {
  if (Swept* entry = SweptEntry(folder, length)) {
    entry->at = now;
    return;
  }
  char* copy = CopyBytes(folder, length).release();
  if (copy == nullptr) return;
  if (sweptCount == kMostFolders) {
    std::free(swept[0].folder);
    std::memmove(swept, swept + 1, (kMostFolders - 1) * sizeof swept[0]);
    --sweptCount;
  }
  swept[sweptCount++] = {copy, length, now};
}

// The folder's first `folder` bytes and then the n bytes of `name`; null
// without memory.
OwnedBytes PathIn(const char* folder, std::size_t length, const char* name,
                  std::size_t n) {
  OwnedBytes path(static_cast<char*>(std::malloc(length + n + 1)));
  if (path == nullptr) return path;
  std::memcpy(path.get(), folder, length);
  std::memcpy(path.get() + length, name, n);
  path.get()[length + n] = '\0';
  return path;
}

// A leftover the listing found old enough to deal with.
struct Found {
  OwnedBytes path;
  NameForm form;
};

// What the listing gathers: the leftovers old enough, up to the most.
struct Gathering {
  const char* folder;
  std::size_t length;
  unsigned long long mailTime;
  Found found[kMostLeftovers];
  int count = 0;
};

bool Gather(const char* name, unsigned long long writeTime, void* context) {
  Gathering& g = *static_cast<Gathering*>(context);
  NamedMail mail;
  const NameForm form = ReadNewFileName(name, &mail);
  // Fresh (also one written after the mail): a run may be at work on it.
  if (form == NameForm::kNotOurs || writeTime > g.mailTime ||
      g.mailTime - writeTime < kLeftoverAge)
    return true;
  OwnedBytes path = PathIn(g.folder, g.length, name, std::strlen(name));
  // One told already stays as it was told.
  if (path == nullptr || told.Has(path.get())) return true;
  g.found[g.count++] = {std::move(path), form};
  return g.count < kMostLeftovers;
}

// Looking for the mail with a long name that a leftover was made for.
struct LongMailSearch {
  const NamedMail* mail;
  bool there = false;
};

bool FindLongMail(const char* name, unsigned long long, void* context) {
  LongMailSearch& search = *static_cast<LongMailSearch*>(context);
  search.there = IsLongMailOf(*search.mail, name);
  return !search.there;
}

// True when the mail that the leftover named `name` (read as `form`) was
// made for is a file in the folder.
bool MailIsThere(const char* mailPath, std::size_t folder, const char* name,
                 NameForm form) {
  NamedMail mail;
  ReadNewFileName(name, &mail);
  if (form == NameForm::kForMail) {
    OwnedBytes path = PathIn(mailPath, folder, mail.name, mail.length);
    FileStamp stamp;
    return path != nullptr && StampOfFile(path.get(), &stamp);
  }
  // The names that begin with the held start ("*" cannot be in a name).
  OwnedBytes pattern = PathIn(mail.name, mail.length, "*", 1);
  LongMailSearch search{&mail};
  return pattern != nullptr && ListFolder(mailPath, pattern.get(), FindLongMail, &search) &&
         search.there;
}

}  // namespace

void LeftoverSweep::Note(LeftoverFate fate, OwnedBytes path) {
  fates_[count_] = fate;
  paths_[count_++] = std::move(path);
}

void LeftoverSweep::Run(const char* mailPath, uint32_t nowMs) {
  const std::size_t folder = FolderLength(mailPath);
  if (!Due(mailPath, folder, nowMs)) return;
  FileStamp mail;
  if (!StampOfFile(mailPath, &mail)) return;
  MarkSwept(mailPath, folder, nowMs);
  Gathering g;
  g.folder = mailPath;
  g.length = folder;
  g.mailTime = mail.writeTime;
  // Every name of ours ends so; the system's listing can then pass over
  // the mails themselves.
  ListFolder(mailPath, "*.tmp", Gather, &g);
  for (int i = 0; i < g.count && count_ < kMostLeftovers; ++i) {
    Found& f = g.found[i];
    const char* name = f.path.get() + folder;
    if (f.form == NameForm::kEarlier) {
      told.Add(f.path.get());
      Note(LeftoverFate::kNamesNoMail, std::move(f.path));
    } else if (MailIsThere(mailPath, folder, name, f.form)) {
      if (Files.removeUnheld(f.path.get()) == FileStatus::kDone)
        Note(LeftoverFate::kRemoved, std::move(f.path));
    } else {
      told.Add(f.path.get());
      Note(LeftoverFate::kMailGone, std::move(f.path));
    }
  }
}

void TestHookForgetLookedFolders() {
  for (int i = 0; i < sweptCount; ++i) std::free(swept[i].folder);
  sweptCount = 0;
  told.Clear();
}

}  // namespace vmrn
