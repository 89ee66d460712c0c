#include "address/kept_books.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/long_path.h"
#include "platform/owned.h"

namespace vmrn {

namespace {

// The spellings of its path a kept book is known by at most; one met
// beyond them costs a query of the file's identity per mail.
constexpr int kSpellingsMost = 4;

}  // namespace

// One book file as read for an earlier mail, and the stamp it was read
// with. Counted: the list of kept books holds one reference while it
// lists it, and each mail that uses it one; the last Unref frees it. It is
// made with new and freed with delete there, since no one owner outlives
// the others.
struct KeptBook {
  OwnedBytes paths[kSpellingsMost];  // full paths that named it; [0] it was read under
  FileStamp stamp;
  bool stale = false;  // read again at the next look, whatever the stamp
  int refs = 1;
  unsigned long long used = 0;  // when a mail last took it, for letting go
  std::unique_ptr<BookFile> book;

  bool NamedBy(const char* full) const {
    for (const OwnedBytes& p : paths)
      if (p != nullptr && std::strcmp(p.get(), full) == 0) return true;
    return false;
  }
  // Remembers `full` as a spelling of this book, when there is room.
  void KnowAs(const char* full) {
    if (NamedBy(full)) return;
    for (OwnedBytes& p : paths)
      if (p == nullptr) {
        p = CopyText(full);
        return;
      }
  }
  // Forgets `full` as a spelling, unless the book was read under it.
  void Forget(const char* full) {
    for (int i = 1; i < kSpellingsMost; ++i)
      if (paths[i] != nullptr && std::strcmp(paths[i].get(), full) == 0) paths[i].reset();
  }
};

namespace {

void Ref(KeptBook* k) { ++k->refs; }
void Unref(KeptBook* k) {
  if (--k->refs == 0) delete k;
}

// Every kept book of the process, at most a few. The plug-in handles one
// mail at a time on the host's thread, so one list serves. Freed at
// unload by the destructor, which only frees memory.
constexpr int kKeptBooksMost = 8;

struct KeptBooks {
  KeptBook* books[kKeptBooksMost] = {};
  unsigned long long clock = 0;

  ~KeptBooks() { Clear(); }

  // The kept copy known by the full path `full`, null when none.
  KeptBook* Named(const char* full) {
    for (KeptBook* k : books)
      if (k != nullptr && k->NamedBy(full)) return k;
    return nullptr;
  }
  // The kept copy of the file whose stamp is `stamp`: the one of the same
  // file (volume and index), else, for a stamp that names no file or a
  // file not kept, the one read under the full path `full` (a file saved
  // by rename there since, or one whose identity is not known). Null when
  // neither is kept.
  KeptBook* Find(const FileStamp& stamp, const char* full) {
    for (KeptBook* k : books)
      if (k != nullptr && k->stamp.SameFile(stamp)) return k;
    for (KeptBook* k : books)
      if (k != nullptr && std::strcmp(k->paths[0].get(), full) == 0) return k;
    return nullptr;
  }
  void Drop(KeptBook* gone) {
    for (KeptBook*& k : books)
      if (k == gone) {
        k = nullptr;
        Unref(gone);
      }
  }
  void Clear() {
    for (KeptBook* k : books)
      if (k != nullptr) Drop(k);
  }
  unsigned long long FileBytes() const {
    unsigned long long n = 0;
    for (const KeptBook* k : books)
      if (k != nullptr) n += k->book->Length();
    return n;
  }
  // Lets the least recently used books go until `more` bytes fit the
  // bound and a slot is free; a book a mail uses now stays. Puts `k` in.
  bool Add(KeptBook* fresh, unsigned long long more) {
    for (;;) {
      KeptBook** slot = nullptr;
      for (KeptBook*& k : books)
        if (k == nullptr) slot = &k;
      if (FileBytes() + more <= kKeptBooksBound && slot != nullptr) {
        *slot = fresh;
        return true;
      }
      KeptBook* oldest = nullptr;
      for (KeptBook* k : books)
        if (k != nullptr && k->refs == 1 && (oldest == nullptr || k->used < oldest->used))
          oldest = k;
      if (oldest == nullptr) return false;
      Drop(oldest);
    }
  }
};

KeptBooks kept;

}  // namespace

KeptBooksSeen TestHookKeptBooks(KeptBooksHook hook) {
  if (hook == KeptBooksHook::kForget) kept.Clear();
  KeptBooksSeen seen;
  for (const KeptBook* k : kept.books)
    if (k != nullptr) {
      ++seen.count;
      seen.heldBytes += k->book->HeldBytes();
    }
  seen.fileBytes = kept.FileBytes();
  return seen;
}

void HeldBook::LetGo() {
  own_.reset();
  if (kept_ != nullptr) Unref(kept_);
  kept_ = nullptr;
  book_ = nullptr;
  looked_ = false;
}

FileStamp HeldBook::KeptStamp() const { return kept_ != nullptr ? kept_->stamp : FileStamp{}; }

// A read for this mail alone: `read`, or one made now. Null without memory.
BookFile* HeldBook::Alone(std::unique_ptr<BookFile> read) {
  own_ = read != nullptr ? std::move(read)
                         : std::unique_ptr<BookFile>(new (std::nothrow) BookFile);
  return book_ = own_.get();
}

BookFile* HeldBook::Use(KeptBook* k) {
  k->used = ++kept.clock;
  Ref(k);
  kept_ = k;
  return book_ = k->book.get();
}

BookFile* HeldBook::Take(const char* path, const HeldBook* other) {
  if (looked_) return book_;
  looked_ = true;
  if (path[0] == '\0') return Alone(nullptr);
  // Without a full path or a stamp the book is read as it always was (a
  // book that is not there then simply cannot be opened).
  OwnedBytes full(static_cast<char*>(std::malloc(kLongPathSize)));
  const std::size_t n = full != nullptr ? FullPathOf(path, full.get(), kLongPathSize) : 0;
  if (n == 0) return Alone(nullptr);
  KeptBook* k = kept.Named(full.get());
  if (k != nullptr && !k->stale) {
    // Known under this spelling: its times tell whether it is as kept.
    FileStamp times;
    if (!TimesOfFile(path, &times)) {
      kept.Drop(k);  // gone
      return Alone(nullptr);
    }
    // Without a change time (FAT) a file saved by rename may keep both
    // times and the size: its identity tells.
    if ((times.changeTime != 0 && times.SameTimes(k->stamp)) ||
        (other != nullptr && other->kept_ == k))
      return Use(k);
    k->Forget(full.get());  // a spelling that may name another file now
  }
  FileStamp stamp;
  if (!StampOfFile(path, &stamp) || stamp.size > kKeptBooksBound) {
    // Gone (or past the bound): what was kept under this path goes too.
    if (KeptBook* gone = kept.Named(full.get())) kept.Drop(gone);
    return Alone(nullptr);
  }
  k = kept.Find(stamp, full.get());
  if (k != nullptr &&
      ((other != nullptr && other->kept_ == k) || (!k->stale && k->stamp == stamp))) {
    k->KnowAs(full.get());
    return Use(k);
  }
  return ReadAnew(path, full.get(), n, stamp, k);
}

// The book read again from its file stamped `stamp` at `path` (full[0, n)
// its full path), and kept in place of `k` (its kept copy or null) when it
// fits the bound; when it cannot be read now, `k` as it was kept.
BookFile* HeldBook::ReadAnew(const char* path, const char* full, std::size_t n,
                             const FileStamp& stamp, KeptBook* k) {
  KeptBook* fresh = new (std::nothrow) KeptBook;
  if (fresh != nullptr) fresh->book.reset(new (std::nothrow) BookFile);
  if (fresh == nullptr || fresh->book == nullptr ||
      (fresh->paths[0] = CopyBytes(full, n)) == nullptr) {
    if (fresh != nullptr) Unref(fresh);
    return Alone(nullptr);
  }
  fresh->stamp = stamp;
  // The stamp was taken before the read: a change made while it reads
  // shows as a new stamp at the next mail.
  const bool read = fresh->book->Load(path);
  if (!read && k != nullptr && !fresh->book->noMemory()) {
    Unref(fresh);
    return Use(k);  // held for a moment: the book as it was kept
  }
  if (k != nullptr) kept.Drop(k);
  if (read && fresh->book->Length() <= kKeptBooksBound && kept.Add(fresh, fresh->book->Length()))
    return Use(fresh);
  // Not kept: this mail uses what was read, later mails read it again.
  std::unique_ptr<BookFile> mine = std::move(fresh->book);
  Unref(fresh);
  return Alone(std::move(mine));
}

void HeldBook::AppendedOwn(const char* path, const FileStamp& before, std::size_t n) {
  if (kept_ == nullptr) return;
  FileStamp after;
  if (TimesOfFile(path, &after) && after.size == before.size + n &&
      kept_->book->Loaded() && kept_->book->Length() == after.size) {
    after.volume = before.volume;
    after.index = before.index;
    kept_->stamp = after;
  } else {
    kept_->stale = true;
  }
}

}  // namespace vmrn
