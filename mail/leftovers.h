// Our own files left beside the mails by a run that was stopped before it
// could remove them: the new file of a host killed while it wrote a mail's
// result, or a scratch file that a crash of the system or a power cut kept
// from its removal. When a mail is handled, its folder is looked through,
// at most once in kSweepIntervalMs, for files named as our new files are
// (platform/new_file_name.h), and such a file is removed only when
//   - its last write is kLeftoverAge or more before the mail's: both times
//     are the folder's own file system's, since a file server's clock may
//     differ from this machine's; a run still at work writes its file now,
//   - the mail it was made for is there: a leftover whose mail is gone may
//     be that mail's only copy (a power cut inside the replace, on FAT),
//     so it is kept, and told for the log,
//   - it can be opened for deletion sharing nothing: a file that another
//     program (a virus scanner, another client's run) holds stays.
// A file of the earlier naming, which names no mail, stays and is told for
// the log. A kept file is told once in the life of the process (of the
// last 64 told), a removed one as it goes. Nothing else in the folder is
// touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/owned.h"

namespace vmrn {

// How much older than the mail a leftover's last write must be, in the
// file system's 100 ns units: ten minutes.
constexpr unsigned long long kLeftoverAge = 10ull * 60 * 10000000;
// A folder is looked through at most once in this many milliseconds.
constexpr uint32_t kSweepIntervalMs = 60u * 60 * 1000;
// The most leftovers one look deals with; the rest wait for the next.
constexpr int kMostLeftovers = 64;

// What became of a leftover the look found.
enum class LeftoverFate {
  kRemoved,      // removed: its mail is there
  kMailGone,     // kept: the mail it was made for is not there
  kNamesNoMail,  // kept: of the earlier naming, which names no mail
};

// What one look through a mail's folder removed or keeps and tells, for
// the log. Owns the paths it holds.
class LeftoverSweep {
 public:
  // Looks through the folder of the mail at `mailPath` when that folder is
  // due at `nowMs` (MonotonicMilliseconds: a folder is due when it was not
  // looked through in the kSweepIntervalMs before). A mail that is not
  // there gives no time to go by: the folder is not looked through, and
  // stays due.
  void Run(const char* mailPath, uint32_t nowMs);

  // The leftovers removed or told, in the order dealt with.
  int count() const { return count_; }
  LeftoverFate fate(int i) const { return fates_[i]; }
  // The leftover's path: the mail's folder as the mail's path gives it,
  // and the leftover's name.
  const char* path(int i) const { return paths_[i].get(); }

 private:
  void Note(LeftoverFate fate, OwnedBytes path);

  OwnedBytes paths_[kMostLeftovers];
  LeftoverFate fates_[kMostLeftovers] = {};
  int count_ = 0;
};

// Test hook: forgets every folder looked through and every leftover told,
// so that the next mail looks again. Nothing in the plug-in calls it; the
// tests that handle a mail in one folder many times in one process (every
// allocation failing in turn) need each run to start as the first.
void TestHookForgetLookedFolders();

}  // namespace vmrn
