#include "platform/owned.h"

#include <atomic>
#include <cstring>

namespace vmrn {

namespace {

// Noted by the host's thread and by directory workers alike.
std::atomic<unsigned long> noMemoryCount{0};

}  // namespace

OwnedBytes CopyBytes(const char* text, std::size_t n) {
  OwnedBytes copy(static_cast<char*>(std::malloc(n + 1)));
  if (copy == nullptr) return copy;
  if (n > 0) std::memcpy(copy.get(), text, n);
  copy.get()[n] = '\0';
  return copy;
}

OwnedBytes CopyText(const char* text) { return CopyBytes(text, std::strlen(text)); }

OwnedBytes CopyTextNoted(const char* text) {
  OwnedBytes copy = CopyText(text);
  if (copy == nullptr) NoteNoMemory();
  return copy;
}

void NoteNoMemory() { noMemoryCount.fetch_add(1); }

unsigned long NoMemoryCount() { return noMemoryCount.load(); }

}  // namespace vmrn
