// The directory's figures for the DLL's code under Wine, against the local
// test directory (run through tests/directory/with_directory.sh): lookups
// per second on one connection, and the time a mail with 50 recipients
// spends in the directory (the rewriting pass with the directory on, less
// the same pass with it off).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "address/rewrite.h"
#include "directory/directory_api.h"
#include "directory/person_lookup.h"
#include "platform/win32/system.h"
#include "plugin/settings.h"

using namespace vmrn;

namespace {

// Only the difference between two calls has meaning. Multiplying by 1000.0 first keeps the
// division in floating point: 25,000 ticks at 10,000,000 a second give 2.5 ms.
double Now() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return 1000.0 * t.QuadPart / f.QuadPart;
}

// The mail is written anew before the clock starts, so each pass begins with the same bytes and
// the write isn't timed.
double RewriteMs(const std::string& path, const std::string& mail) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(mail.data(), 1, mail.size(), f);
  std::fclose(f);
  double t0 = Now();
  RewriteAddresses(path.c_str());
  return Now() - t0;
}

}  // namespace

int main() {
  const char* port = std::getenv("VMRN_LDAP_PORT");
  const char* base = std::getenv("VMRN_LDAP_BASE");
  // Exit code 2 means the environment is incomplete, 1 that the library or the connection failed.
  if (port == nullptr || base == nullptr) return 2;
  if (!BindDirectoryClient(QuietModuleLoader())) return 1;
  PluginSettings = Settings{};
  PluginSettings.ldap = 1;
  std::snprintf(PluginSettings.ldapHost, kPathSize, "127.0.0.1:%s", port);
  std::snprintf(PluginSettings.ldapBase, kPathSize, "%s", base);
  std::snprintf(PluginSettings.ldapCn, kPathSize, "cn");

  void* c = OpenDirectory();
  if (c == nullptr) return 1;
  constexpr int kLookups = 500;
  char extra[kExtraSize];
  double t0 = Now();
  // The low two bits of i run through the four pairings of flag and address, 125 times each in 500
  // lookups.
  for (int i = 0; i < kLookups; ++i)
    std::free(LookupPerson(c, i & 1, i & 2 ? "taro.yamada@velmoran.example.jp"
                                           : "hanako.sato@velmoran.example.jp", extra));
  // Taken before the close, so ending the connection isn't counted.
  double ms = Now() - t0;
  CloseDirectory(c);
  std::printf("directory: %.0f lookups per second (%d lookups in %.1f ms)\n",
              kLookups * 1000.0 / ms, kLookups, ms);

  std::string mail = "X-ALMail-Status: AAAA\r\nFrom: taro.yamada@velmoran.example.jp\r\nTo: ";
  // Each recipient after the first starts a folded line (CR LF and a blank). With the From
  // address, the 50 make the 51 reported below.
  for (int r = 0; r < 50; ++r)
    mail += std::string(r ? ",\r\n " : "") +
            (r & 1 ? "taro.yamada@velmoran.example.jp" : "hanako.sato@velmoran.example.jp");
  mail += "\r\n\r\nbody\r\n";
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string path = std::string(temp) + "vmrn-directory-bench.txt";
  // Larger than a real time, so the first run replaces both.
  double with = 1e300, without = 1e300;
  // Each setting keeps its own fastest of five alternating runs, so the two minimums may come from
  // different runs.
  for (int run = 0; run < 5; ++run) {
    PluginSettings.ldap = 1;
    double w = RewriteMs(path, mail);
    PluginSettings.ldap = 0;
    double wo = RewriteMs(path, mail);
    if (w < with) with = w;
    if (wo < without) without = wo;
  }
  DeleteFileA(path.c_str());
  std::printf("directory: a mail with 51 addresses spends %.1f ms in the directory "
              "(%.1f ms with it, %.1f ms without)\n", with - without, with, without);
  return 0;
}
