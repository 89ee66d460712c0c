// The file services the filters need beyond the C library: opening files,
// temporary files beside the mail, replacing a file in one step, flushing
// to disk, and appending a line to a log. One implementation per platform, reached through one
// table so that the tests can count what a mail costs.
//
// Paths are in the ANSI code page, as the host hands them over. On
// Windows every service but fullPath reaches the file
// through its extended-length name ("\\?\", platform/long_path.h) and the
// wide API, so a path may be longer than MAX_PATH.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace vmrn {

// Room for a path, terminator included (the Windows MAX_PATH).
constexpr std::size_t kPathSize = 260;

// What a file operation that another program can stand in the way of came
// to. A virus scanner or the search indexer opens every new file for a
// moment right after it is written; while it holds a file, Windows refuses
// to move or remove it.
enum class FileStatus {
  kDone,
  kHeld,    // another program has the file open or locked: worth another
            // try a moment later
  kFailed,  // anything else: final
};

// The Win32 error codes that say another program holds the file.
constexpr unsigned long kErrorAccessDenied = 5;
constexpr unsigned long kErrorSharingViolation = 32;
constexpr unsigned long kErrorLockViolation = 33;

// The status of a call that failed with the Win32 error `code`.
constexpr FileStatus StatusOfError(unsigned long code) {
  return code == kErrorAccessDenied || code == kErrorSharingViolation ||
                 code == kErrorLockViolation
             ? FileStatus::kHeld
             : FileStatus::kFailed;
}

// The room a temporary file's name beside `besidePath` takes, terminator
// included: the folder part of the path, the prefix, four digits, "-", the
// mail's file name (or, for a long one, a shorter form of it) and ".tmp"
// (platform/new_file_name.h).
inline std::size_t TempNameSize(const char* besidePath) {
  return std::strlen(besidePath) + sizeof "GRD0000-.tmp";
}

// What tells a change of a file without reading it: which file it is (its
// volume's serial number and its index there: a save by rename, even one
// that keeps the last-write time, gives a new file), its size, its
// last-write time and its change time, in 100 ns units since 1601 (the
// Windows FILETIME; the native build converts), as the file's own file
// system keeps them. The change time moves with every write, also one whose
// last-write time is set back afterwards; a file system without one (FAT)
// gives 0, as does one that cannot tell the file's identity for its two
// parts. Two stamps are the same file unchanged only when every part is
// equal.
struct FileStamp {
  unsigned long long volume = 0;
  unsigned long long index = 0;
  unsigned long long size = 0;
  unsigned long long writeTime = 0;
  unsigned long long changeTime = 0;
  bool operator==(const FileStamp&) const = default;
  // True when the stamp names its file: two stamps with the same volume
  // and index are one file, whatever path reached it.
  bool Identified() const { return volume != 0 || index != 0; }
  bool SameFile(const FileStamp& other) const {
    return Identified() && volume == other.volume && index == other.index;
  }
  // True when the size and both times are those of `other`: with the same
  // identity, the same file unchanged.
  bool SameTimes(const FileStamp& other) const {
    return size == other.size && writeTime == other.writeTime &&
           changeTime == other.changeTime;
  }
};

// What an append made in the appenders' turn came to.
enum class AppendEnd {
  kWritten,  // every byte the caller chose went to the file
  kNothing,  // the caller chose to write nothing
  kNoTurn,   // the turn could not be had within about a second: nothing written
  kFailed,   // the file could not be opened or written: nothing of it stays
};

// The caller's choice in the turn: the bytes to append (n in *n_r), which
// stay the caller's and live until the append returns; null for none.
using AppendChoice = const char* (*)(void* context, std::size_t* n_r);

struct FileServices {
  // Opens a file like fopen (binary modes only). Null when it cannot.
  std::FILE* (*open)(const char* path, const char* mode);
  // Creates a new, empty file named for the file at `besidePath` with the
  // three-letter prefix and a unique hexadecimal number
  // (FormatNewFileName, platform/new_file_name.h), in its folder and
  // nowhere else (so that it can replace that file by a rename on the
  // same drive, and gets that folder's security), and opens it for reading
  // and writing. The name goes into out[size], which has room for
  // TempNameSize(besidePath) bytes. Returns the open file, or null with out
  // empty when no file could be made there.
  std::FILE* (*makeTemp)(const char* besidePath, const char* prefix, char* out,
                         std::size_t size);
  // Makes a scratch file the same way, under the same kind of name, beside
  // the mail only, opened for reading and writing, that the system removes
  // when it is closed, also when the process dies. Only a crash of the
  // system or a power cut leaves one behind (the removal never comes);
  // its name then lets the sweep of the folder remove it
  // (mail/leftovers.h). Null when none could be made.
  std::FILE* (*makeScratch)(const char* besidePath, const char* prefix);
  // Moves `from` over `to` in one step, replacing it, in one try. On
  // failure both files are as they were.
  FileStatus (*moveOver)(const char* from, const char* to);
  // Removes a file, in one try; kDone also when it is not there.
  FileStatus (*remove)(const char* path);
  // Flushes the stream's buffers and the system's cache of the file to
  // disk. True when both went.
  bool (*commit)(std::FILE* file);
  // The stamp of the file at `path` in *stamp (natively one stat; on
  // Windows a handle opened for its attributes only, sharing everything,
  // so that it works while another program holds the file, asked with
  // GetFileInformationByHandle and NtQueryInformationFile and closed at
  // once; where that handle cannot be had, GetFileAttributesEx gives the
  // size and last-write time alone). True with the stamp; false when there
  // is no such file (or a folder there) or it cannot be asked. Reads none
  // of its bytes.
  bool (*stampOf)(const char* path, FileStamp* stamp);
  // The full path of `path` in out[size]: a relative one resolved against
  // the working folder as opening it would (text work, no file is
  // reached). Returns its length; 0 when it does not fit or cannot be made.
  std::size_t (*fullPath)(const char* path, char* out, std::size_t size);
  // Appends the n bytes to the end of the file at `path` (made when it is
  // not there) in one write, opened, written and closed again: two
  // processes appending to one file never mix their bytes, and the file
  // may be renamed while another process holds it open this way. With
  // `oldPath` set, a file that is not empty and that the bytes would take
  // past `limit` is first renamed to `oldPath` (replacing it) and the
  // bytes start a new file. The appenders take turns for the size, the
  // rename, the write and its undoing, so that of several meeting the
  // limit at once one renames and the others write to the new file. The
  // bytes go in whole or not at all: a write that comes out short (a full
  // disk) is taken back, in the same turn, by cutting the file to its
  // length before it; an appender that cannot have its turn within about
  // a second writes nothing. Both paths may be of any length. True when
  // every byte went, false when none did.
  bool (*append)(const char* path, const char* bytes, std::size_t n,
                 unsigned long long limit, const char* oldPath);
  // Waits `ms` milliseconds: the pause before another try at a file that
  // another program holds.
  void (*pause)(unsigned ms);
  // Opens a file as `open` does, in one try, and says what came of it:
  // kDone with the stream in *file_r (the caller closes it); kHeld when
  // another program has it open or locked (access denied, a sharing or a
  // lock violation), worth another try a moment later; kFailed for
  // anything else (no such file among them). *file_r is null unless kDone.
  FileStatus (*openOnce)(const char* path, const char* mode, std::FILE** file_r);
  // True when the file at `path` has the read-only attribute (natively: its
  // owner may not write it); false when not, when there is no such file, or
  // when it cannot be asked. One query of the file system, which another
  // program's handle does not stand in the way of; opens nothing.
  bool (*isReadOnly)(const char* path);
  // Calls visit(name, writeTime, context) for each file (not a folder) in
  // the folder of `besidePath` whose name matches `pattern` ("*" for any
  // run of characters), until visit returns false: its name without the
  // folder, in the ANSI code page, and its last-write time (FileStamp's
  // units). On Windows the system matches (letter case ignored, and a
  // short 8.3 name may match too), so visit tests the name it gets; a name
  // the ANSI code page cannot hold exactly is passed over. True when the
  // folder could be read (also when nothing matched).
  bool (*listFolder)(const char* besidePath, const char* pattern,
                     bool (*visit)(const char* name, unsigned long long writeTime,
                                   void* context),
                     void* context);
  // Removes the file at `path` only when nobody else has it open: it is
  // opened for deletion sharing nothing, and goes as it is closed. kDone
  // when it was removed; kHeld when another program has it open (or the
  // system refuses: a read-only file); kFailed otherwise (it is not there).
  FileStatus (*removeUnheld)(const char* path);
  // Appends to a file that several processes share (made when it is not
  // there, as "ab" makes it) what `choose` picks while it holds the
  // appenders' turn, the same turn `append` takes: no other appender of
  // this plug-in writes the file from before `choose` is called until the
  // bytes are in, so `choose` may read the file by its path and decide on
  // it as it is then. The bytes go in one write, whole or not at all (a
  // short write is cut back). One that cannot have the turn within about
  // a second writes nothing and does not call `choose`.
  AppendEnd (*appendInTurn)(const char* path, AppendChoice choose, void* context);
  // The size, last-write time and change time of the file at `path` in
  // *stamp, its identity left 0: what tells a file already known by its
  // identity changed, in one query by path that opens nothing (on Windows
  // NtQueryFullAttributesFile; where that cannot answer, stampOf's
  // answer without the identity). True with the times; false when there is
  // no such file (or a folder there) or it cannot be asked.
  bool (*timesOf)(const char* path, FileStamp* stamp);
};

// The platform's own services.
extern const FileServices SystemFiles;

// The services in use: SystemFiles, unless a test has put others in.
extern FileServices Files;

inline std::FILE* OpenFile(const char* path, const char* mode) {
  return Files.open(path, mode);
}
inline std::FILE* MakeTempFile(const char* besidePath, const char* prefix,
                               char* out, std::size_t size) {
  return Files.makeTemp(besidePath, prefix, out, size);
}
inline std::FILE* MakeScratchFile(const char* besidePath, const char* prefix) {
  return Files.makeScratch(besidePath, prefix);
}
// One try of the move, true when it succeeded. The working copy tries
// again while the file is held (platform/held_files.h).
inline bool MoveFileOver(const char* from, const char* to) {
  return Files.moveOver(from, to) == FileStatus::kDone;
}
// One try of the removal, true when the file is gone.
inline bool RemoveFile(const char* path) { return Files.remove(path) == FileStatus::kDone; }
inline bool CommitFile(std::FILE* file) { return Files.commit(file); }
inline bool StampOfFile(const char* path, FileStamp* stamp) {
  return Files.stampOf(path, stamp);
}
inline bool TimesOfFile(const char* path, FileStamp* stamp) {
  return Files.timesOf(path, stamp);
}
inline std::size_t FullPathOf(const char* path, char* out, std::size_t size) {
  return Files.fullPath(path, out, size);
}
// A read-only mail is the user's word: it is never written, and never
// waited for.
inline bool IsReadOnlyFile(const char* path) { return Files.isReadOnly(path); }
inline bool ListFolder(const char* besidePath, const char* pattern,
                       bool (*visit)(const char* name, unsigned long long writeTime,
                                     void* context),
                       void* context) {
  return Files.listFolder(besidePath, pattern, visit, context);
}
inline AppendEnd AppendInTurn(const char* path, AppendChoice choose, void* context) {
  return Files.appendInTurn(path, choose, context);
}
inline bool AppendToFile(const char* path, const char* bytes, std::size_t n,
                         unsigned long long limit, const char* oldPath) {
  return Files.append(path, bytes, n, limit, oldPath);
}

}  // namespace vmrn
