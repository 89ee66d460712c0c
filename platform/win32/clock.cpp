#include "platform/clock.h"

#include <windows.h>

namespace vmrn {

// GetTickCount: every Windows the plug-in serves has it, and its wrap is
// harmless for waits of seconds measured by difference.
uint32_t MonotonicMilliseconds() { return GetTickCount(); }

LocalTime LocalTimeNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  LocalTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  return t;
}

}  // namespace vmrn
