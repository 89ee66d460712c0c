// The books kept in memory across mails. Reading a big book for every mail
// would cost its whole read each time, so a book read once is kept while
// its file stays what it was: its stamp (platform/files.h: which file, its
// size, last-write and change time) is looked at once per mail, and any
// part of it that differs reads the book again. Per mail a path already
// known costs one query of its times by path; the file's identity is asked
// only when a book is read, when a path is first met, or when the times
// differ. One file is kept once, whatever role or spelling of its path
// names it. Books are kept up to kKeptBooksBound bytes of book files in
// all, the least recently used let go first past that; a book larger than
// that, or one that memory cannot be had for, is read for the mail alone.
// No book file is held open between mails.
#pragma once

#include <cstddef>
#include <memory>

#include "address/book_file.h"
#include "platform/files.h"

namespace vmrn {

// The bytes of book files kept in all.
constexpr unsigned long long kKeptBooksBound = 128ull << 20;

struct KeptBook;

// One mail's use of one book (one role): the kept copy it took, or a read
// of its own. Lets go of it when destroyed.
class HeldBook {
 public:
  HeldBook() = default;
  ~HeldBook() { LetGo(); }
  HeldBook(const HeldBook&) = delete;
  HeldBook& operator=(const HeldBook&) = delete;

  // The book at `path` for this mail, looked at the first time only: the
  // kept copy of that file (whichever role or path it was read under)
  // while its stamp is the one it was read with (or while `other`, the
  // other role's hold of this mail, uses it), else the file read again
  // and kept when it fits the bound, else read for this mail alone. A kept
  // book whose stamp can be had but that cannot be read now (another
  // program holds it for a moment) gives its kept copy: it is the same
  // book, and the next mail tries again. Null only when no memory for it
  // can be had. The book stays this hold's until LetGo().
  BookFile* Take(const char* path, const HeldBook* other);
  // Lets go of the book, so that the next Take() looks at the file again.
  void LetGo();
  // The stamp of the kept copy taken; a stamp of zeros for a read of this
  // mail alone.
  FileStamp KeptStamp() const;
  // After this hold's book got the n bytes this plug-in appended to the
  // file at `path` (BookFile::Append), in a turn that began with the file
  // stamped `before`: a kept copy takes the file's new stamp when the file
  // grew by just those bytes, so the next mail need not read it again;
  // else it is read again at its next look.
  void AppendedOwn(const char* path, const FileStamp& before, std::size_t n);

 private:
  BookFile* Alone(std::unique_ptr<BookFile> read);
  BookFile* Use(KeptBook* kept);
  BookFile* ReadAnew(const char* path, const char* full, std::size_t n, const FileStamp& stamp,
                     KeptBook* k);

  bool looked_ = false;
  BookFile* book_ = nullptr;  // the book in use: own_'s or kept_'s
  std::unique_ptr<BookFile> own_;  // read for this mail alone
  KeptBook* kept_ = nullptr;  // kept, one reference this hold's
};

// What a test may see of the kept books, and its one way to forget them.
struct KeptBooksSeen {
  std::size_t count = 0;             // books kept
  unsigned long long fileBytes = 0;  // bytes of their files
  std::size_t heldBytes = 0;         // bytes their copies hold in memory
};
enum class KeptBooksHook { kLook, kForget };
// For tests only: the kept books as they are now (kLook), or after all
// are let go (kForget, which a mail using one does not notice: it keeps
// its copy to its end).
KeptBooksSeen TestHookKeptBooks(KeptBooksHook hook = KeptBooksHook::kLook);

}  // namespace vmrn
