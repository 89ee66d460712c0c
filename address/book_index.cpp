#include "address/book_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "address/book_keys.h"
#include "address/book_lines.h"
#include "platform/owned.h"
#include "text/ascii.h"
#include "text/header_text.h"

namespace vmrn {

using namespace book_lines;

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Entries added after the index was made that are looked through one by
// one before all are ordered again.
constexpr std::size_t kLooseMost = 256;

}  // namespace

// One pass over the lines per call, the group state carried in and out
// through *inGroup, the name written last followed as a span of its line
// and copied out at the end.
int ScanBook(const AddressSettings& settings, const BookFile& book, const char* address,
             char* name, int* inGroup) {
  const bool tree = settings.groupNames;
  const bool expand = settings.namesFromAddress;
  NameSpan last;   // what the scan wrote last; none yet: the caller's name
  NameSpan group;  // the name of the group start read last; none yet
  NameSpan variant;
  bool exact = false;
  bool haveVariant = false;
  for (LineAt at = book.First(); !exact && at != kNoLine; at = book.Next(at)) {
    const char* text = book.Text(at);
    switch (KindOf(text)) {
      case LineKind::kGroupStart:
        last = group = GroupName(text);
        *inGroup = 1;
        break;
      case LineKind::kGroupEnd:
        *inGroup = 0;
        break;
      case LineKind::kEntry: {
        // With TREE, an entry of a group whose name begins with an ASCII
        // byte takes the group's name; any other its own. A group state
        // carried in from an earlier scan names no group: its entries
        // keep their own names.
        const NameSpan own = EntryName(text);
        last = tree && *inGroup != 0 && IsAsciiName(own) && group.text != nullptr ? group : own;
        const char* entryAddress = AddressOf(text);
        if (ExactMatch(book, entryAddress, address)) {
          exact = true;
        } else if (expand && VariantMatch(entryAddress, address)) {
          variant = last;
          haveVariant = true;
        }
        break;
      }
      case LineKind::kOther:
        break;
    }
  }
  const NameSpan& result = exact || !haveVariant ? last : variant;
  if (result.text != nullptr) CopyName(name, result.text, result.length);
  if (!exact && !haveVariant) return 0;
  TrimTrailingWhitespace(name);
  return 1;
}

int LookUpBook(const AddressSettings& settings, BookFile& book, const char* address,
               char* name, int* inGroup) {
  const bool keyed = address[std::strcspn(address, "> \t\r\n")] == '\0';
  const BookIndex* index = keyed ? book.Index() : nullptr;
  if (index == nullptr) return ScanBook(settings, book, address, name, inGroup);
  return index->LookUp(settings, book, address, name, inGroup);
}

bool ScanForAddress(const BookFile& book, const char* address) {
  HeldTest test{book, address, std::strlen(address)};
  if (test.length == 0) return false;  // found at each line's start
  for (LineAt at = book.First(); at != kNoLine; at = book.Next(at))
    if (HoldsInLine(book.Text(at), &test)) return true;
  return false;
}

bool HoldsAddress(BookFile& book, const char* address) {
  const bool keyed = address[0] != '<' && std::strchr(address, '@') != nullptr &&
                     address[std::strcspn(address, "> \t\r\n")] == '\0';
  const BookIndex* index = keyed ? book.Index() : nullptr;
  if (index == nullptr) return ScanForAddress(book, address);
  HeldTest test{book, address, std::strlen(address)};
  return index->AnyLineWith(book, address, HoldsInLine, &test);
}

// ---- The index ------------------------------------------------------------

std::unique_ptr<BookIndex> BookIndex::Make(const BookFile& book) {
  std::unique_ptr<BookIndex> index(new (std::nothrow) BookIndex);
  if (index == nullptr) return nullptr;
  // Room for every entry at once, then each line taken in.
  std::size_t entries = 0;
  for (LineAt at = book.First(); at != kNoLine; at = book.Next(at))
    entries += KindOf(book.Text(at)) == LineKind::kEntry ? 1 : 0;
  index->room_ = entries;
  index->entryAt_ = static_cast<std::uint32_t*>(std::malloc((entries + 1) * 4));
  index->groupAt_ = static_cast<std::uint32_t*>(std::malloc((entries + 1) * 4));
  bool ok = index->entryAt_ != nullptr && index->groupAt_ != nullptr;
  for (LineAt at = book.First(); ok && at != kNoLine; at = book.Next(at))
    ok = index->Take(book, at);
  if (ok) ok = index->Order(book);
  if (!ok) index.reset();
  return index;
}

BookIndex::~BookIndex() {
  std::free(entryAt_);
  std::free(groupAt_);
  std::free(exact_);
  std::free(local_);
  std::free(words_);
}

bool BookIndex::Add(const BookFile& book, LineAt at) {
  return Take(book, at) &&
         ((entries_ - ordered_ <= kLooseMost && wordCount_ - wordsOrdered_ <= kLooseMost) ||
          Order(book));
}

// Takes in the line at `at` as the scan meets it, the entries after those
// ordered last among the ones looked through one by one.
bool BookIndex::Take(const BookFile& book, LineAt at) {
  const LineKind kind = KindOf(book.Text(at));
  if (!TakeWords(book, at, kind)) return false;
  if (kind == LineKind::kGroupStart || kind == LineKind::kGroupEnd) {
    lastGroup_ = at;
    if (kind == LineKind::kGroupStart) lastNamed_ = lastNamedGroup_ = at;
    return true;
  }
  if (kind != LineKind::kEntry) return true;
  if (entries_ == room_) {
    const std::size_t room = room_ + (room_ / 64 > 64 ? room_ / 64 : 64);
    std::uint32_t* a = static_cast<std::uint32_t*>(std::realloc(entryAt_, room * 4));
    if (a != nullptr) entryAt_ = a;
    std::uint32_t* g = static_cast<std::uint32_t*>(std::realloc(groupAt_, room * 4));
    if (g != nullptr) groupAt_ = g;
    if (a == nullptr || g == nullptr) return false;
    room_ = room;
  }
  entryAt_[entries_] = at;
  groupAt_[entries_] = lastGroup_;
  ++entries_;
  lastNamed_ = at;
  lastNamedGroup_ = lastGroup_;
  return true;
}

// Takes in the words of the line at `at` (of kind `kind`) that its entry
// address does not cover, after those ordered last. Only the stretch
// before each "@" back to a byte that ends a word can begin a word that
// holds it, so a line is gone through once, and a line without an "@"
// costs only the search for one.
bool BookIndex::TakeWords(const BookFile& book, LineAt at, LineKind kind) {
  const char* line = book.Text(at);
  const char* covered = nullptr;  // found when a word is first met
  const char* done = line;  // the bytes before it were looked at already
  for (const char* sign = std::strchr(line, '@'); sign != nullptr;
       sign = std::strchr(sign + 1, '@')) {
    const char* start = sign;
    while (start > done && start[-1] != '>' && !IsBlankOrLineEnd(start[-1])) --start;
    done = sign + 1;
    for (const char* p = start; p <= sign; ++p) {
      if (p == line || !(IsBlank(p[-1]) || p[-1] == '<') || *p == '<') continue;
      if (covered == nullptr) covered = kind == LineKind::kEntry ? AddressOf(line) : line;
      if (p == covered) continue;
      if (wordCount_ == wordRoom_) {
        const std::size_t room = wordRoom_ < 64 ? 64 : wordRoom_ + wordRoom_ / 2;
        std::uint32_t* more = static_cast<std::uint32_t*>(std::realloc(words_, room * 4));
        if (more == nullptr) return false;
        words_ = more;
        wordRoom_ = room;
      }
      words_[wordCount_++] = at + static_cast<std::uint32_t>(p - line);
    }
  }
  return true;
}

// Orders every entry that has a key by the hash of its exact key, and by
// that of its local key, and the other words by theirs, each in book
// order among equal hashes.
bool BookIndex::Order(const BookFile& book) {
  OwnedArray<std::uint64_t> pairs =
      AllocateArray<std::uint64_t>((entries_ > wordCount_ ? entries_ : wordCount_) + 1);
  if (pairs == nullptr) return false;
  for (std::size_t i = 0; i < wordCount_; ++i) {
    const Key key = WordAt(book, words_[i]);
    pairs[i] = static_cast<std::uint64_t>(HashNoCase(key.text, key.length)) << 32 | words_[i];
  }
  std::sort(pairs.get(), pairs.get() + wordCount_);
  for (std::size_t i = 0; i < wordCount_; ++i) words_[i] = static_cast<std::uint32_t>(pairs[i]);
  wordsOrdered_ = wordCount_;
  for (int which = 0; which < 2; ++which) {
    std::size_t n = 0;
    for (std::size_t e = 0; e < entries_; ++e) {
      const Key key = which == 0 ? ExactKey(book, entryAt_[e]) : LocalKey(book, entryAt_[e]);
      if (key.length != kNoKey)
        pairs[n++] = static_cast<std::uint64_t>(HashNoCase(key.text, key.length)) << 32 | e;
    }
    std::sort(pairs.get(), pairs.get() + n);
    std::uint32_t*& list = which == 0 ? exact_ : local_;
    std::uint32_t* fresh = static_cast<std::uint32_t*>(std::realloc(list, (n + 1) * 4));
    if (fresh == nullptr) return false;
    list = fresh;
    for (std::size_t i = 0; i < n; ++i) list[i] = static_cast<std::uint32_t>(pairs[i]);
    (which == 0 ? exactCount_ : localCount_) = n;
  }
  ordered_ = entries_;
  return true;
}

std::uint32_t BookIndex::FirstExact(const BookFile& book, const char* address) const {
  const std::size_t n = std::strlen(address);
  const std::uint32_t hash = HashNoCase(address, n);
  auto keyOf = [&](std::uint32_t e) { return ExactKey(book, entryAt_[e]); };
  for (std::size_t i = FirstOfHash(exact_, exactCount_, hash, keyOf); i < exactCount_; ++i) {
    const Key key = keyOf(exact_[i]);
    if (HashNoCase(key.text, key.length) != hash) break;
    if (SameKey(key, address, n)) return exact_[i];
  }
  for (std::size_t e = ordered_; e < entries_; ++e)
    if (SameKey(keyOf(static_cast<std::uint32_t>(e)), address, n))
      return static_cast<std::uint32_t>(e);
  return kNone;
}

std::uint32_t BookIndex::LastVariant(const BookFile& book, const char* address) const {
  const std::size_t m = LocalKeyLength(address);
  if (m == kNoKey) return kNone;
  const std::uint32_t hash = HashNoCase(address, m);
  auto keyOf = [&](std::uint32_t e) { return LocalKey(book, entryAt_[e]); };
  auto passes = [&](std::uint32_t e) {
    const Key key = keyOf(e);
    return SameKey(key, address, m) && VariantMatch(key.text, address);
  };
  std::uint32_t last = kNone;  // the scan keeps the last entry that passes
  for (std::size_t i = FirstOfHash(local_, localCount_, hash, keyOf); i < localCount_; ++i) {
    const Key key = keyOf(local_[i]);
    if (HashNoCase(key.text, key.length) != hash) break;
    if (passes(local_[i])) last = local_[i];
  }
  for (std::size_t e = ordered_; e < entries_; ++e)
    if (passes(static_cast<std::uint32_t>(e))) last = static_cast<std::uint32_t>(e);
  return last;
}

int BookIndex::LookUp(const AddressSettings& settings, const BookFile& book,
                      const char* address, char* name, int* inGroup) const {
  const bool tree = settings.groupNames;
  // Where the scan stops: at the exact match, else at the end.
  const std::uint32_t exact = FirstExact(book, address);
  std::uint32_t chosen = exact;
  if (exact == kNone && settings.namesFromAddress) chosen = LastVariant(book, address);
  const LineAt stopGroup = exact != kNone ? groupAt_[exact] : lastGroup_;
  if (stopGroup != kNoLine)
    *inGroup = KindOf(book.Text(stopGroup)) == LineKind::kGroupStart ? 1 : 0;
  const LineAt named = chosen != kNone ? entryAt_[chosen] : lastNamed_;
  const LineAt group = chosen != kNone ? groupAt_[chosen] : lastNamedGroup_;
  if (named != kNoLine) {
    const NameSpan span = NameAt(book, named, group, tree);
    CopyName(name, span.text, span.length);
  }
  if (chosen == kNone) return 0;
  TrimTrailingWhitespace(name);
  return 1;
}

bool BookIndex::AnyLineWith(const BookFile& book, const char* address,
                            bool (*test)(const char* line, void* context),
                            void* context) const {
  const std::size_t n = std::strlen(address);
  const std::uint32_t hash = HashNoCase(address, n);
  auto entryOf = [&](std::uint32_t e) { return ExactKey(book, entryAt_[e]); };
  for (std::size_t i = FirstOfHash(exact_, exactCount_, hash, entryOf); i < exactCount_; ++i) {
    const Key key = entryOf(exact_[i]);
    if (HashNoCase(key.text, key.length) != hash) break;
    if (SameKey(key, address, n) && test(book.Text(entryAt_[exact_[i]]), context)) return true;
  }
  for (std::size_t e = ordered_; e < entries_; ++e)
    if (SameKey(entryOf(static_cast<std::uint32_t>(e)), address, n) &&
        test(book.Text(entryAt_[e]), context))
      return true;
  auto wordOf = [&](std::uint32_t at) { return WordAt(book, at); };
  for (std::size_t i = FirstOfHash(words_, wordsOrdered_, hash, wordOf); i < wordsOrdered_; ++i) {
    const Key key = wordOf(words_[i]);
    if (HashNoCase(key.text, key.length) != hash) break;
    if (SameKey(key, address, n) && test(book.LineOf(words_[i]), context)) return true;
  }
  for (std::size_t i = wordsOrdered_; i < wordCount_; ++i)
    if (SameKey(wordOf(words_[i]), address, n) && test(book.LineOf(words_[i]), context))
      return true;
  return false;
}

std::size_t BookIndex::HeldBytes() const {
  return sizeof *this + 4 * (2 * room_ + exactCount_ + localCount_ + wordRoom_ + 2);
}

}  // namespace vmrn
