#include "platform/files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdlib>
#include <cstring>

#include "platform/long_path.h"
#include "platform/new_file_name.h"
#include "platform/owned.h"

namespace vmrn {

namespace {

// The extended-length wide name of an ANSI path, for the wide API: the
// path converted with the ANSI code page (as the ANSI functions convert
// it), made full by GetFullPathNameW (a relative name, "." and "..", "/",
// trailing dots and blanks, as the ANSI functions read them), then given
// its "\\?\" form, so that it may pass MAX_PATH. Null when it cannot be made.
class WideName {
 public:
  explicit WideName(const char* path) {
    const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (n <= 0 || static_cast<std::size_t>(n) > kLongPathSize) return;
    OwnedArray<wchar_t> owned = AllocateArray<wchar_t>(static_cast<std::size_t>(n));
    wchar_t* wide = owned.get();
    if (wide == nullptr) return;
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, n) == n) {
      const bool extended = wide[0] == L'\\' && wide[1] == L'\\' &&
                            (wide[2] == L'?' || wide[2] == L'.') && wide[3] == L'\\';
      // GetFullPathNameW gives the room it needs, terminator included,
      // when the buffer is too small.
      const DWORD room = extended ? 0 : GetFullPathNameW(wide, 0, nullptr, nullptr);
      OwnedArray<wchar_t> full;
      if (room > 0 && room <= kLongPathSize) full = AllocateArray<wchar_t>(room);
      const DWORD length =
          full != nullptr ? GetFullPathNameW(wide, room, full.get(), nullptr) : 0;
      const wchar_t* absolute =
          extended ? wide : length > 0 && length < room ? full.get() : nullptr;
      if (absolute != nullptr) {
        // The prefix takes at most 8 characters ("\\?\UNC\" for "\\").
        std::size_t size = 0;
        while (absolute[size] != L'\0') ++size;
        size += 9;
        if (size > kLongPathSize) size = kLongPathSize;
        name_ = AllocateArray<wchar_t>(size);
        if (name_ != nullptr && ExtendedPath(absolute, name_.get(), size) == 0) name_.reset();
      }
    }
  }

  const wchar_t* get() const { return name_.get(); }

 private:
  OwnedArray<wchar_t> name_;
};

// A name of our own made with CREATE_NEW, beside the mail and named for it
// (platform/new_file_name.h): GetTempFileNameA reports success even for a
// folder that cannot take the file. Only in the mail's own folder: a file
// made elsewhere (the system's temporary folder) would reach the mail by a
// move across drives, which fails, or take that folder's security with it.
// The file is kept open for reading and writing: *handle receives it. With
// `scratch` set it is removed by the system when its handle is closed, also
// when the process dies. False, with out empty, when none could be made.
bool MakeBeside(const char* besidePath, const char* prefix, char* out,
               std::size_t size, HANDLE* handle, bool scratch) {
  static unsigned counter = 0;
  unsigned seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
  for (int attempt = 0; attempt < 64; ++attempt) {
    unsigned unique = (seed + counter++ * 0x9E37u) & 0xFFFFu;
    if (FormatNewFileName(besidePath, prefix, unique, out, size) == 0) break;
    WideName name(out);
    if (name.get() == nullptr) break;
    HANDLE h = CreateFileW(
        name.get(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        scratch ? FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE
                : FILE_ATTRIBUTE_NORMAL,
        nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *handle = h;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  if (size > 0) out[0] = '\0';
  return false;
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
    WideName name(out);
    if (name.get() != nullptr) DeleteFileW(name.get());
    if (size > 0) out[0] = '\0';
  }
  return f;
}

std::FILE* SystemMakeScratch(const char* besidePath, const char* prefix) {
  const std::size_t size = TempNameSize(besidePath);
  OwnedBytes name(static_cast<char*>(std::malloc(size)));
  if (name == nullptr) return nullptr;
  HANDLE h = INVALID_HANDLE_VALUE;
  return MakeBeside(besidePath, prefix, name.get(), size, &h, true) ? StreamOf(h) : nullptr;
}

FileStatus SystemMoveOver(const char* from, const char* to) {
  WideName source(from), target(to);
  if (source.get() == nullptr || target.get() == nullptr) return FileStatus::kFailed;
  return MoveFileExW(source.get(), target.get(), MOVEFILE_REPLACE_EXISTING)
             ? FileStatus::kDone
             : StatusOfError(GetLastError());
}

FileStatus SystemRemove(const char* path) {
  WideName name(path);
  if (name.get() == nullptr) return FileStatus::kFailed;
  if (DeleteFileW(name.get())) return FileStatus::kDone;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return FileStatus::kDone;
  return StatusOfError(error);
}

bool SystemCommit(std::FILE* file) {
  return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

// Opens the file as fopen does in the binary modes ("rb", "r+b", "wb",
// "w+b", "ab", "a+b"; "rb+" and the like too), shared for reading and
// writing as fopen shares it, but through the wide name; in one try, with
// the status of the system's error when it cannot.
FileStatus SystemOpenOnce(const char* path, const char* mode, std::FILE** file_r) {
  *file_r = nullptr;
  const bool update = std::strchr(mode, '+') != nullptr;
  DWORD access = 0, disposition = 0;
  int flags = _O_BINARY;
  switch (mode[0]) {
    case 'r':
      access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
      disposition = OPEN_EXISTING;
      if (!update) flags |= _O_RDONLY;
      break;
    case 'w':
      access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case 'a':
      access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      flags |= _O_APPEND;  // every write goes to the end
      break;
    default:
      return FileStatus::kFailed;
  }
  WideName name(path);
  if (name.get() == nullptr) return FileStatus::kFailed;
  HANDLE h = CreateFileW(name.get(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return StatusOfError(GetLastError());
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
  if (fd == -1) {
    CloseHandle(h);
    return FileStatus::kFailed;
  }
  std::FILE* f = _fdopen(fd, mode);
  if (f == nullptr) {
    _close(fd);
    return FileStatus::kFailed;
  }
  *file_r = f;
  return FileStatus::kDone;
}

std::FILE* SystemOpen(const char* path, const char* mode) {
  std::FILE* f = nullptr;
  SystemOpenOnce(path, mode, &f);
  return f;
}

// A FILETIME as one number.
unsigned long long TimeOf(const FILETIME& t) {
  return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The one function of ntdll the file services use, bound by name from the
// module that every process has loaded (nothing is loaded for it): in
// ntdll since NT 4, it is declared by no header of the Win32 API.
// FileBasicInformation's record, as ntdll fills it.
struct BasicInformation {
  LARGE_INTEGER creationTime, lastAccessTime, lastWriteTime, changeTime;
  ULONG attributes;
};
struct StatusBlock {
  union {
    LONG status;
    void* pointer;
  };
  ULONG_PTR information;
};
using QueryInformationFile = LONG(WINAPI*)(HANDLE file, StatusBlock* io, void* out,
                                           ULONG size, int informationClass);
constexpr int kFileBasicInformation = 4;

// NtQueryFullAttributesFile's record and its arguments: a file's times,
// sizes and attributes by its NT name ("\??\C:\..."), no handle opened.
struct NetworkOpenInformation {
  LARGE_INTEGER creationTime, lastAccessTime, lastWriteTime, changeTime;
  LARGE_INTEGER allocationSize, endOfFile;
  ULONG attributes;
};
struct CountedName {
  USHORT length, maximumLength;  // in bytes
  wchar_t* buffer;
};
struct ObjectAttributes {
  ULONG length;
  HANDLE rootDirectory;
  CountedName* objectName;
  ULONG attributes;
  void* securityDescriptor;
  void* securityQualityOfService;
};
using QueryFullAttributesFile = LONG(WINAPI*)(ObjectAttributes* object,
                                              NetworkOpenInformation* out);
constexpr ULONG kObjectCaseInsensitive = 0x40;

struct NtdllCalls {
  QueryInformationFile queryInformationFile = nullptr;
  QueryFullAttributesFile queryFullAttributesFile = nullptr;
};

// The table, bound the first time it is asked for. Binding again gives the
// same addresses, so two threads meeting here do no harm.
const NtdllCalls& Ntdll() {
  static NtdllCalls calls;
  static bool bound = false;
  if (!bound) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll != nullptr) {
      calls.queryInformationFile = reinterpret_cast<QueryInformationFile>(
          reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryInformationFile")));
      calls.queryFullAttributesFile = reinterpret_cast<QueryFullAttributesFile>(
          reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryFullAttributesFile")));
    }
    bound = true;
  }
  return calls;
}

// The change time of the open file, 0 when the system gives none (FAT
// keeps none; the call may be missing).
unsigned long long ChangeTimeOf(HANDLE h) {
  const NtdllCalls& nt = Ntdll();
  if (nt.queryInformationFile == nullptr) return 0;
  BasicInformation basic{};
  StatusBlock io{};
  if (nt.queryInformationFile(h, &io, &basic, sizeof basic, kFileBasicInformation) < 0)
    return 0;
  return static_cast<unsigned long long>(basic.changeTime.QuadPart);
}

bool SystemStampOf(const char* path, FileStamp* stamp) {
  WideName name(path);
  if (name.get() == nullptr) return false;
  // For its attributes only: no sharing mode of another program's handle
  // stands in the way, and the file's bytes are not reached. Without
  // FILE_FLAG_BACKUP_SEMANTICS a folder is not opened.
  HANDLE h = CreateFileW(name.get(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info) != 0 &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (known) {
      *stamp = FileStamp{};
      stamp->volume = info.dwVolumeSerialNumber;
      stamp->index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
                     info.nFileIndexLow;
      stamp->size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) |
                    info.nFileSizeLow;
      stamp->writeTime = TimeOf(info.ftLastWriteTime);
      stamp->changeTime = ChangeTimeOf(h);
    }
    CloseHandle(h);
    return known;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  // A file this process may not open even so: what its folder tells.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(name.get(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  *stamp = FileStamp{};
  stamp->size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                data.nFileSizeLow;
  stamp->writeTime = TimeOf(data.ftLastWriteTime);
  return true;
}

// One query by the file's NT name, which is its extended-length name with
// "\\?\" (or "\\.\") read as "\??\": no handle, so no sharing mode stands
// in the way, and under Wine no call to its server. Where the call is
// missing or refuses the name for another reason than its absence, the
// full stamp answers.
bool SystemTimesOf(const char* path, FileStamp* stamp) {
  const NtdllCalls& nt = Ntdll();
  WideName name(path);
  if (name.get() == nullptr) return false;
  const wchar_t* wide = name.get();
  std::size_t n = 0;
  while (wide[n] != L'\0') ++n;
  const bool prefixed = n >= 4 && wide[0] == L'\\' && wide[1] == L'\\' &&
                        (wide[2] == L'?' || wide[2] == L'.') && wide[3] == L'\\';
  if (nt.queryFullAttributesFile != nullptr && prefixed && n * 2 < 0xFFFF) {
    wchar_t* ntName = static_cast<wchar_t*>(std::malloc((n + 1) * sizeof(wchar_t)));
    if (ntName != nullptr) {
      std::memcpy(ntName, wide, (n + 1) * sizeof(wchar_t));
      ntName[1] = L'?';
      ntName[2] = L'?';
      CountedName counted{static_cast<USHORT>(n * 2), static_cast<USHORT>(n * 2), ntName};
      ObjectAttributes object{sizeof(ObjectAttributes), nullptr, &counted,
                              kObjectCaseInsensitive, nullptr, nullptr};
      NetworkOpenInformation info{};
      const LONG status = nt.queryFullAttributesFile(&object, &info);
      std::free(ntName);
      constexpr LONG kNameNotFound = static_cast<LONG>(0xC0000034);
      constexpr LONG kPathNotFound = static_cast<LONG>(0xC000003A);
      if (status == kNameNotFound || status == kPathNotFound) return false;
      if (status >= 0) {
        if ((info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
        *stamp = FileStamp{};
        stamp->size = static_cast<unsigned long long>(info.endOfFile.QuadPart);
        stamp->writeTime = static_cast<unsigned long long>(info.lastWriteTime.QuadPart);
        stamp->changeTime = static_cast<unsigned long long>(info.changeTime.QuadPart);
        return true;
      }
    }
  }
  if (!SystemStampOf(path, stamp)) return false;
  stamp->volume = stamp->index = 0;
  return true;
}

// The ANSI function, as the ANSI open resolves a relative name; a result
// that does not fit is refused.
std::size_t SystemFullPath(const char* path, char* out, std::size_t size) {
  if (size == 0 || size > 0xFFFFFFFFu) return 0;
  const DWORD n = GetFullPathNameA(path, static_cast<DWORD>(size), out, nullptr);
  if (n == 0 || n >= size) {
    out[0] = '\0';
    return 0;
  }
  return n;
}

// The appenders' turn: a lock on one byte far past any end of the file,
// taken by each appender while it looks at the size, renames, writes and,
// after a short write, cuts the file back. One that cannot have it within
// about a second in all (`*tries` rounds of 5 ms, shared by the rounds of
// one append) leaves its line out, so that no mail waits on a log: only an
// appender in its turn knows where its bytes begin, and so can take them
// back, and only while every write is made in a turn is the length it
// cuts back to its own.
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

// The file at `name` opened again with `access`, shared as the appenders
// share it; INVALID_HANDLE_VALUE when it cannot be.
HANDLE OpenShared(const wchar_t* name, DWORD access) {
  return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// True when the two are one file: the same volume and file index.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// False when the open file `h` is no longer the one named `name`: another
// appender renamed it to the old log while this one waited for its turn
// (or the name is gone). True also when it cannot be told.
bool StillNamed(HANDLE h, const wchar_t* name) {
  BY_HANDLE_FILE_INFORMATION held, named;
  if (!GetFileInformationByHandle(h, &held)) return true;
  HANDLE n = OpenShared(name, FILE_READ_ATTRIBUTES);
  if (n == INVALID_HANDLE_VALUE) return false;
  const bool same = !GetFileInformationByHandle(n, &named) || SameFile(held, named);
  CloseHandle(n);
  return same;
}

// Renames the log at `name` to `oldPath`, replacing an older one. True
// when it was renamed.
bool MoveToOld(const wchar_t* name, const char* oldPath) {
  WideName old(oldPath);
  return old.get() != nullptr &&
         MoveFileExW(name, old.get(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// Cuts the file open as `h` back to `size` bytes. The appending handle
// cannot do it (Windows cuts a file only through a handle with
// FILE_WRITE_DATA, though Wine lets the other do it too), so it goes
// through a second handle of the same name, and only while that name is
// still the same file.
void CutBack(HANDLE h, const wchar_t* name, LONGLONG size) {
  // FILE_READ_ATTRIBUTES for GetFileInformationByHandle, which Windows
  // refuses on a handle without it.
  HANDLE cut = OpenShared(name, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES);
  if (cut == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION held, named;
  LARGE_INTEGER at;
  at.QuadPart = size;
  if (GetFileInformationByHandle(h, &held) && GetFileInformationByHandle(cut, &named) &&
      SameFile(held, named) && SetFilePointerEx(cut, at, nullptr, FILE_BEGIN))
    SetEndOfFile(cut);
  CloseHandle(cut);
}

// Writes the n bytes in one write to the end of the file open as `h`
// (named `name`), `before` bytes long, in the appenders' turn. A write
// that comes out short (a full disk takes what fits) is taken back: the
// file is cut to `before` again, so that no part of a line stays to be
// glued to the next. True when every byte went.
bool WriteWhole(HANDLE h, const wchar_t* name, const char* bytes, std::size_t n,
                LONGLONG before) {
  DWORD written = 0;
  if (WriteFile(h, bytes, static_cast<DWORD>(n), &written, nullptr) && written == n)
    return true;
  LARGE_INTEGER after{};
  if (!GetFileSizeEx(h, &after) || after.QuadPart > before) CutBack(h, name, before);
  return false;
}

// The file at `name` opened for appending (made when it is not there) in
// the appenders' turn; INVALID_HANDLE_VALUE when it cannot be opened or the
// turn cannot be had within what is left of `*tries` (then *noTurn_r is
// set). The handle may read too: Windows refuses LockFileEx on a handle
// that may only append (Wine allows it). The caller ends the turn
// (EndTurn) and closes the handle. FILE_READ_ATTRIBUTES for the checks of
// which file it is (GetFileInformationByHandle).
HANDLE OpenInTurn(const wchar_t* name, int* tries, bool* noTurn_r) {
  *noTurn_r = false;
  HANDLE h = CreateFileW(name, FILE_READ_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE || TakeTurn(h, tries)) return h;
  CloseHandle(h);
  *noTurn_r = true;
  return INVALID_HANDLE_VALUE;
}

// Opened for appending without FILE_WRITE_DATA: the system puts every
// write at the end of the file, so that lines of two processes sharing the
// file do not mix. Not every file system (nor Wine) makes that one step,
// so the appenders also take turns (TakeTurn), and the size is read and
// the file renamed only in a turn, on a handle that is still the file of
// that name: an appender that finds the file renamed under it, or renames
// it, opens the new one and goes round again. Shared for reading, writing
// and deleting, so that another process may read, append or rename the
// file meanwhile. The log and its old name are reached through their
// extended-length names, as the mail's files are, at any length.
bool SystemAppend(const char* path, const char* bytes, std::size_t n,
                  unsigned long long limit, const char* oldPath) {
  WideName name(path);
  if (name.get() == nullptr || n > MAXDWORD) return false;
  int tries = kTurnTries;
  // A round more for each rename met; past kMostRenamesMet the line goes
  // where the handle points (the old log at worst), never lost.
  for (int round = 0;; ++round) {
    bool noTurn = false;
    HANDLE h = OpenInTurn(name.get(), &tries, &noTurn);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    const bool sized = GetFileSizeEx(h, &size) != 0;
    const bool again =
        round < kMostRenamesMet &&
        (!StillNamed(h, name.get()) ||
         (oldPath != nullptr && sized && size.QuadPart > 0 &&
          static_cast<unsigned long long>(size.QuadPart) + n > limit &&
          MoveToOld(name.get(), oldPath)));
    // Without its length before the line, a short write could not be
    // taken back: nothing is written then.
    const bool done = !again && sized && WriteWhole(h, name.get(), bytes, n, size.QuadPart);
    EndTurn(h);
    CloseHandle(h);
    if (!again) return done;
  }
}

// As SystemAppend's turn: the bytes `choose` picks in the turn, on a
// handle that is still the file of that name (one that a save by rename
// took away meanwhile is opened again), written in one write at the end.
// A file whose size cannot be had is not written: a short write could not
// be taken back. Whether the turn or the open failed is told apart so that
// the caller knows the file was not looked at.
AppendEnd SystemAppendInTurn(const char* path, AppendChoice choose, void* context) {
  WideName name(path);
  if (name.get() == nullptr) return AppendEnd::kFailed;
  int tries = kTurnTries;
  for (int round = 0;; ++round) {
    bool noTurn = false;
    HANDLE h = OpenInTurn(name.get(), &tries, &noTurn);
    if (h == INVALID_HANDLE_VALUE) return noTurn ? AppendEnd::kNoTurn : AppendEnd::kFailed;
    if (round < kMostRenamesMet && !StillNamed(h, name.get())) {
      EndTurn(h);
      CloseHandle(h);
      continue;
    }
    LARGE_INTEGER size{};
    AppendEnd end = AppendEnd::kFailed;
    if (GetFileSizeEx(h, &size)) {
      std::size_t n = 0;
      const char* bytes = choose(context, &n);
      if (bytes == nullptr || n == 0)
        end = AppendEnd::kNothing;
      else if (n <= MAXDWORD && WriteWhole(h, name.get(), bytes, n, size.QuadPart))
        end = AppendEnd::kWritten;
    }
    EndTurn(h);
    CloseHandle(h);
    return end;
  }
}

void SystemPause(unsigned ms) { Sleep(ms); }

// The attribute as the system keeps it: the user's (or a sync tool's)
// word that the file is not to be written. A folder is not a read-only
// file.
bool SystemIsReadOnly(const char* path) {
  WideName name(path);
  if (name.get() == nullptr) return false;
  const DWORD attributes = GetFileAttributesW(name.get());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// FindFirstFileW over the folder's wide name and the pattern; each name
// back in the ANSI code page, exactly or not at all (no best-fit
// characters), so that the name given is the file's.
bool SystemListFolder(const char* besidePath, const char* pattern,
                      bool (*visit)(const char* name, unsigned long long writeTime,
                                    void* context),
                      void* context) {
  const std::size_t folder = FolderLength(besidePath);
  const std::size_t n = std::strlen(pattern);
  OwnedBytes query(static_cast<char*>(std::malloc(folder + n + 1)));
  if (query == nullptr) return false;
  std::memcpy(query.get(), besidePath, folder);
  std::memcpy(query.get() + folder, pattern, n + 1);
  WideName name(query.get());
  if (name.get() == nullptr) return false;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(name.get(), &found);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  // A name of 255 UTF-16 units takes at most two bytes a unit.
  char ansi[2 * kMostNameBytes + 1];
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    BOOL lossy = FALSE;
    const int m = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, found.cFileName, -1,
                                      ansi, sizeof ansi, nullptr, &lossy);
    if (m <= 0 || lossy) continue;
    if (!visit(ansi, TimeOf(found.ftLastWriteTime), context)) break;
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return true;
}

// Opened for deletion only, sharing nothing: the open fails while any other
// handle is open on the file, whatever that one shares. The file goes when
// this handle closes. A link is removed itself, never what it points to.
FileStatus SystemRemoveUnheld(const char* path) {
  WideName name(path);
  if (name.get() == nullptr) return FileStatus::kFailed;
  HANDLE h = CreateFileW(name.get(), DELETE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return StatusOfError(GetLastError());
  CloseHandle(h);
  return FileStatus::kDone;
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
