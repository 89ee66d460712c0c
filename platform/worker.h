// Work that may block longer than its caller can wait (a library call
// that cannot be bounded) runs on a worker that the caller can leave.
// The caller and the worker share the task: whichever lets go of it last
// frees it, so neither waits for the other (platform/shared_holds.h).
#pragma once

#include <cstdint>

namespace vmrn {

struct WorkerTask {
  void (*run)(WorkerTask* task);     // the work, on the worker
  void (*finish)(WorkerTask* task);  // frees the task
  // May be null. Called by RunOnWorker on the caller's thread when its
  // wait has ended before run, while the task is still the caller's: the
  // last moment to look at it (run may still be going on).
  void (*leaving)(WorkerTask* task);
};

enum class WorkerEnd {
  kDone,        // run ended within the wait: the caller has the task back
  kLeft,        // the wait ended first: the worker calls finish when run ends
  kNotStarted,  // no worker could be had: nothing ran, the caller has the task
};

// Runs task->run(task) on a worker and waits for it at most `ms`
// milliseconds. With kDone and kNotStarted the caller owns the task again
// (and calls finish itself when done with it); with kLeft it must not
// touch it any more. A worker whose record cannot be had for memory is
// kNotStarted, noted (NoteNoMemory).
// On Windows the worker is a thread of its own (not one of a threading
// runtime, so that the DLL loads on Windows XP) that holds a reference to
// the module the code is in until it ends, so that the module can be
// released while the worker is still stuck in a call. The native build of
// the portable core runs the task at once on the caller's thread
// (always kDone), for its tests.
WorkerEnd RunOnWorker(WorkerTask* task, uint32_t ms);

// Starts task->run(task) on a worker and returns at once; the worker calls
// task->finish(task) when run ends. False (and nothing called) when no
// worker could be had. The native build runs it at once, then returns.
bool StartWorker(WorkerTask* task);

}  // namespace vmrn
