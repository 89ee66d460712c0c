// Files that another program holds for a moment. On Windows a virus
// scanner or the search indexer opens every new file right after it is
// written, and a backup or sync tool opens the mail itself; while one
// holds the mail or our copy, opening the mail, writing its status line in
// place, moving the copy over the mail or removing the copy fails (access
// denied, a sharing or lock violation). Those operations are tried again
// with a short back-off (10, 20, 40 ... ms) within one bound per mail; any
// other failure is final at once. The bound keeps the host's thread from
// waiting long: a mail waits at most kHeldFileBoundMs for held files in
// all, whichever of its operations the waits fall on.
//
// A temporary file that still cannot be removed is noted and tried again,
// once, when the next mail is handled. Everything here runs on the host's
// thread, one mail at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/files.h"

namespace vmrn {

// The most a mail waits for held files, in all.
constexpr unsigned kHeldFileBoundMs = 1000;
// The first pause; each further one is twice the one before.
constexpr unsigned kFirstHeldPauseMs = 10;

// The waits of one mail: every operation tried through it shares the
// bound, by the pauses taken and by the clock (the time from an
// operation's first held try to its end; the work between operations does
// not count).
class HeldFileWaits {
 public:
  // Opens the file (the openOnce service), trying again while the system
  // says it is held and the bound is not spent. *file_r: the stream with
  // kDone (the caller closes it), else null.
  FileStatus Open(const char* path, const char* mode, std::FILE** file_r);
  // Moves `from` over `to` (the moveOver service), the same way.
  FileStatus MoveOver(const char* from, const char* to);
  // Removes the file (the remove service), the same way.
  FileStatus Remove(const char* path);
  // Runs attempt(context) the same way: again while it answers kHeld and
  // the bound is not spent. Returns its last answer.
  FileStatus Retry(FileStatus (*attempt)(void* context), void* context);

  // From now on each operation is tried once, with no pause: for a mail
  // that is not to be waited for at all (a read-only one).
  void EndWaiting() { ended_ = true; }

  // The milliseconds paused so far.
  unsigned paused() const { return paused_; }

 private:
  template <typename Attempt>
  FileStatus Try(Attempt attempt);
  unsigned Left(uint32_t heldSince) const;

  unsigned paused_ = 0;
  unsigned spent_ = 0;  // ms of earlier operations, from their first held try
  bool ended_ = false;
};

// Notes a temporary file that could not be removed (a copy of the name is
// kept), to be tried again with the next mail. The oldest note gives way
// when there are too many.
void NoteLeftFile(const char* path);

// Tries once, without waiting, to remove every file noted; a file that is
// still held stays noted.
void RemoveLeftFiles();

// The first file still noted, or null; valid until the next call of
// NoteLeftFile or RemoveLeftFiles.
const char* LeftFile();

}  // namespace vmrn
