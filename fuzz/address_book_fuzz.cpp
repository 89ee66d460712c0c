// Fuzz target: the scan of the AL-Mail32 address book. The first byte of the
// input sets TREE (bit 0) and EXP (bit 1); the rest is the book file, looked
// up for a few fixed addresses and for one taken from the book itself, into
// name buffers of exactly 4096 bytes. Checks: the result is 0 or 1; the name
// stays terminated inside its buffer; a name found is one line's text with
// no trailing whitespace; a match is in the book (the address, letter case
// aside, before a bound or the book's end; with EXP at least its local part and "@"); the
// caller's in-group flag changes nothing without TREE and is left 0 or 1.
// NameFromLocalPart then runs on the address from the book. All the lookups
// made one after the other on one MailBooks (the book read once, the group
// flag carried from each to the next) give what each gives on its own.
// The check before an append gives the same answer through the book's
// index as line by line, for every address looked up.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "address/address_book.h"
#include "address/book_file.h"
#include "address/book_index.h"
#include "fuzz/mail_check.h"
#include "plugin/settings.h"
#include "tests/support/settings_forms.h"

using namespace fuzz_mail;

namespace {

constexpr std::size_t kNameSize = 4096;

const char* const kAddresses[] = {
    "taro@example.co.jp",
    "TARO@EXAMPLE.CO.JP",
    "hanako@sales.example.com",
    "desk@osaka.tokyo.nerolan.co.jp",
    "ichiro.suzuki@nerolan.jp",
    "nobody@example.net",
    "",
};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool IsSeparator(char c) { return c == '.' || c == '-' || c == '_'; }
bool IsBound(char c) {
  return c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether the book holds `text` (A-Z without regard to case) at some place,
// followed by a bound or the book's end when `bounded`.
bool BookHolds(const std::string& book, const std::string& text, bool bounded) {
  if (text.size() > book.size()) return false;
  for (std::size_t p = 0; p + text.size() <= book.size(); ++p) {
    std::size_t i = 0;
    while (i < text.size() && Upper(book[p + i]) == Upper(text[i])) ++i;
    if (i < text.size()) continue;
    if (!bounded) return true;
    if (p + i == book.size() || IsBound(book[p + i])) return true;  // the end bounds too
  }
  return false;
}

struct Found {
  int result;
  std::string name;
};

Found Find(const char* address, int* inGroup) {
  auto name = std::make_unique<char[]>(kNameSize);
  std::memset(name.get(), 0x7f, kNameSize);
  std::memcpy(name.get(), "(before)", 9);
  int result = vmrn::FindInHostBook(address, name.get(), inGroup);
  Check(std::memchr(name.get(), '\0', kNameSize) != nullptr,
        "the name lost its terminator");
  return {result, name.get()};
}

void CheckLookup(const std::string& book, const std::string& address) {
  // An exact-size copy of the address.
  auto a = std::make_unique<char[]>(address.size() + 1);
  std::memcpy(a.get(), address.c_str(), address.size() + 1);

  int inGroup = 0;
  Found f = Find(a.get(), &inGroup);
  Check(f.result == 0 || f.result == 1, "the result is neither 0 nor 1");
  Check(inGroup == 0 || inGroup == 1, "the in-group flag is neither 0 nor 1");
  Found own = Find(a.get(), nullptr);
  Check(own.result == f.result && own.name == f.name,
        "a null in-group flag gives another answer than a cleared one");
  if (vmrn::PluginSettings.tree == 0) {
    int set = 1;
    Found g = Find(a.get(), &set);
    Check(g.result == f.result && (f.result == 0 || g.name == f.name),
          "the in-group flag changed the answer without TREE");
  }
  if (f.result == 0) return;
  Check(f.name.find('\n') == std::string::npos, "a name found holds a line feed");
  if (!f.name.empty()) {
    char last = f.name.back();
    Check(last != ' ' && last != '\t' && last != '\r',
          "a name found ends in whitespace");
  }
  if (BookHolds(book, address, true)) return;
  Check(vmrn::PluginSettings.exp != 0, "a match without the address in the book");
  std::size_t at = address.find('@');
  Check(at != std::string::npos && BookHolds(book, address.substr(0, at + 1), false),
        "a variant match without the local part in the book");
}

// The address taken from the book: the text in its first angle brackets,
// else its last line; cut at a NUL.
std::string AddressFromBook(const std::string& book) {
  std::string a;
  std::size_t open = book.find('<');
  std::size_t close = open == std::string::npos ? open : book.find('>', open);
  if (close != std::string::npos) {
    a = book.substr(open + 1, close - open - 1);
  } else {
    std::size_t lf = book.rfind('\n', book.empty() ? 0 : book.size() - 2);
    a = lf == std::string::npos ? book : book.substr(lf + 1);
  }
  a.resize(std::strlen(a.c_str()));
  return a;
}

void CheckNameFromLocalPart(const std::string& address, int expand) {
  auto a = std::make_unique<char[]>(address.size() + 1);
  std::memcpy(a.get(), address.c_str(), address.size() + 1);
  auto out = std::make_unique<char[]>(kNameSize);
  std::memset(out.get(), 0x7f, kNameSize);
  vmrn::NameFromLocalPart(a.get(), expand, out.get());
  Check(std::memchr(out.get(), '\0', kNameSize) != nullptr,
        "the name lost its terminator");
  std::size_t local = address.find('@');
  if (local == std::string::npos) local = address.size();
  if (local > kNameSize - 1) local = kNameSize - 1;
  const std::string name = out.get();
  Check(name.size() == local, "the name is not the whole local part");
  for (std::size_t i = 0; i < local; ++i) {
    const char c = address[i], o = name[i];
    if (expand == 0 || i == 0) {
      Check(o == Upper(c), "a byte of the name is not the capital of its own");
      continue;
    }
    // A byte right after a separator made "." stays as it is.
    const bool afterDot = i >= 2 && name[i - 1] == '.' && IsSeparator(address[i - 1]);
    if (IsSeparator(c)) {
      Check(o == '.' || (afterDot && o == c), "a separator did not become a dot");
    } else {
      Check(o == Lower(c) || (afterDot && o == Upper(c)),
            "a byte of the expanded name is neither small nor kept");
    }
  }
}

// The lookups in order on one MailBooks, the in-group flag carried along,
// against the same on a book read for each.
void CheckOneReadForAll(const std::string& fromBook) {
  vmrn::GlobalBooks books;
  int carried = 0, alone = 0;
  std::string addresses[sizeof kAddresses / sizeof kAddresses[0] + 1];
  std::size_t n = 0;
  for (const char* a : kAddresses) addresses[n++] = a;
  addresses[n++] = fromBook;
  for (std::size_t i = 0; i < n; ++i) {
    auto a = std::make_unique<char[]>(kNameSize);
    auto b = std::make_unique<char[]>(kNameSize);
    std::memcpy(a.get(), "(before)", 9);
    std::memcpy(b.get(), "(before)", 9);
    int ra = books.FindInHostBook(addresses[i].c_str(), a.get(), &carried);
    int rb = vmrn::FindInHostBook(addresses[i].c_str(), b.get(), &alone);
    Check(ra == rb && std::strcmp(a.get(), b.get()) == 0 && carried == alone,
          "a lookup on the book read once gave another answer");
  }
}

// The check before an append, through the index and line by line.
void CheckHostCheck(const std::string& path, const std::string& fromBook) {
  vmrn::BookFile file;
  if (!file.Load(path.c_str())) return;
  for (const char* address : kAddresses)
    Check(vmrn::HoldsAddress(file, address) == vmrn::ScanForAddress(file, address),
          "the check before an append gave another answer through the index");
  Check(vmrn::HoldsAddress(file, fromBook.c_str()) ==
            vmrn::ScanForAddress(file, fromBook.c_str()),
        "the check before an append gave another answer through the index");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string book(reinterpret_cast<const char*>(data) + 1, size - 1);
  vmrn::PluginSettings = vmrn::Settings{};
  vmrn::PluginSettings.tree = data[0] & 1;
  vmrn::PluginSettings.exp = (data[0] >> 1) & 1;
  const std::string path = Folder() + "address";
  std::snprintf(vmrn::PluginSettings.addressBookPath, vmrn::kPathSize, "%s",
                path.c_str());
  WriteBytes(path, book);
  // Books are kept while their size and write time stay; the fuzzer
  // rewrites this one faster than the time stamps step.
  vmrn::TestHookKeptBooks(vmrn::KeptBooksHook::kForget);

  for (const char* address : kAddresses) CheckLookup(book, address);
  const std::string fromBook = AddressFromBook(book);
  CheckLookup(book, fromBook);
  CheckNameFromLocalPart(fromBook, 0);
  CheckNameFromLocalPart(fromBook, 1);
  CheckOneReadForAll(fromBook);
  CheckHostCheck(path, fromBook);
  Check(ReadBytes(path) == book, "the host book changed");
  CheckOnlyFiles({"address"});
  return 0;
}
