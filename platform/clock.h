// A millisecond clock that never steps back, for the directory's deadlines
// and the times in the log; and the local wall-clock time, for the log.
#pragma once

#include <cstdint>

namespace vmrn {

// Milliseconds since an arbitrary start; wraps around after about 49 days,
// so callers compare two readings by their unsigned difference only.
uint32_t MonotonicMilliseconds();

// A moment of the local calendar (month 1-12, day 1-31).
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The local time now.
LocalTime LocalTimeNow();

}  // namespace vmrn
