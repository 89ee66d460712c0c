// The shared record's holds: of the sides that let go, exactly one is the
// last, also when two threads let go of many records at the same moment,
// and it sees what the other side wrote before it let go.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/shared_holds.h"

namespace vmrn {
namespace {

TEST(SharedHolds, OnlyTheLastToLetGoHasTheRecord) {
  for (int holders = 1; holders <= 3; ++holders) {
    SCOPED_TRACE(holders);
    SharedHolds holds(holders);
    for (int i = 1; i < holders; ++i) EXPECT_FALSE(holds.LetGo());
    EXPECT_TRUE(holds.LetGo());
  }
}

// A caller and a worker that let go of each record together: one of them
// and only one is the last, and it reads the value the other side wrote.
TEST(SharedHolds, TwoThreadsLettingGoTogether) {
  constexpr int kRecords = 2000;
  struct Record {
    SharedHolds holds{2};
    int written[2] = {0, 0};
    std::atomic<int> lasts{0};
    bool sawBoth = false;
  };
  std::vector<Record> records(kRecords);
  std::atomic<int> ready{0};
  auto side = [&](int which) {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    for (Record& r : records) {
      r.written[which] = which + 1;
      if (r.holds.LetGo()) {
        r.lasts.fetch_add(1);
        r.sawBoth = r.written[0] == 1 && r.written[1] == 2;
      }
    }
  };
  std::thread caller(side, 0), worker(side, 1);
  caller.join();
  worker.join();
  for (int i = 0; i < kRecords; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].lasts.load(), 1);
    EXPECT_TRUE(records[i].sawBoth);
  }
}

}  // namespace
}  // namespace vmrn
