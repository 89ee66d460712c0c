// Worker threads (CreateThread) that hold the module they run in, so that
// a DLL released by its host stays mapped until its last worker ends, and
// end with FreeLibraryAndExitThread, the one way to release the module
// whose code is running. A run's signal is one event with a handle for
// each side, so that each closes its own whenever it is done with it: the
// worker sets it after it let go of the task, when the caller may already
// have gone.
#include "platform/worker.h"

#include <windows.h>

#include "platform/owned.h"

namespace vmrn {

struct WorkerPlatform {
  // The worker's side: runs the task, lets go of it, tells the caller,
  // and finishes it when the caller let go first.
  static void Work(WorkerTask* task) {
    HANDLE signal = task->signal_;  // read while the task is still held
    task->Run();
    const bool last = task->holds_.LetGo();
    SetEvent(signal);
    CloseHandle(signal);
    if (last) task->Finish();
  }
  // Before the thread starts, while the task is the caller's alone.
  static void Share(WorkerTask* task, HANDLE workerSignal) {
    task->holds_.Share(2);
    task->signal_ = workerSignal;
  }
  // The caller's side letting go.
  static bool LetGo(WorkerTask* task) { return task->holds_.LetGo(); }
};

namespace {

DWORD WINAPI WorkerMain(LPVOID parameter) {
  // The reference its starter took for this thread, released at its end.
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&WorkerMain), &module);
  WorkerPlatform::Work(static_cast<WorkerTask*>(parameter));
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

// An event and a second handle of it for the worker; false (nothing
// open) when either cannot be had.
bool MakeSignal(HANDLE* callers, HANDLE* workers) {
  *callers = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (*callers == nullptr) return false;
  if (DuplicateHandle(GetCurrentProcess(), *callers, GetCurrentProcess(), workers,
                      0, FALSE, DUPLICATE_SAME_ACCESS))
    return true;
  CloseHandle(*callers);
  return false;
}

}  // namespace

// A run that cannot start (no event, no thread: what the system lacks
// then is memory, the thread's stack or its own records) is noted, so that
// work that depended on it knows that what it found may be short.
WorkerRun::WorkerRun(WorkerTask* task) : task_(task) {
  HANDLE callers = nullptr;
  HANDLE workers = nullptr;
  if (!MakeSignal(&callers, &workers)) {
    NoteNoMemory();
    return;
  }
  // The reference is taken here, before the thread exists, so that the
  // module cannot go between the start and the worker's first step.
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&WorkerMain), &module)) {
    CloseHandle(workers);
    CloseHandle(callers);
    NoteNoMemory();
    return;
  }
  WorkerPlatform::Share(task, workers);
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, task, 0, nullptr);
  if (thread == nullptr) {
    FreeLibrary(module);
    CloseHandle(workers);
    CloseHandle(callers);
    NoteNoMemory();
    return;
  }
  CloseHandle(thread);
  signal_ = callers;
  started_ = true;
  held_ = true;
}

WorkerRun::~WorkerRun() {
  if (held_) LetGo();
  if (signal_ != nullptr) CloseHandle(static_cast<HANDLE>(signal_));
}

bool WorkerRun::Wait(uint32_t ms) {
  return WaitForSingleObject(static_cast<HANDLE>(signal_), ms) == WAIT_OBJECT_0;
}

bool WorkerRun::LetGo() {
  held_ = false;
  return WorkerPlatform::LetGo(task_);
}

}  // namespace vmrn
