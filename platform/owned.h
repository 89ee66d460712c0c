// Ownership in the type for what the C runtime hands out: memory from
// std::malloc (freed with std::free) and open files (closed with fclose).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vmrn {

struct FreeMemory {
  void operator()(void* p) const { std::free(p); }
};
struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Bytes from std::malloc, freed with their owner.
using OwnedBytes = std::unique_ptr<char, FreeMemory>;
// An array of n items from std::malloc (AllocateArray), freed with its
// owner; null when the memory could not be had. For items that need no
// constructor or destructor.
template <typename T>
using OwnedArray = std::unique_ptr<T[], FreeMemory>;
template <typename T>
OwnedArray<T> AllocateArray(std::size_t n) {
  return OwnedArray<T>(static_cast<T*>(std::malloc(n * sizeof(T))));
}
// text[0, n) and a terminator in a block of its own, the caller's (the one
// copy-into-a-block of the plug-in); null when the memory could not be had,
// which the caller notes where it changes what is found. `text` may hold
// NUL bytes; it is read for exactly n bytes.
OwnedBytes CopyBytes(const char* text, std::size_t n);
// CopyBytes of a NUL-terminated text.
OwnedBytes CopyText(const char* text);
// CopyText, a copy that cannot be had noted (NoteNoMemory, below): for a
// form, a name or an answer whose absence changes what is found.
OwnedBytes CopyTextNoted(const char* text);

// An open file, closed with its owner (a scratch file is then removed by
// the system).
using OwnedFile = std::unique_ptr<std::FILE, CloseFile>;

// Where an allocation that failed changes what a piece of work finds (a
// name the directory would have given, looked for and not had), the place
// that handles the null notes it here. Work that compares the count before
// and after knows whether what it found may be short; any thread may note.
void NoteNoMemory();
unsigned long NoMemoryCount();

}  // namespace vmrn
