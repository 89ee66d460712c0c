#include "tests/unit/counting_files.h"

#include <cstring>

#include "platform/files.h"

namespace testing_files {

namespace {

// The table takes plain functions, which carry no object, so they reach it through this pointer.
CountingFiles* counting = nullptr;

std::FILE* CountOpen(const char* path, const char* mode) {
  ++counting->opens[path];
  return vmrn::SystemFiles.open(path, mode);
}

std::FILE* CountMakeTemp(const char* beside, const char* prefix, char* out,
                         std::size_t size) {
  std::FILE* made = vmrn::SystemFiles.makeTemp(beside, prefix, out, size);
  if (made) {
    ++counting->tempFiles;
    counting->tempNames.push_back(out);
  }
  return made;
}

std::FILE* CountMakeScratch(const char* beside, const char* prefix) {
  if (counting->failScratch) return nullptr;
  std::FILE* f = vmrn::SystemFiles.makeScratch(beside, prefix);
  if (f != nullptr) ++counting->scratchFiles;
  return f;
}

// A failure still to come, as the status the system's error gives.
bool Fails(CountingFiles::Failures& f, vmrn::FileStatus* status) {
  // With times at 2, two tries fail and the third reaches the system. The status is set only on a
  // failure.
  if (f.times <= 0) return false;
  --f.times;
  *status = vmrn::StatusOfError(f.code);
  return true;
}

vmrn::FileStatus CountMoveOver(const char* from, const char* to) {
  ++counting->renames;
  vmrn::FileStatus status;
  if (Fails(counting->failMove, &status)) return status;
  // Runs just before the real move, so a test can change the files at that moment; a try made to
  // fail does not get here.
  if (counting->beforeMove) counting->beforeMove(from, to);
  return vmrn::SystemFiles.moveOver(from, to);
}

vmrn::FileStatus CountRemove(const char* path) {
  ++counting->removes;
  vmrn::FileStatus status;
  if (Fails(counting->failRemove, &status)) return status;
  return vmrn::SystemFiles.remove(path);
}

bool CountCommit(std::FILE* file) {
  ++counting->flushes;
  return vmrn::SystemFiles.commit(file);
}

bool CountStampOf(const char* path, vmrn::FileStamp* stamp) {
  ++counting->stamps[path];
  ++counting->identities[path];
  return vmrn::SystemFiles.stampOf(path, stamp);
}

bool CountTimesOf(const char* path, vmrn::FileStamp* stamp) {
  ++counting->stamps[path];
  return vmrn::SystemFiles.timesOf(path, stamp);
}

bool CountAppend(const char* path, const char* bytes, std::size_t n,
                 unsigned long long limit, const char* oldPath) {
  ++counting->appends[path];
  return vmrn::SystemFiles.append(path, bytes, n, limit, oldPath);
}

vmrn::FileStatus CountOpenOnce(const char* path, const char* mode, std::FILE** file_r) {
  ++counting->opens[path];
  vmrn::FileStatus status;
  const bool update = std::strchr(mode, '+') != nullptr;
  if (Fails(update ? counting->failOpenWrite : counting->failOpenRead, &status)) {
    *file_r = nullptr;
    return status;
  }
  return vmrn::SystemFiles.openOnce(path, mode, file_r);
}

bool CountIsReadOnly(const char* path) {
  ++counting->readOnlyQueries[path];
  for (const std::string& p : counting->readOnly)
    if (p == path) return true;
  return vmrn::SystemFiles.isReadOnly(path);
}

void CountPause(unsigned ms) {
  counting->pauses.push_back(ms);
  if (counting->realPauses) vmrn::SystemFiles.pause(ms);
}

bool CountListFolder(const char* beside, const char* pattern,
                     bool (*visit)(const char*, unsigned long long, void*),
                     void* context) {
  ++counting->listings;
  return vmrn::SystemFiles.listFolder(beside, pattern, visit, context);
}

vmrn::FileStatus CountRemoveUnheld(const char* path) {
  if (counting->heldPaths.count(path)) return vmrn::FileStatus::kHeld;
  const vmrn::FileStatus status = vmrn::SystemFiles.removeUnheld(path);
  if (status == vmrn::FileStatus::kDone) counting->removedUnheld.push_back(path);
  return status;
}

vmrn::AppendEnd CountAppendInTurn(const char* path, vmrn::AppendChoice choose,
                                  void* context) {
  ++counting->appends[path];
  return vmrn::SystemFiles.appendInTurn(path, choose, context);
}

}  // namespace

CountingFiles::CountingFiles() {
  counting = this;
  vmrn::Files = {CountOpen,        CountMakeTemp,   CountMakeScratch,
                 CountMoveOver,    CountRemove,     CountCommit,
                 CountStampOf,    vmrn::SystemFiles.fullPath,
                 CountAppend,      CountPause,      CountOpenOnce,
                 CountIsReadOnly,  CountListFolder, CountRemoveUnheld,
                 CountAppendInTurn, CountTimesOf};
}

CountingFiles::~CountingFiles() {
  vmrn::Files = vmrn::SystemFiles;
  counting = nullptr;
}

void CountingFiles::Clear() {
  opens.clear();
  stamps.clear();
  identities.clear();
  appends.clear();
  readOnlyQueries.clear();
  tempFiles = scratchFiles = flushes = renames = removes = listings = 0;
  removedUnheld.clear();
  tempNames.clear();
  pauses.clear();
}

// Paths are compared as text, so another spelling of the same file gives 0.
int CountingFiles::OpensOf(const std::string& path) const {
  auto it = opens.find(path);
  return it == opens.end() ? 0 : it->second;
}

int CountingFiles::StampsOf(const std::string& path) const {
  auto it = stamps.find(path);
  return it == stamps.end() ? 0 : it->second;
}

}  // namespace testing_files
