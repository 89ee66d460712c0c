// The native build's workers: the task runs at once on the caller's
// thread, so that the portable core's tests run the same code paths in
// order. Nothing here can be left behind. As a thread on Windows takes
// memory for its start, each run takes a block first, so that a test that
// fails allocations sees the callers' way with a worker that cannot be had.
#include "platform/worker.h"

#include <cstdlib>

#include "platform/owned.h"

namespace vmrn {

struct WorkerPlatform {
  // The worker's side, at once: runs the task and lets go of it (first:
  // the caller takes it back).
  static void Work(WorkerTask* task) {
    task->holds_.Share(2);
    task->Run();
    static_cast<void>(task->holds_.LetGo());
  }
  static bool LetGo(WorkerTask* task) { return task->holds_.LetGo(); }
};

WorkerRun::WorkerRun(WorkerTask* task) : task_(task) {
  OwnedBytes start(static_cast<char*>(std::malloc(1)));
  if (start == nullptr) {
    NoteNoMemory();
    return;
  }
  started_ = true;
  held_ = true;
  WorkerPlatform::Work(task);
}

WorkerRun::~WorkerRun() {
  if (held_) LetGo();
}

bool WorkerRun::Wait(uint32_t) { return true; }

bool WorkerRun::LetGo() {
  held_ = false;
  return WorkerPlatform::LetGo(task_);
}

}  // namespace vmrn
