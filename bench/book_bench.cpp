// A mail with 300 recipients and no names of their own, against an
// AL-Mail32 address book of 10,000 entries: every name comes from the book.
//
//   book_bench FOLDER
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "address/rewrite.h"
#include "plugin/settings.h"
#include "tests/support/settings_forms.h"

using namespace vmrn;
using Clock = std::chrono::steady_clock;

// Writes the book and the mail into FOLDER, times five runs and removes both files at the end;
// without exactly one argument it returns 2.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string folder = argv[1];
  std::string book = folder + "/address", mail = folder + "/book-mail.txt";
  constexpr int kEntries = 10000, kRecipients = 300;
  {
    std::FILE* f = std::fopen(book.c_str(), "wb");
    for (int i = 0; i < kEntries; ++i)
      std::fprintf(f, "Person %05d: \"Person %05d\" <user%05d@velmoran.example.jp>\r\n", i, i, i);
    std::fclose(f);
  }
  std::string header = "X-ALMail-Status: AAAA\r\nFrom: \"Sender\" <s@x.jp>\r\nTo: ";
  // The step is 10000 / 300 = 33, so the indexes go from 9999 down to 9999 - 299 * 33 = 132:
  // distinct, and all in the book.
  for (int r = 0; r < kRecipients; ++r) {
    // Spread over the whole book, the last entry among them.
    int i = kEntries - 1 - r * (kEntries / kRecipients);
    char address[64];
    std::snprintf(address, sizeof address, "user%05d@velmoran.example.jp", i);
    // Every recipient after the first starts a continuation line, so the To field stays one field
    // of 300 lines.
    header += std::string(r ? ",\r\n " : "") + address;
  }
  header += "\r\nSubject: many recipients\r\n\r\nbody\r\n";
  PluginSettings = Settings{};
  std::snprintf(PluginSettings.addressBookPath, kPathSize, "%s", book.c_str());
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    // A run may replace the mail with one that already has its names, so each starts from a fresh
    // copy, written before the clock starts.
    std::FILE* f = std::fopen(mail.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), f);
    std::fclose(f);
    auto t0 = Clock::now();
    RewriteAddresses(mail.c_str());
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // The fastest run counts, as the one least disturbed by other load.
    if (ms < best) best = ms;
  }
  rusage u{};
  // The peak is that of the whole process, set-up included; Linux gives it in kilobytes.
  getrusage(RUSAGE_SELF, &u);
  std::printf("%d recipients, book of %d entries: %.1f ms (goal: under 1000 ms), peak %ld KB\n",
              kRecipients, kEntries, best, u.ru_maxrss);
  std::remove(mail.c_str());
  std::remove(book.c_str());
  return 0;
}
