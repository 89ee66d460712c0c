// A mail with 300 recipients and no names of their own, against an
// AL-Mail32 address book of 10,000 entries: every name comes from the book.
// Then the book in memory against its size (1,000 to 2,000,000 entries):
// its first read (the lines and the index), a lookup of an address it
// does not hold and of its last entry, and the bytes it holds against its
// file's. Last, mails that each offer a new sender to a BOOKFILE of 1,000
// entries (BOOK=1), which first asks whether the AL-Mail32 book of 1,000
// or 1,000,000 entries holds it.
//
//   book_bench FOLDER
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "address/book_file.h"
#include "address/book_index.h"
#include "address/kept_books.h"
#include "address/rewrite.h"
#include "plugin/settings.h"
#include "tests/support/settings_forms.h"

using namespace vmrn;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void WriteBook(const std::string& path, int entries) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (int i = 0; i < entries; ++i)
    std::fprintf(f, "Person %05d: \"Person %05d\" <user%05d@velmoran.example.jp>\r\n", i, i, i);
  std::fclose(f);
}

void Recipients(const std::string& folder) {
  std::string book = folder + "/address", mail = folder + "/book-mail.txt";
  constexpr int kEntries = 10000, kRecipients = 300;
  WriteBook(book, kEntries);
  std::string header = "X-ALMail-Status: AAAA\r\nFrom: \"Sender\" <s@x.jp>\r\nTo: ";
  for (int r = 0; r < kRecipients; ++r) {
    // Spread over the whole book, the last entry among them.
    int i = kEntries - 1 - r * (kEntries / kRecipients);
    char address[64];
    std::snprintf(address, sizeof address, "user%05d@velmoran.example.jp", i);
    header += std::string(r ? ",\r\n " : "") + address;
  }
  header += "\r\nSubject: many recipients\r\n\r\nbody\r\n";
  PluginSettings = Settings{};
  std::snprintf(PluginSettings.addressBookPath, kPathSize, "%s", book.c_str());
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    std::FILE* f = std::fopen(mail.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), f);
    std::fclose(f);
    auto t0 = Clock::now();
    RewriteAddresses(mail.c_str());
    const double ms = MsSince(t0);
    if (ms < best) best = ms;
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("%d recipients, book of %d entries: %.1f ms (goal: under 1000 ms), peak %ld KB\n",
              kRecipients, kEntries, best, u.ru_maxrss);
  std::remove(mail.c_str());
  std::remove(book.c_str());
}

void AgainstSize(const std::string& folder) {
  const std::string book = folder + "/address";
  std::printf(" the book in memory against its size (natively): first read with its index (ms),"
              " a lookup (us, the mean of 1001), bytes held against the file's\n");
  std::printf("%9s %9s %12s %12s %14s %12s\n", "entries", "file MB", "read (ms)", "absent (us)",
              "last entry (us)", "held / file");
  GlobalSettings now;
  for (int entries : {1000, 10000, 100000, 1000000, 2000000}) {
    WriteBook(book, entries);
    auto t0 = Clock::now();
    BookFile file;
    file.Load(book.c_str());
    file.Index();
    const double read = MsSince(t0);
    char last[64];
    std::snprintf(last, sizeof last, "user%05d@velmoran.example.jp", entries - 1);
    double us[2];
    for (int which = 0; which < 2; ++which) {
      const char* address = which == 0 ? "nobody@velmoran.example.jp" : last;
      char name[4096];
      auto t1 = Clock::now();
      for (int k = 0; k < 1001; ++k) {
        int inGroup = 0;
        LookUpBook(now.address, file, address, name, &inGroup);
      }
      us[which] = MsSince(t1) * 1000 / 1001;
    }
    std::printf("%9d %9.1f %12.1f %12.2f %14.2f %12.2f\n", entries, file.Length() / 1048576.0,
                read, us[0], us[1], static_cast<double>(file.HeldBytes()) / file.Length());
  }
  std::remove(book.c_str());
}

void NewSenders(const std::string& folder) {
  const std::string book = folder + "/address", own = folder + "/own-book.txt",
                    mail = folder + "/sender-mail.txt";
  std::printf(" a new sender each mail to a BOOKFILE of 1,000 entries (BOOK=1), the AL-Mail32"
              " book asked first: ms a mail, median of 41 after the first (natively)\n");
  std::printf("%10s %6s %12s %12s\n", "host book", "run", "first (ms)", "a mail (ms)");
  for (int entries : {1000, 1000000}) {
    WriteBook(book, entries);
    for (int run = 1; run <= 3; ++run) {
      WriteBook(own, 1000);
      TestHookKeptBooks(KeptBooksHook::kForget);
      PluginSettings = Settings{};
      PluginSettings.book = 1;
      std::snprintf(PluginSettings.addressBookPath, kPathSize, "%s", book.c_str());
      std::snprintf(PluginSettings.bookFile, kPathSize, "%s", own.c_str());
      std::vector<double> times;
      for (int k = 0; k < 42; ++k) {
        std::FILE* f = std::fopen(mail.c_str(), "wb");
        std::fprintf(f, "X-ALMail-Status: AAAA\r\nFrom: \"New Sender %06d\" "
                        "<new.%06d@sender.example>\r\nTo: user00001@velmoran.example.jp\r\n"
                        "Subject: a new sender\r\n\r\nbody\r\n", k, k);
        std::fclose(f);
        auto t0 = Clock::now();
        RewriteAddresses(mail.c_str());
        times.push_back(MsSince(t0));
      }
      const double first = times[0];
      std::sort(times.begin() + 1, times.end());
      std::printf("%10d %6d %12.2f %12.3f\n", entries, run, first, times[21]);
    }
  }
  PluginSettings = Settings{};
  TestHookKeptBooks(KeptBooksHook::kForget);
  std::remove(mail.c_str());
  std::remove(own.c_str());
  std::remove(book.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Recipients(argv[1]);
  AgainstSize(argv[1]);
  NewSenders(argv[1]);
  return 0;
}
