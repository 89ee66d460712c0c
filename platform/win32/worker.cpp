// Worker threads (CreateThread) that hold the module they run in, so that
// a DLL released by its host stays mapped until its last worker ends, and
// end with FreeLibraryAndExitThread, the one way to release the module
// whose code is running.
#include "platform/worker.h"

#include <windows.h>

#include <new>

#include "platform/owned.h"
#include "platform/shared_holds.h"

namespace vmrn {

namespace {

// Shared by the caller and the worker. Two holds each: the task is the
// caller's again when the worker let go of it first (run has ended), and
// the worker's to finish when the caller left first; the record (its event)
// is freed by whichever lets go of it last.
struct Shared {
  explicit Shared(bool nobodyWaits)
      : taskHolds(nobodyWaits ? 1 : 2), recordHolds(nobodyWaits ? 1 : 2),
        detached(nobodyWaits) {}
  WorkerTask* task = nullptr;
  HANDLE done = nullptr;     // set by the worker when run has ended; may be null
  HMODULE module = nullptr;  // the worker's reference to this module
  SharedHolds taskHolds;
  SharedHolds recordHolds;
  const bool detached;  // StartWorker: nobody waits
};

void Release(Shared* shared) {
  if (!shared->recordHolds.LetGo()) return;
  if (shared->done != nullptr) CloseHandle(shared->done);
  delete shared;
}

DWORD WINAPI WorkerMain(LPVOID parameter) {
  Shared* shared = static_cast<Shared*>(parameter);
  HMODULE module = shared->module;
  WorkerTask* task = shared->task;
  task->run(task);
  const bool last = shared->taskHolds.LetGo();
  if (!shared->detached) SetEvent(shared->done);
  // Nobody waits, or the caller left before run ended: the worker finishes it.
  if (last) task->finish(task);
  Release(shared);
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

// A record and a thread with a reference to this module. Null when either
// cannot be had (then nothing was started; a record without memory is
// noted).
Shared* Start(WorkerTask* task, bool detached) {
  Shared* shared = new (std::nothrow) Shared(detached);
  if (shared == nullptr) {
    NoteNoMemory();
    return nullptr;
  }
  shared->task = task;
  if (!detached) {
    shared->done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (shared->done == nullptr) {
      delete shared;
      return nullptr;
    }
  }
  // The reference is taken here, before the thread exists, so that the
  // module cannot go between the start and the worker's first step.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&WorkerMain),
                          &shared->module)) {
    if (shared->done != nullptr) CloseHandle(shared->done);
    delete shared;
    return nullptr;
  }
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, shared, 0, nullptr);
  if (thread == nullptr) {
    FreeLibrary(shared->module);
    if (shared->done != nullptr) CloseHandle(shared->done);
    delete shared;
    return nullptr;
  }
  CloseHandle(thread);
  return shared;
}

}  // namespace

WorkerEnd RunOnWorker(WorkerTask* task, uint32_t ms) {
  Shared* shared = Start(task, false);
  if (shared == nullptr) return WorkerEnd::kNotStarted;
  if (WaitForSingleObject(shared->done, ms) != WAIT_OBJECT_0 &&
      task->leaving != nullptr)
    task->leaving(task);
  const bool last = shared->taskHolds.LetGo();
  Release(shared);
  return last ? WorkerEnd::kDone : WorkerEnd::kLeft;
}

bool StartWorker(WorkerTask* task) { return Start(task, true) != nullptr; }

}  // namespace vmrn
