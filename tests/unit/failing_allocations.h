// One counting hook for every allocation the code under test makes, in the
// shape of SQLite's malloc tests: malloc, calloc and realloc are wrapped by
// the linker (--wrap), and every form of operator new goes through the
// wrapped malloc (this binary defines them all), so one count covers both.
// Armed with N, the Nth counted call fails (answers null, or throws
// std::bad_alloc for a throwing operator new); the calls before and after
// it go through. What runs inside a Quiet scope (the test's own fakes of
// other libraries) is neither counted nor failed.
#pragma once

#include <cstddef>

namespace failing_allocations {

// Starts counting from 0; the call numbered `failAt` (1 for the first)
// fails, none when failAt is 0.
void Arm(long failAt);
// Stops counting; returns how many calls were counted since Arm.
long Disarm();
// Whether the armed call was reached (and failed) since Arm.
bool Failed();

// Inside its scope allocations are neither counted nor failed.
class Quiet {
 public:
  Quiet();
  ~Quiet();
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

}  // namespace failing_allocations
