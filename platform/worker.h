// Work that may block longer than its caller can wait (a library call
// that cannot be bounded) runs on a worker that the caller can leave. The
// task is the one record the caller and the worker share (the shape of
// curl's threaded resolver): each side lets go of it once, and the side
// that lets go last has it: the caller takes it back with what Run left in
// it, or the worker finishes it. Neither waits for the other.
#pragma once

#include <cstdint>

#include "platform/shared_holds.h"

namespace vmrn {

struct WorkerPlatform;  // each platform's worker.cpp

class WorkerTask {
 public:
  // The work, on the worker. It must not take the caller's stack: the
  // caller may have gone when it runs.
  virtual void Run() = 0;
  // Ends a task whose caller let go before Run ended (or that nobody
  // waits for, StartWorker): called once, on the worker, after Run. Frees
  // the task.
  virtual void Finish() = 0;

 protected:
  WorkerTask() = default;
  ~WorkerTask() = default;

 private:
  friend struct WorkerPlatform;
  SharedHolds holds_{0};     // the caller's and the worker's, during a run
  [[maybe_unused]] void* signal_ = nullptr;  // the worker's own handle of the run's signal
};

// The caller's side of one run of a task on a worker. The task may run
// again once the caller has it back.
class WorkerRun {
 public:
  // Starts task->Run() on a worker. Without one (started() false) nothing
  // runs, the task stays the caller's, and the failed start is noted
  // (NoteNoMemory): on Windows a thread or its signal that could not be
  // made; natively, where a run takes a block as a thread's start does, one
  // without it.
  explicit WorkerRun(WorkerTask* task);
  ~WorkerRun();  // lets go of the task if the caller has not
  WorkerRun(const WorkerRun&) = delete;
  WorkerRun& operator=(const WorkerRun&) = delete;

  bool started() const { return started_; }

  // Waits at most `ms` milliseconds for Run to end; true when it did. The
  // task is still held by both sides: the caller may read what is safe to
  // read while Run goes on (an atomic), then lets go.
  bool Wait(uint32_t ms);

  // Lets go of the task, once. True: Run has ended and the task is the
  // caller's again. False: the worker has it and finishes it when Run ends;
  // the caller must not touch it any more.
  bool LetGo();

 private:
  WorkerTask* task_;
  [[maybe_unused]] void* signal_ = nullptr;  // the caller's handle of the run's signal
  bool started_ = false;
  bool held_ = false;
};

// On Windows the worker is a thread of its own (not one of a threading
// runtime, so that the DLL loads on Windows XP) that holds a reference to
// the module the code is in until it ends, so that the module can be
// released while the worker is still stuck in a call. The native build of
// the portable core runs the task at once on the caller's thread (Wait is
// always true), for its tests.

// Starts task->Run() on a worker that nobody waits for: task->Finish()
// ends it after Run. False (nothing called) when no worker could be had.
inline bool StartWorker(WorkerTask* task) {
  WorkerRun run(task);
  if (!run.started()) return false;
  // Run ended before the caller let go: the caller is the one to finish it.
  if (run.LetGo()) task->Finish();
  return true;
}

}  // namespace vmrn
