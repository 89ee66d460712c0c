#include "plugin/profile_write.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/held_files.h"
#include "platform/owned.h"

namespace vmrn {

namespace {

// Rounds of reading and writing when the file keeps changing under us.
constexpr int kMostRounds = 3;
// The new file's prefix: none of the mail's files has it.
constexpr char kNewFilePrefix[] = "INI";

// A text in memory from std::malloc, and its length.
struct Text {
  OwnedBytes bytes;
  std::size_t length = 0;
};

// Reads the open stream to its end into *text_r. False when a read fails
// or memory runs short.
bool ReadAll(std::FILE* f, Text* text_r) {
  std::size_t room = 4096, length = 0;
  OwnedBytes bytes(static_cast<char*>(std::malloc(room)));
  if (bytes == nullptr) return false;
  for (;;) {
    if (length == room) {
      if (room > SIZE_MAX / 2) return false;
      char* grown = static_cast<char*>(std::realloc(bytes.get(), room * 2));
      if (grown == nullptr) return false;
      (void)bytes.release();
      bytes.reset(grown);
      room *= 2;
    }
    const std::size_t got = std::fread(bytes.get() + length, 1, room - length, f);
    length += got;
    if (got == 0) break;
  }
  if (std::ferror(f) != 0) return false;
  text_r->bytes = std::move(bytes);
  text_r->length = length;
  return true;
}

// Reads the file at `path` into *text_r, waiting while it is held; a file
// that is not there (`existed` false, and no file to open) reads as empty.
FileStatus ReadFile(HeldFileWaits& waits, const char* path, bool existed, Text* text_r) {
  std::FILE* f = nullptr;
  const FileStatus opened = waits.Open(path, "rb", &f);
  if (opened != FileStatus::kDone) {
    if (opened == FileStatus::kFailed && !existed) {
      text_r->length = 0;
      return FileStatus::kDone;
    }
    return opened;
  }
  OwnedFile file(f);
  return ReadAll(file.get(), text_r) ? FileStatus::kDone : FileStatus::kFailed;
}

// The text with every key edited into it, in *text_r. False when memory
// runs short.
bool EditAll(const Text& read, const char* section, const ProfileKey* keys,
             std::size_t count, Text* text_r) {
  const char* from = read.bytes.get();
  std::size_t length = read.length;
  Text edited;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t room = ProfileEditRoom(length, section, keys[i]);
    OwnedBytes out(static_cast<char*>(std::malloc(room)));
    if (out == nullptr ||
        !EditProfileText(from, length, section, keys[i], out.get(), room, &length))
      return false;
    edited.bytes = std::move(out);
    from = edited.bytes.get();
  }
  edited.length = length;
  *text_r = std::move(edited);
  return true;
}

// Removes our new file, waiting while it is held; one still held is noted,
// to be removed later.
void RemoveNewFile(HeldFileWaits& waits, const char* name) {
  if (waits.Remove(name) == FileStatus::kHeld) NoteLeftFile(name);
}

// Writes the text into a new file beside `path`, flushed to disk; its
// name into name[size] (TempNameSize(path)). False when it cannot be made
// or written whole; no file is left then.
bool WriteNewFile(HeldFileWaits& waits, const char* path, const Text& text, char* name,
                  std::size_t size) {
  std::FILE* f = MakeTempFile(path, kNewFilePrefix, name, size);
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.bytes.get(), 1, text.length, f) == text.length &&
                       CommitFile(f);
  const bool closed = std::fclose(f) == 0;
  if (written && closed) return true;
  RemoveNewFile(waits, name);
  return false;
}

ProfileWrite Outcome(FileStatus status) {
  return status == FileStatus::kHeld ? ProfileWrite::kHeld : ProfileWrite::kFailed;
}

// The keys through the system's writer, in order; a value cut at its
// first line end, as it would go into the text.
ProfileWrite WriteThroughSystem(const char* file, const char* section, const ProfileKey* keys,
                                std::size_t count, SystemProfileWriter system) {
  for (std::size_t i = 0; i < count; ++i) {
    const char* value = keys[i].value;
    OwnedBytes cut;
    if (value != nullptr && value[std::strcspn(value, "\r\n")] != '\0') {
      const std::size_t n = std::strcspn(value, "\r\n");
      cut = CopyBytes(value, n);
      if (cut == nullptr) return ProfileWrite::kFailed;
      value = cut.get();
    }
    if (!system(section, keys[i].name, value, file)) return ProfileWrite::kFailed;
  }
  return ProfileWrite::kWritten;
}

}  // namespace

ProfileWrite WriteProfileKeys(const char* file, const char* section, const ProfileKey* keys,
                              std::size_t count, SystemProfileWriter system) {
  if (count == 0) return ProfileWrite::kWritten;
  // The user's word: a read-only file is not replaced, and not waited for.
  if (IsReadOnlyFile(file)) return ProfileWrite::kReadOnly;
  const std::size_t nameSize = TempNameSize(file);
  OwnedBytes name(static_cast<char*>(std::malloc(nameSize)));
  if (name == nullptr) return ProfileWrite::kFailed;
  HeldFileWaits waits;
  for (int round = 0; round < kMostRounds; ++round) {
    FileStamp before;
    const bool existed = StampOfFile(file, &before);
    Text read;
    const FileStatus status = ReadFile(waits, file, existed, &read);
    if (status != FileStatus::kDone) return Outcome(status);
    if (IsUnicodeProfileText(read.bytes.get(), read.length))
      return WriteThroughSystem(file, section, keys, count, system);
    Text edited;
    if (!EditAll(read, section, keys, count, &edited)) return ProfileWrite::kFailed;
    if (edited.length == read.length &&
        (read.length == 0 || std::memcmp(edited.bytes.get(), read.bytes.get(), read.length) == 0))
      return ProfileWrite::kWritten;
    if (!WriteNewFile(waits, file, edited, name.get(), nameSize)) return ProfileWrite::kFailed;
    // Another program's change since the read would be lost by the move:
    // read the file again and edit that.
    FileStamp now;
    const bool exists = StampOfFile(file, &now);
    if (exists != existed || (exists && !(now == before))) {
      RemoveNewFile(waits, name.get());
      continue;
    }
    const FileStatus moved = waits.MoveOver(name.get(), file);
    if (moved == FileStatus::kDone) return ProfileWrite::kWritten;
    RemoveNewFile(waits, name.get());
    return Outcome(moved);
  }
  return ProfileWrite::kFailed;
}

}  // namespace vmrn
