#include "platform/held_files.h"

#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/path_notes.h"

namespace vmrn {

template <typename Attempt>
FileStatus HeldFileWaits::Try(Attempt attempt) {
  unsigned pause = kFirstHeldPauseMs;
  bool held = false;
  uint32_t heldSince = 0;
  FileStatus status;
  for (;;) {
    status = attempt();
    if (status != FileStatus::kHeld) break;
    if (!held) {
      heldSince = MonotonicMilliseconds();
      held = true;
    }
    const unsigned left = ended_ ? 0 : Left(heldSince);
    if (left == 0) break;
    const unsigned wait = pause < left ? pause : left;
    Files.pause(wait);
    paused_ += wait;
    pause *= 2;
  }
  if (held) {
    // spent_ never passes the bound.
    const uint32_t took = MonotonicMilliseconds() - heldSince;
    const unsigned room = kHeldFileBoundMs - spent_;
    spent_ += took < room ? static_cast<unsigned>(took) : room;
  }
  return status;
}

// What is left of the bound while an operation held since `heldSince`
// goes on: by the pauses taken (a pause that returns early cannot stretch
// it), and by the clock (slow tries count too).
unsigned HeldFileWaits::Left(uint32_t heldSince) const {
  const unsigned byPauses = paused_ < kHeldFileBoundMs ? kHeldFileBoundMs - paused_ : 0;
  const uint32_t elapsed = MonotonicMilliseconds() - heldSince;
  const unsigned room = kHeldFileBoundMs - spent_;
  const unsigned byClock = elapsed < room ? room - static_cast<unsigned>(elapsed) : 0;
  return byPauses < byClock ? byPauses : byClock;
}

FileStatus HeldFileWaits::Open(const char* path, const char* mode, std::FILE** file_r) {
  *file_r = nullptr;
  return Try([&] { return Files.openOnce(path, mode, file_r); });
}

FileStatus HeldFileWaits::MoveOver(const char* from, const char* to) {
  return Try([&] { return Files.moveOver(from, to); });
}

FileStatus HeldFileWaits::Remove(const char* path) {
  return Try([&] { return Files.remove(path); });
}

FileStatus HeldFileWaits::Retry(FileStatus (*attempt)(void* context), void* context) {
  return Try([&] { return attempt(context); });
}

namespace {

// The files left, oldest first.
PathNotes<8> left;

}  // namespace

void NoteLeftFile(const char* path) { left.Add(path); }

void RemoveLeftFiles() {
  // Gone, or beyond what trying again can help: forgotten.
  left.KeepIf([](const char* path) { return Files.remove(path) == FileStatus::kHeld; });
}

const char* LeftFile() { return left.Oldest(); }

}  // namespace vmrn
