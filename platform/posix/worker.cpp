// The native build's workers: the task runs at once on the caller's
// thread, so that the portable core's tests run the same code paths in
// order. Nothing here can be left behind.
#include "platform/worker.h"

namespace vmrn {

WorkerEnd RunOnWorker(WorkerTask* task, uint32_t) {
  task->run(task);
  return WorkerEnd::kDone;
}

bool StartWorker(WorkerTask* task) {
  task->run(task);
  task->finish(task);
  return true;
}

}  // namespace vmrn
