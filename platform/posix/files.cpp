// Stand-in for the native build of the portable core and its tests.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vmrn {

namespace {

// The new file's descriptor, open for reading and writing; -1 when none
// could be made.
int MakeIn(const char* folder, std::size_t folderLength, const char* prefix,
           char* out, std::size_t size) {
  static unsigned counter = 0;
  unsigned seed = static_cast<unsigned>(getpid()) << 4;
  for (int attempt = 0; attempt < 64; ++attempt) {
    unsigned unique = (seed + counter++ * 0x9E37u) & 0xFFFFu;
    int n = std::snprintf(out, size, "%.*s%.3s%04X.tmp",
                          static_cast<int>(folderLength), folder, prefix,
                          unique);
    if (n < 0 || static_cast<std::size_t>(n) >= size) break;
    int fd = open(out, O_RDWR | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  if (size > 0) out[0] = '\0';
  return -1;
}

// In the folder of `besidePath` only, as on Windows.
std::FILE* SystemMakeTemp(const char* besidePath, const char* prefix, char* out,
                          std::size_t size) {
  const char* slash = std::strrchr(besidePath, '/');
  std::size_t folder = slash ? static_cast<std::size_t>(slash - besidePath) + 1 : 0;
  int fd = MakeIn(besidePath, folder, prefix, out, size);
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

int SystemCommit(std::FILE* file) {
  if (std::fflush(file) != 0) return 0;
  return fsync(fileno(file)) == 0 ? 1 : 0;
}

std::FILE* SystemMakeScratch(const char* besidePath, const char* prefix) {
  const std::size_t size = TempNameSize(besidePath);
  char* name = static_cast<char*>(std::malloc(size));
  if (name == nullptr) return nullptr;
  std::FILE* f = SystemMakeTemp(besidePath, prefix, name, size);
  if (f != nullptr) unlink(name);  // gone with its last descriptor, also when the process dies
  std::free(name);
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
int SystemIsReadOnly(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0 ? 1
                                                                                      : 0;
}

int SystemSizeOf(const char* path, unsigned long long* size) {
  struct stat st {};
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  *size = static_cast<unsigned long long>(st.st_size);
  return 1;
}

int SystemStampOf(const char* path, FileStamp* stamp) {
  struct stat st {};
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  stamp->size = static_cast<unsigned long long>(st.st_size);
  stamp->writeTime = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                     static_cast<unsigned long long>(st.st_mtim.tv_nsec);
  return 1;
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
// has grown past them. Returns 1 when the file is that long.
int CutBack(int fd, off_t size) {
  struct stat now {};
  if (fstat(fd, &now) == 0 && now.st_size <= size) return 1;
  return ftruncate(fd, size) == 0 ? 1 : 0;
}

int SystemAppend(const char* path, const char* bytes, std::size_t n,
                 unsigned long long limit, const char* oldPath) {
  int tries = 200;
  for (int round = 0;; ++round) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return 0;
    bool locked = false;
    while (!(locked = flock(fd, LOCK_EX | LOCK_NB) == 0) && tries-- > 0)
      usleep(5000);
    struct stat before {};
    if (!locked || fstat(fd, &before) != 0) {
      close(fd);
      return 0;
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
    return whole ? 1 : 0;
  }
}

void SystemPause(unsigned ms) {
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

constexpr FileServices kSystem = {SystemOpen,     SystemMakeTemp, SystemMakeScratch,
                                  SystemMoveOver, SystemRemove,   SystemCommit,
                                  SystemSizeOf,   SystemStampOf,  SystemFullPath,
                                  SystemAppend,   SystemPause,    SystemOpenOnce,
                                  SystemIsReadOnly};

}  // namespace

const FileServices SystemFiles = kSystem;
FileServices Files = kSystem;

}  // namespace vmrn
