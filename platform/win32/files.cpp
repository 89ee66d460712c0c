#include "platform/files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstring>

#include "text/header_text.h"

namespace vmrn {

namespace {

// A name of our own made with CREATE_NEW: GetTempFileNameA reports success
// even for a folder that cannot take the file.
// The file is kept open for reading and writing: *handle receives it. With
// `scratch` set it is removed by the system when its handle is closed, also
// when the process dies.
int MakeIn(const char* folder, std::size_t folderLength, const char* prefix,
           char* out, std::size_t size, HANDLE* handle, bool scratch) {
  static unsigned counter = 0;
  unsigned seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
  for (int attempt = 0; attempt < 64; ++attempt) {
    unsigned unique = (seed + counter++ * 0x9E37u) & 0xFFFFu;
    int n = _snprintf(out, size, "%.*s%.3s%04X.tmp", static_cast<int>(folderLength),
                      folder, prefix, unique);
    if (n < 0 || static_cast<std::size_t>(n) >= size) break;
    HANDLE h = CreateFileA(
        out, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        scratch ? FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE
                : FILE_ATTRIBUTE_NORMAL,
        nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *handle = h;
      return 1;
    }
    if (GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  if (size > 0) out[0] = '\0';
  return 0;
}

int MakeBeside(const char* besidePath, const char* prefix, char* out,
               std::size_t size, HANDLE* handle, bool scratch) {
  std::size_t folder = 0;
  for (std::size_t i = 0; besidePath[i] != '\0'; ++i) {
    if (besidePath[i] == '\\' || besidePath[i] == '/' || besidePath[i] == ':')
      folder = i + 1;
    // A trail byte of a double-byte character may be a backslash.
    if (IsSjisLead(static_cast<unsigned char>(besidePath[i]))) {
      if (besidePath[i + 1] == '\0') break;
      ++i;
    }
  }
  if (MakeIn(besidePath, folder, prefix, out, size, handle, scratch)) return 1;
  char temp[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof temp, temp);
  if (n == 0 || n >= sizeof temp) {
    if (size > 0) out[0] = '\0';
    return 0;
  }
  return MakeIn(temp, n, prefix, out, size, handle, scratch);
}

// The handle as a C stream for reading and writing; null (the handle
// closed) when it cannot be.
std::FILE* StreamOf(HANDLE h) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd == -1) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "w+b");
  if (f == nullptr) _close(fd);
  return f;
}

std::FILE* SystemMakeTemp(const char* besidePath, const char* prefix, char* out,
                          std::size_t size) {
  HANDLE h = INVALID_HANDLE_VALUE;
  if (!MakeBeside(besidePath, prefix, out, size, &h, false)) return nullptr;
  std::FILE* f = StreamOf(h);
  if (f == nullptr) {
    DeleteFileA(out);
    if (size > 0) out[0] = '\0';
  }
  return f;
}

std::FILE* SystemMakeScratch(const char* besidePath, const char* prefix) {
  char name[kPathSize];
  HANDLE h = INVALID_HANDLE_VALUE;
  if (!MakeBeside(besidePath, prefix, name, sizeof name, &h, true)) return nullptr;
  return StreamOf(h);
}

int SystemMoveOver(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
}

int SystemRemove(const char* path) { return DeleteFileA(path) ? 1 : 0; }

int SystemCommit(std::FILE* file) {
  if (std::fflush(file) != 0) return 0;
  return _commit(_fileno(file)) == 0 ? 1 : 0;
}

std::FILE* SystemOpen(const char* path, const char* mode) {
  return std::fopen(path, mode);
}

int SystemSizeOf(const char* path, unsigned long long* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return 0;
  *size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
          data.nFileSizeLow;
  return 1;
}

// The appenders' turn: a lock on one byte far past any end of the file,
// taken by each appender while it looks at the size, renames and writes.
// One that cannot have it within about a second in all (`*tries` rounds of
// 5 ms, shared by the rounds of one append) writes anyway, so that no mail
// waits on a log.
constexpr DWORD kTurnOffsetHigh = 0x7FFFFFF0u;
constexpr int kTurnTries = 200;
// Renames met by one append before it writes wherever its handle points.
constexpr int kMostRenamesMet = 4;

bool TakeTurn(HANDLE h, int* tries) {
  for (;;) {
    OVERLAPPED turn{};
    turn.OffsetHigh = kTurnOffsetHigh;
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                   0, &turn))
      return true;
    if (*tries <= 0) return false;
    --*tries;
    Sleep(5);
  }
}

void EndTurn(HANDLE h) {
  OVERLAPPED turn{};
  turn.OffsetHigh = kTurnOffsetHigh;
  UnlockFileEx(h, 0, 1, 0, &turn);
}

// False when the open file `h` is no longer the one named `path`: another
// appender renamed it to the old log while this one waited for its turn
// (or the name is gone). True also when it cannot be told.
bool StillNamed(HANDLE h, const char* path) {
  BY_HANDLE_FILE_INFORMATION held, named;
  if (!GetFileInformationByHandle(h, &held)) return true;
  HANDLE n = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (n == INVALID_HANDLE_VALUE) return false;
  bool same = true;
  if (GetFileInformationByHandle(n, &named))
    same = named.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
           named.nFileIndexHigh == held.nFileIndexHigh &&
           named.nFileIndexLow == held.nFileIndexLow;
  CloseHandle(n);
  return same;
}

// Opened for appending without FILE_WRITE_DATA: the system puts every
// write at the end of the file, so that lines of two processes sharing the
// file do not mix. Not every file system (nor Wine) makes that one step,
// so the appenders also take turns (TakeTurn), and the size is read and
// the file renamed only in a turn, on a handle that is still the file of
// that name: an appender that finds the file renamed under it, or renames
// it, opens the new one and goes round again. Shared for reading, writing
// and deleting, so that another process may read, append or rename the
// file meanwhile.
int SystemAppend(const char* path, const char* bytes, std::size_t n,
                 unsigned long long limit, const char* oldPath) {
  int tries = kTurnTries;
  // A round more for each rename met; past kMostRenamesMet the line goes
  // where the handle points (the old log at worst), never lost.
  for (int round = 0;; ++round) {
    HANDLE h = CreateFileA(path, FILE_READ_DATA | FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    const bool locked = TakeTurn(h, &tries);
    bool again = false;
    if (locked && round < kMostRenamesMet) {
      LARGE_INTEGER size{};
      again = !StillNamed(h, path) ||
              (oldPath != nullptr && GetFileSizeEx(h, &size) && size.QuadPart > 0 &&
               static_cast<unsigned long long>(size.QuadPart) + n > limit &&
               MoveFileExA(path, oldPath, MOVEFILE_REPLACE_EXISTING));
    }
    if (again) {
      EndTurn(h);
      CloseHandle(h);
      continue;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes, static_cast<DWORD>(n), &written, nullptr);
    if (locked) EndTurn(h);
    CloseHandle(h);
    return ok && written == n ? 1 : 0;
  }
}

constexpr FileServices kSystem = {SystemOpen,     SystemMakeTemp, SystemMakeScratch,
                                  SystemMoveOver, SystemRemove,   SystemCommit,
                                  SystemSizeOf,   SystemAppend};

}  // namespace

const FileServices SystemFiles = kSystem;
FileServices Files = kSystem;

}  // namespace vmrn
