// The record that two sides share (a caller and its worker): each lets go
// of it once, from any thread, and the one that lets go last has it to
// itself: it frees it, or takes it back, while the other must no longer
// touch it. A worker's task (platform/worker.h) and the connection
// dialog's test run go by it.
#pragma once

#include <atomic>
#include <cstdint>

namespace vmrn {

class SharedHolds {
 public:
  explicit SharedHolds(int32_t holders) : holders_(holders) {}
  SharedHolds(const SharedHolds&) = delete;
  SharedHolds& operator=(const SharedHolds&) = delete;

  // Shares the record anew among `holders`. Only while it is one side's
  // alone: before it is shared, or after that side let go last.
  void Share(int32_t holders) { holders_.store(holders, std::memory_order_relaxed); }

  // True for the side that let go last. What a side wrote before it let go
  // is seen by the side that lets go last.
  bool LetGo() { return holders_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

 private:
  std::atomic<int32_t> holders_;
};

}  // namespace vmrn
