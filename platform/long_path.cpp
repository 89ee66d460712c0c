/*
 * Rewrites an absolute path in one pass, without asking the file system. ExtendedPath recognises
 * the kind of root, writes the matching prefix through Name, then walks the remaining parts and
 * resolves the dot parts against what is already written. Name carries the bounds check for all of
 * it, so a result that does not fit shows only in Finish.
 */
#include "platform/long_path.h"

namespace vmrn {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The output, bounded: a write that does not fit spoils it.
class Name {
 public:
  Name(wchar_t* out, std::size_t size) : out_(out), size_(size) {}
  void Put(const wchar_t* text, std::size_t n) {
    // The >= keeps one place free for the terminator: with size 8, at most 7 characters go in.
    // Failure sticks, since a later ".." would otherwise drop the wrong part.
    if (!ok_ || n >= size_ - length_) {
      ok_ = false;
      return;
    }
    for (std::size_t i = 0; i < n; ++i) out_[length_++] = text[i];
  }
  void Put(const wchar_t* text) {
    std::size_t n = 0;
    while (text[n] != L'\0') ++n;
    Put(text, n);
  }
  // Drops the last part written after the root, with its separator.
  void DropPart(std::size_t root) {
    while (length_ > root && out_[length_ - 1] != L'\\') --length_;
    if (length_ > root) --length_;
  }
  bool EndsInSeparator() const { return length_ > 0 && out_[length_ - 1] == L'\\'; }
  std::size_t length() const { return length_; }
  std::size_t Finish() {
    // Reports an overflow even if dropped parts would have made the final name fit.
    if (!ok_) {
      if (size_ > 0) out_[0] = L'\0';
      return 0;
    }
    out_[length_] = L'\0';
    return length_;
  }

 private:
  wchar_t* out_;
  std::size_t size_;
  std::size_t length_ = 0;
  bool ok_ = true;
};

// The end of the part that starts at `p`.
const wchar_t* PartEnd(const wchar_t* p) {
  while (*p != L'\0' && !IsSeparator(*p)) ++p;
  return p;
}

}  // namespace

std::size_t ExtendedPath(const wchar_t* path, wchar_t* out, std::size_t size) {
  if (size == 0) return 0;
  Name name(out, size);
  const auto refuse = [&] {
    out[0] = L'\0';
    return std::size_t{0};
  };
  const bool verbatim = path[0] == L'\\' && path[1] == L'\\' &&
                        (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
  if (verbatim) {
    name.Put(path);
    return name.Finish();
  }
  const wchar_t* rest;
  bool drive = false;
  if (((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
      path[1] == L':' && IsSeparator(path[2])) {
    name.Put(L"\\\\?\\");
    name.Put(path, 2);
    rest = path + 2;
    drive = true;
  } else if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    const wchar_t* server = path + 2;
    const wchar_t* serverEnd = PartEnd(server);
    if (serverEnd == server || *serverEnd == L'\0') return refuse();
    const wchar_t* share = serverEnd + 1;
    const wchar_t* shareEnd = PartEnd(share);
    // A doubled separator after the server gives an empty share and is refused; runs are merged
    // only behind the root.
    if (shareEnd == share) return refuse();
    name.Put(L"\\\\?\\UNC\\");
    name.Put(server, static_cast<std::size_t>(serverEnd - server));
    name.Put(L"\\");
    name.Put(share, static_cast<std::size_t>(shareEnd - share));
    rest = shareEnd;
  } else {
    return refuse();
  }
  // The root is counted without a separator, 6 for "\\?\X:", because each part brings its own in
  // front. DropPart stops here. For X:\a\.\b\..\c the name grows to \a\b, falls back to \a and
  // ends as \\?\X:\a\c.
  const std::size_t root = name.length();
  bool endsInSeparator = false;
  for (const wchar_t* p = rest; *p != L'\0';) {
    if (IsSeparator(*p)) {
      endsInSeparator = true;
      ++p;
      continue;
    }
    const wchar_t* end = PartEnd(p);
    const std::size_t n = static_cast<std::size_t>(end - p);
    endsInSeparator = false;
    if (n == 2 && p[0] == L'.' && p[1] == L'.') {
      name.DropPart(root);
    } else if (!(n == 1 && p[0] == L'.')) {
      name.Put(L"\\");
      name.Put(p, n);
    }
    p = end;
  }
  // The drive's root is "X:\"; any other name keeps a separator it ended in.
  if ((drive && name.length() == root) || (endsInSeparator && !name.EndsInSeparator()))
    name.Put(L"\\");
  return name.Finish();
}

}  // namespace vmrn
