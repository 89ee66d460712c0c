// The plug-in's operator new and delete: the C runtime's heap, and a stop
// when it is exhausted. The C++ runtime's own versions throw std::bad_alloc,
// and throwing brings the unwinder and, through it, the threading library
// into the DLL. The plug-in throws and catches nothing, so running out of
// memory here ends the process, as an uncaught bad_alloc would. The
// plug-in's own code takes only the nothrow forms and handles their null;
// the throwing ones stand for what the C++ runtime itself might call.
#include <cstdlib>
#include <new>

namespace {

void* Allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) std::abort();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
