// Worker threads (CreateThread) that hold the module they run in, so that
// a DLL released by its host stays mapped until its last worker ends, and
// end with FreeLibraryAndExitThread, the one way to release the module
// whose code is running.
#include "platform/worker.h"

#include <windows.h>

#include <cstdlib>

namespace vmrn {

namespace {

enum : LONG { kRunning = 0, kCallerLeft = 1, kWorkerDone = 2 };

// Shared by the caller and the worker; freed by the one that lets go last.
struct Shared {
  WorkerTask* task;
  HANDLE done;       // set by the worker when run has ended; may be null
  HMODULE module;    // the worker's reference to this module
  LONG owner;        // who has the task: kRunning, kCallerLeft, kWorkerDone
  LONG references;   // 2 while both sides hold the record
  bool detached;     // StartWorker: nobody waits
};

void Release(Shared* shared) {
  if (InterlockedDecrement(&shared->references) != 0) return;
  if (shared->done != nullptr) CloseHandle(shared->done);
  std::free(shared);
}

DWORD WINAPI WorkerMain(LPVOID parameter) {
  Shared* shared = static_cast<Shared*>(parameter);
  HMODULE module = shared->module;
  WorkerTask* task = shared->task;
  task->run(task);
  if (shared->detached) {
    task->finish(task);
    Release(shared);
  } else {
    LONG before = InterlockedExchange(&shared->owner, kWorkerDone);
    SetEvent(shared->done);
    // The caller left before run ended: the task is the worker's to free.
    if (before == kCallerLeft) task->finish(task);
    Release(shared);
  }
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

// A record and a thread with a reference to this module. Null when either
// cannot be had (then nothing was started).
Shared* Start(WorkerTask* task, bool detached) {
  Shared* shared = static_cast<Shared*>(std::calloc(1, sizeof(Shared)));
  if (shared == nullptr) return nullptr;
  shared->task = task;
  shared->owner = kRunning;
  shared->references = detached ? 1 : 2;
  shared->detached = detached;
  if (!detached) {
    shared->done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (shared->done == nullptr) {
      std::free(shared);
      return nullptr;
    }
  }
  // The reference is taken here, before the thread exists, so that the
  // module cannot go between the start and the worker's first step.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&WorkerMain),
                          &shared->module)) {
    if (shared->done != nullptr) CloseHandle(shared->done);
    std::free(shared);
    return nullptr;
  }
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, shared, 0, nullptr);
  if (thread == nullptr) {
    FreeLibrary(shared->module);
    if (shared->done != nullptr) CloseHandle(shared->done);
    std::free(shared);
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
  LONG before = InterlockedExchange(&shared->owner, kCallerLeft);
  Release(shared);
  return before == kWorkerDone ? WorkerEnd::kDone : WorkerEnd::kLeft;
}

bool StartWorker(WorkerTask* task) { return Start(task, true) != nullptr; }

}  // namespace vmrn
