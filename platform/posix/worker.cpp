// The native build's workers: the task runs at once on the caller's
// thread, so that the portable core's tests run the same code paths in
// order. Nothing here can be left behind. As on Windows, each worker takes
// a record of its own first, so that a test that fails allocations sees
// the callers' way with a worker that cannot be had.
#include "platform/worker.h"

#include <new>

#include "platform/owned.h"

namespace vmrn {

namespace {

struct Record {
  WorkerTask* task;
};

// The worker's record; null (noted) without memory.
Record* Start(WorkerTask* task) {
  Record* record = new (std::nothrow) Record{task};
  if (record == nullptr) NoteNoMemory();
  return record;
}

}  // namespace

WorkerEnd RunOnWorker(WorkerTask* task, uint32_t) {
  Record* record = Start(task);
  if (record == nullptr) return WorkerEnd::kNotStarted;
  record->task->run(record->task);
  delete record;
  return WorkerEnd::kDone;
}

bool StartWorker(WorkerTask* task) {
  Record* record = Start(task);
  if (record == nullptr) return false;
  record->task->run(record->task);
  record->task->finish(record->task);
  delete record;
  return true;
}

}  // namespace vmrn
