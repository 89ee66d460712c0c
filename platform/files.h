// The file services the filters need beyond the C library: temporary files
// beside the mail, replacing a file in one step, and flushing to disk.
// One implementation per platform.
#pragma once

#include <cstddef>
#include <cstdio>

namespace vmrn {

// Creates a new, empty file whose name is the three-letter prefix, a unique
// hexadecimal number and ".tmp", in the folder of `besidePath` (so that it
// can replace that file by a rename), or, if that folder takes no new file,
// in the system's temporary folder. The name goes into out[size]. Returns 1,
// or 0 with out empty when no file could be made.
int MakeTempFile(const char* besidePath, const char* prefix, char* out,
                 std::size_t size);

// Moves `from` over `to` in one step, replacing it. Returns 1 on success;
// on failure both files are as they were.
int MoveFileOver(const char* from, const char* to);

// Removes a file. Returns 1 on success.
int RemoveFile(const char* path);

// Flushes the stream's buffers and the system's cache of the file to disk.
// Returns 1 on success.
int CommitFile(std::FILE* file);

}  // namespace vmrn
