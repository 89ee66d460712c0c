#include "tests/unit/counting_files.h"

#include "platform/files.h"

namespace testing_files {

namespace {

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

int CountMoveOver(const char* from, const char* to) {
  ++counting->renames;
  return vmrn::SystemFiles.moveOver(from, to);
}

int CountRemove(const char* path) { return vmrn::SystemFiles.remove(path); }

int CountCommit(std::FILE* file) {
  ++counting->flushes;
  return vmrn::SystemFiles.commit(file);
}

int CountSizeOf(const char* path, unsigned long long* size) {
  return vmrn::SystemFiles.sizeOf(path, size);
}

int CountAppend(const char* path, const char* bytes, std::size_t n,
                unsigned long long limit, const char* oldPath) {
  ++counting->appends[path];
  return vmrn::SystemFiles.append(path, bytes, n, limit, oldPath);
}

}  // namespace

CountingFiles::CountingFiles() {
  counting = this;
  vmrn::Files = {CountOpen,     CountMakeTemp, CountMakeScratch,
                 CountMoveOver, CountRemove,   CountCommit,
                 CountSizeOf,   CountAppend};
}

CountingFiles::~CountingFiles() {
  vmrn::Files = vmrn::SystemFiles;
  counting = nullptr;
}

void CountingFiles::Clear() {
  opens.clear();
  appends.clear();
  tempFiles = scratchFiles = flushes = renames = 0;
  tempNames.clear();
}

int CountingFiles::OpensOf(const std::string& path) const {
  auto it = opens.find(path);
  return it == opens.end() ? 0 : it->second;
}

}  // namespace testing_files
