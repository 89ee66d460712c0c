#include "platform/clock.h"

#include <windows.h>

namespace vmrn {

// GetTickCount: every Windows the plug-in serves has it, and its wrap is
// harmless for waits of seconds measured by difference.
uint32_t MonotonicMilliseconds() { return GetTickCount(); }

}  // namespace vmrn
