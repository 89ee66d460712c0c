#include "platform/owned.h"

#include <atomic>

namespace vmrn {

namespace {

// Noted by the host's thread and by directory workers alike.
std::atomic<unsigned long> noMemoryCount{0};

}  // namespace

void NoteNoMemory() { noMemoryCount.fetch_add(1); }

unsigned long NoMemoryCount() { return noMemoryCount.load(); }

}  // namespace vmrn
