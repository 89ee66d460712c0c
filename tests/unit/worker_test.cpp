// A task on a worker, the one record its caller and the worker share: a
// caller that waits long enough has it back with what Run wrote, and
// nothing finishes it; a caller that leaves first hands it to the worker,
// which finishes it once, when Run ends; a task that nobody waits for is
// finished once. Natively the task runs at once on the caller's thread;
// under Wine on a thread of its own, where leaving is shown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/worker.h"

namespace vmrn {
namespace {

// What the tasks tell the test; outlives every task of a test.
struct Probe {
  std::atomic<bool> release{true};  // Run ends once this is true
  std::atomic<int> finished{0};
};

class ProbeTask final : public WorkerTask {
 public:
  explicit ProbeTask(Probe* probe) : probe_(probe) {}
  int value = 0;  // written by Run, read by the caller that has it back

  void Run() override {
    while (!probe_->release.load()) std::this_thread::yield();
    value = 42;
  }
  void Finish() override {
    probe_->finished.fetch_add(1);
    delete this;
  }

 private:
  Probe* probe_;
};

// Waits up to 10 s for `count` tasks to be finished.
bool FinishedWithin(const Probe& probe, int count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (probe.finished.load() < count && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return probe.finished.load() == count;
}

TEST(WorkerRun, ACallerThatWaitsHasTheTaskBackEachRun) {
  Probe probe;
  ProbeTask task(&probe);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    task.value = 0;
    WorkerRun worker(&task);
    ASSERT_TRUE(worker.started());
    EXPECT_TRUE(worker.Wait(10000));
    EXPECT_TRUE(worker.LetGo());
    EXPECT_EQ(task.value, 42);
  }
  EXPECT_EQ(probe.finished.load(), 0);
}

TEST(StartWorker, FinishesTheTaskOnce) {
  Probe probe;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(StartWorker(new ProbeTask(&probe)));
  EXPECT_TRUE(FinishedWithin(probe, 3));
}

#ifdef _WIN32
TEST(WorkerRun, ACallerThatLeavesHandsTheTaskToTheWorker) {
  Probe probe;
  probe.release = false;
  auto* task = new ProbeTask(&probe);
  {
    WorkerRun worker(task);
    ASSERT_TRUE(worker.started());
    EXPECT_FALSE(worker.Wait(20));
    EXPECT_FALSE(worker.LetGo());
  }
  EXPECT_EQ(probe.finished.load(), 0);
  probe.release = true;
  EXPECT_TRUE(FinishedWithin(probe, 1));
}

// A caller that leaves just as Run ends: each task goes to exactly one
// side, the caller (LetGo true) or the worker (finished), never both or
// neither, and the run's signal outlives both.
TEST(WorkerRun, LeavingAsRunEndsGivesTheTaskToOneSide) {
  constexpr int kTasks = 200;
  Probe probe;
  int takenBack = 0;
  for (int i = 0; i < kTasks; ++i) {
    auto* task = new ProbeTask(&probe);
    WorkerRun worker(task);
    ASSERT_TRUE(worker.started());
    worker.Wait(i % 3);
    if (worker.LetGo()) {
      EXPECT_EQ(task->value, 42);
      ++takenBack;
      delete task;
    }
  }
  EXPECT_TRUE(FinishedWithin(probe, kTasks - takenBack));
}
#endif

}  // namespace
}  // namespace vmrn
