// Stand-in for the native build of the portable core and its tests.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/new_file_name.h"
#include "platform/owned.h"

namespace vmrn {

namespace {

// The new file's descriptor, open for reading and writing, made in the
// folder of `besidePath` only and named for it, as on Windows; -1 when none
// could be made.
int MakeBeside(const char* besidePath, const char* prefix, char* out,
               std::size_t size) {
  static unsigned counter = 0;
  unsigned seed = static_cast<unsigned>(getpid()) << 4;
  for (int attempt = 0; attempt < 64; ++attempt) {
    unsigned unique = (seed + counter++ * 0x9E37u) & 0xFFFFu;
    if (FormatNewFileName(besidePath, prefix, unique, out, size) == 0) break;
    int fd = open(out, O_RDWR | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  if (size > 0) out[0] = '\0';
  return -1;
}

std::FILE* SystemMakeTemp(const char* besidePath, const char* prefix, char* out,
                          std::size_t size) {
  int fd = MakeBeside(besidePath, prefix, out, size);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "w+b");
  if (f == nullptr) {
    close(fd);
    unlink(out);
    if (size > 0) out[0] = '\0';
  }
  return f;
}

// A file in use (EBUSY, ETXTBSY) is the nearest to a file that Windows
// finds held by another program.
FileStatus StatusOfErrno() {
  return errno == EBUSY || errno == ETXTBSY ? FileStatus::kHeld : FileStatus::kFailed;
}

FileStatus SystemMoveOver(const char* from, const char* to) {
  return std::rename(from, to) == 0 ? FileStatus::kDone : StatusOfErrno();
}

FileStatus SystemRemove(const char* path) {
  if (unlink(path) == 0 || errno == ENOENT) return FileStatus::kDone;
  return StatusOfErrno();
}

bool SystemCommit(std::FILE* file) {
  return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

std::FILE* SystemMakeScratch(const char* besidePath, const char* prefix) {
  const std::size_t size = TempNameSize(besidePath);
  OwnedBytes name(static_cast<char*>(std::malloc(size)));
  if (name == nullptr) return nullptr;
  std::FILE* f = SystemMakeTemp(besidePath, prefix, name.get(), size);
  if (f != nullptr) unlink(name.get());  // gone with its last descriptor, also when the process dies
  return f;
}

std::FILE* SystemOpen(const char* path, const char* mode) {
  return std::fopen(path, mode);
}

FileStatus SystemOpenOnce(const char* path, const char* mode, std::FILE** file_r) {
  *file_r = std::fopen(path, mode);
  return *file_r != nullptr ? FileStatus::kDone : StatusOfErrno();
}

// No write permission for the file's owner: what Wine makes of the
// read-only attribute, and the nearest to it here.
bool SystemIsReadOnly(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

// A file time in Windows' units: 100 ns since 1601 (times before 1970 are
// taken as 1970).
unsigned long long FileTimeOf(const timespec& t) {
  constexpr unsigned long long k1601To1970 = 116444736000000000ull;
  if (t.tv_sec < 0) return k1601To1970;
  return k1601To1970 + static_cast<unsigned long long>(t.tv_sec) * 10000000ull +
         static_cast<unsigned long long>(t.tv_nsec) / 100;
}

bool SystemStampOf(const char* path, FileStamp* stamp) {
  struct stat st {};
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *stamp = FileStamp{};
  stamp->volume = static_cast<unsigned long long>(st.st_dev);
  stamp->index = static_cast<unsigned long long>(st.st_ino);
  stamp->size = static_cast<unsigned long long>(st.st_size);
  stamp->writeTime = FileTimeOf(st.st_mtim);
  stamp->changeTime = FileTimeOf(st.st_ctim);
  return true;
}

// The same stat, its identity left out.
bool SystemTimesOf(const char* path, FileStamp* stamp) {
  if (!SystemStampOf(path, stamp)) return false;
  stamp->volume = stamp->index = 0;
  return true;
}

std::size_t SystemFullPath(const char* path, char* out, std::size_t size) {
  const std::size_t n = std::strlen(path);
  if (path[0] == '/') {
    if (n >= size) return 0;
    std::memcpy(out, path, n + 1);
    return n;
  }
  if (getcwd(out, size) == nullptr) return 0;
  const std::size_t at = std::strlen(out);
  if (at + 1 + n >= size) return 0;
  out[at] = '/';
  std::memcpy(out + at + 1, path, n + 1);
  return at + 1 + n;
}

// False when the open file is no longer the one named `path` (another
// appender renamed it meanwhile, or the name is gone).
bool StillNamed(int fd, const char* path) {
  struct stat held {}, named {};
  if (fstat(fd, &held) != 0) return true;
  return stat(path, &named) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

// O_APPEND puts each write at the end as one step. The appenders take
// turns through flock for the size, the rename and the write, as on
// Windows: one that finds its file renamed under it, or renames it, opens
// the new one and goes round again; one that cannot have its turn within
// about a second in all writes nothing. A write that comes out short (a
// full file system takes what fits) is taken back in the same turn: the
// file is cut to its length before it.
constexpr int kMostRenamesMet = 4;

// Cuts the file open as `fd` (for writing) back to `size` bytes when it
// has grown past them. True when the file is that long.
bool CutBack(int fd, off_t size) {
  struct stat now {};
  if (fstat(fd, &now) == 0 && now.st_size <= size) return true;
  return ftruncate(fd, size) == 0;
}

// The file at `path` opened for appending (made when it is not there) in
// the appenders' turn, which lasts until it is closed; -1 when it cannot be
// opened or the turn cannot be had within what is left of `*tries` (then
// *noTurn_r is set).
int OpenInTurn(const char* path, int* tries, bool* noTurn_r) {
  *noTurn_r = false;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return -1;
  bool locked = false;
  while (!(locked = flock(fd, LOCK_EX | LOCK_NB) == 0) && (*tries)-- > 0) usleep(5000);
  if (locked) return fd;
  close(fd);
  *noTurn_r = true;
  return -1;
}

bool SystemAppend(const char* path, const char* bytes, std::size_t n,
                  unsigned long long limit, const char* oldPath) {
  int tries = 200;
  for (int round = 0;; ++round) {
    bool noTurn = false;
    int fd = OpenInTurn(path, &tries, &noTurn);
    if (fd < 0) return false;
    struct stat before {};
    if (fstat(fd, &before) != 0) {
      close(fd);
      return false;
    }
    const bool again =
        round < kMostRenamesMet &&
        (!StillNamed(fd, path) ||
         (oldPath != nullptr && before.st_size > 0 &&
          static_cast<unsigned long long>(before.st_size) + n > limit &&
          std::rename(path, oldPath) == 0));
    if (again) {
      close(fd);  // ends the turn
      continue;
    }
    const ssize_t written = write(fd, bytes, n);
    const bool whole = written >= 0 && static_cast<std::size_t>(written) == n;
    if (!whole) CutBack(fd, before.st_size);
    close(fd);
    return whole;
  }
}

// As SystemAppend's turn: the bytes `choose` picks in the turn, on a file
// that is still the one of that name, written in one write at the end.
AppendEnd SystemAppendInTurn(const char* path, AppendChoice choose, void* context) {
  int tries = 200;
  for (int round = 0;; ++round) {
    bool noTurn = false;
    int fd = OpenInTurn(path, &tries, &noTurn);
    if (fd < 0) return noTurn ? AppendEnd::kNoTurn : AppendEnd::kFailed;
    struct stat before {};
    if (round < kMostRenamesMet && !StillNamed(fd, path)) {
      close(fd);
      continue;
    }
    AppendEnd end = AppendEnd::kFailed;
    if (fstat(fd, &before) == 0) {
      std::size_t n = 0;
      const char* bytes = choose(context, &n);
      if (bytes == nullptr || n == 0) {
        end = AppendEnd::kNothing;
      } else {
        const ssize_t written = write(fd, bytes, n);
        if (written >= 0 && static_cast<std::size_t>(written) == n)
          end = AppendEnd::kWritten;
        else
          CutBack(fd, before.st_size);
      }
    }
    close(fd);
    return end;
  }
}

void SystemPause(unsigned ms) {
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// The names as readdir gives them, matched by fnmatch (letter case
// counts here).
bool SystemListFolder(const char* besidePath, const char* pattern,
                      bool (*visit)(const char* name, unsigned long long writeTime,
                                    void* context),
                      void* context) {
  const std::size_t folder = FolderLength(besidePath);
  OwnedBytes path(static_cast<char*>(std::malloc(folder + kMostNameBytes + 2)));
  if (path == nullptr) return false;
  std::memcpy(path.get(), besidePath, folder);
  path.get()[folder] = '\0';
  DIR* dir = opendir(folder > 0 ? path.get() : ".");
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    const std::size_t n = std::strlen(entry->d_name);
    if (n > kMostNameBytes || fnmatch(pattern, entry->d_name, FNM_PERIOD) != 0) continue;
    std::memcpy(path.get() + folder, entry->d_name, n + 1);
    struct stat st {};
    if (lstat(path.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!visit(entry->d_name, FileTimeOf(st.st_mtim), context)) break;
  }
  closedir(dir);
  return true;
}

// Nobody holds a file here in Windows' sense: the file is removed.
FileStatus SystemRemoveUnheld(const char* path) {
  return unlink(path) == 0 ? FileStatus::kDone : StatusOfErrno();
}

constexpr FileServices kSystem = {SystemOpen,     SystemMakeTemp, SystemMakeScratch,
                                  SystemMoveOver, SystemRemove,   SystemCommit,
                                  SystemStampOf,  SystemFullPath,
                                  SystemAppend,   SystemPause,    SystemOpenOnce,
                                  SystemIsReadOnly, SystemListFolder,
                                  SystemRemoveUnheld, SystemAppendInTurn, SystemTimesOf};

}  // namespace

const FileServices SystemFiles = kSystem;
FileServices Files = kSystem;

}  // namespace vmrn
