// A short, process-wide list of paths to remember between mails: files a
// mail could not remove yet, leftovers the log has named. Each path is a
// copy from std::malloc (CopyText), held raw: the list moves its entries as
// bytes when the oldest gives way, which an owner does not allow, and frees
// each in KeepIf. Only the host's thread uses one, one mail at a time.
#pragma once

#include <cstdlib>
#include <cstring>

#include "platform/owned.h"

namespace vmrn {

template <int N>
class PathNotes {
 public:
  // Keeps a copy of `path`, the newest. Without the memory for the copy
  // the path is not noted.
  void Add(const char* path) {
    char* copy = CopyText(path).release();
    if (copy == nullptr) return;
    if (count_ == N) {
      std::free(paths_[0]);
      std::memmove(paths_, paths_ + 1, (N - 1) * sizeof paths_[0]);
      --count_;
    }
    paths_[count_++] = copy;
  }

  // True when the list holds `path`, byte for byte.
  bool Has(const char* path) const {
    for (int i = 0; i < count_; ++i)
      if (std::strcmp(paths_[i], path) == 0) return true;
    return false;
  }

  // Keeps, in their order, the paths for which keep(path) is true, and
  // forgets the others.
  template <typename Keep>
  void KeepIf(Keep keep) {
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
      if (keep(paths_[i])) {
        paths_[kept++] = paths_[i];
      } else {
        std::free(paths_[i]);
      }
    }
    count_ = kept;
  }

  // Forgets every path.
  void Clear() {
    KeepIf([](const char*) { return false; });
  }

  // The oldest path, or null; valid until the list changes.
  const char* Oldest() const { return count_ > 0 ? paths_[0] : nullptr; }

 private:
  char* paths_[N] = {};
  int count_ = 0;
};

}  // namespace vmrn
