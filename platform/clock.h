// A millisecond clock that never steps back, for the directory's deadlines.
#pragma once

#include <cstdint>

namespace vmrn {

// Milliseconds since an arbitrary start; wraps around after about 49 days,
// so callers compare two readings by their unsigned difference only.
uint32_t MonotonicMilliseconds();

}  // namespace vmrn
