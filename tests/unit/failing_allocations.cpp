#include "tests/unit/failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
}

namespace failing_allocations {

namespace {

std::atomic<bool> armed{false};
std::atomic<long> counted{0};
std::atomic<long> target{0};
std::atomic<bool> failed{false};
thread_local int quiet = 0;

// True when this call is the one to fail.
bool FailsNow() {
  if (!armed.load() || quiet > 0) return false;
  const long n = counted.fetch_add(1) + 1;
  if (n != target.load()) return false;
  failed.store(true);
  return true;
}

}  // namespace

void Arm(long failAt) {
  counted.store(0);
  target.store(failAt);
  failed.store(false);
  armed.store(true);
}

long Disarm() {
  armed.store(false);
  return counted.load();
}

bool Failed() { return failed.load(); }

Quiet::Quiet() { ++quiet; }
Quiet::~Quiet() { --quiet; }

}  // namespace failing_allocations

using failing_allocations::FailsNow;

extern "C" {

void* __wrap_malloc(std::size_t size) {
  return FailsNow() ? nullptr : __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
  return FailsNow() ? nullptr : __real_calloc(count, size);
}

void* __wrap_realloc(void* block, std::size_t size) {
  return FailsNow() ? nullptr : __real_realloc(block, size);
}

}  // extern "C"

// Every form of operator new and delete, over the wrapped malloc (the C++
// runtime's own never calls it through the wrap). The throwing forms throw
// as the standard says; product code must not reach them.
namespace {

void* Plain(std::size_t size) { return __wrap_malloc(size == 0 ? 1 : size); }

void* Aligned(std::size_t size, std::align_val_t align) {
  if (FailsNow()) return nullptr;
  const std::size_t a = static_cast<std::size_t>(align);
  const std::size_t rounded = (size == 0 ? a : (size + a - 1) / a * a);
  return std::aligned_alloc(a, rounded);
}

void* OrThrow(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return OrThrow(Plain(size)); }
void* operator new[](std::size_t size) { return OrThrow(Plain(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Plain(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Plain(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  return OrThrow(Aligned(size, align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return OrThrow(Aligned(size, align));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return Aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return Aligned(size, align);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
