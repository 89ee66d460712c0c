// The received-mail pipeline's figures, natively, one figure and size per
// process (so the peak memory belongs to that mail and size):
//
//   pipeline_bench every SIZE FOLDER [RUNS]
//     a mail every filter changes, against the one-rewrite floor: read the
//     mail, write a copy beside it with the same 64 KB blocks, flush it to
//     disk, rename it over the mail. Prints: size, pipeline ms, floor ms,
//     ratio. Pipeline runs and floor runs alternate in one loop, each on a
//     fresh copy of the mail made before the clock starts.
//   pipeline_bench repair SIZE FOLDER [RUNS]
//     the same for a mail whose only change is its Message-ID.
//   pipeline_bench unchanged SIZE FOLDER [RUNS]
//     a mail no filter changes, against a 4 KB mail with the same header,
//     runs of the two alternating. Prints: size, ms, 4 KB ms, ratio.
//   pipeline_bench peak KIND SIZE FOLDER
//     the pipeline on a fresh copy of a KIND mail, three times; prints the
//     process's peak memory (KB).
//   pipeline_bench --generate KIND SIZE FOLDER
//     only writes FOLDER/KIND.txt (unchanged, rewritten, repair, gateway, every),
//     for the runs of the DLL under Wine.
//   pipeline_bench --filter MAIL    runs the pipeline once on MAIL itself.
//   pipeline_bench --strip MAIL     times attachment removal alone.
//
// Times are medians (ms). Every filter is on and the directory is off.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/mail_gen.h"
#include "filters/attachments.h"
#include "mail/line_io.h"
#include "platform/files.h"
#include "plugin/receive.h"
#include "plugin/settings.h"
#include "tests/support/run_alone.h"

using namespace vmrn;
using Clock = std::chrono::steady_clock;

namespace {

void CopyPlain(const std::string& from, const std::string& to, bool commit) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  std::FILE* out = std::fopen(to.c_str(), "wb");
  std::setvbuf(in, nullptr, _IONBF, 0);
  std::setvbuf(out, nullptr, _IONBF, 0);
  static char block[kDefaultBlockSize];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;)
    std::fwrite(block, 1, n, out);
  std::fclose(in);
  if (commit) CommitFile(out);
  std::fclose(out);
}

// One rewrite of the mail: the floor a mail's filtering is held to.
void CopyFloor(const std::string& path) {
  std::string temp = path + ".floor";
  CopyPlain(path, temp, true);
  MoveFileOver(temp.c_str(), path.c_str());
}

double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::string ReadAll(const std::string& path) {
  std::string s;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) s.append(block, n);
    std::fclose(f);
  }
  return s;
}

// The header of the filtered mail at `path`, up to its blank line.
std::string HeaderOf(const std::string& path) {
  std::string s;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char line[4096];
    while (std::fgets(line, sizeof line, f) && line[0] != '\r' && line[0] != '\n') s += line;
    std::fclose(f);
  }
  return s;
}

// Whether every filter changed the mail: the marker carries the four
// tags and the multipart frame is gone. A figure on a mail that some
// filter left alone would flatter the pipeline.
bool EveryFilterChanged(const std::string& path, std::string* marker) {
  std::string head = HeaderOf(path);
  std::size_t at = head.find("X-Velmoran-Rariduzer-Plugin:");
  *marker = at == std::string::npos ? "(no marker)" : head.substr(at, head.find('\n', at) - at);
  while (!marker->empty() && (marker->back() == '\r' || marker->back() == '\n')) marker->pop_back();
  for (const char* tag : {"Message-Id", "RTF", "Face", "Address"})
    if (marker->find(tag) == std::string::npos) return false;
  return head.find("multipart") == std::string::npos &&
         ReadAll(path).find("RFB1.rtf") == std::string::npos;
}

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

bool Generate(const std::string& kind, const std::string& path,
              unsigned long long size) {
  if (kind == "unchanged") return WriteGeneratedMail(path, size, kUnchangedHeader);
  if (kind == "rewritten") return WriteGeneratedMail(path, size, kRewrittenHeader);
  if (kind == "repair") return WriteGeneratedMail(path, size, kRepairHeader);
  if (kind == "gateway") return WriteGatewayMail(path, size);
  if (kind == "every") return WriteEveryFilterMail(path, size);
  return false;
}

int DefaultRuns(unsigned long long size) {
  return size < (1u << 20) ? 41 : size < (16u << 20) ? 21 : 11;
}

// The mail every filter changes (or, for "repair", whose Message-ID alone
// changes) against one rewrite of it.
int EveryFigure(const std::string& kind, unsigned long long size,
                const std::string& folder, int runs) {
  std::string mail = folder + "/" + kind + ".txt", work = mail + ".work";
  if (!Generate(kind, mail, size)) return 1;
  std::vector<double> pipeline, floor;
  for (int i = 0; i < runs; ++i) {
    CopyPlain(mail, work, false);
    auto t0 = Clock::now();
    RecFilter(work.c_str());
    pipeline.push_back(Ms(t0));
    if (i == 0 && kind == "every") {
      std::string marker;
      if (!EveryFilterChanged(work, &marker))
        std::fprintf(stderr, "pipeline_bench: not every filter changed the %llu-byte mail: %s\n",
                     size, marker.c_str());
    }
    CopyPlain(mail, work, false);
    t0 = Clock::now();
    CopyFloor(work);
    floor.push_back(Ms(t0));
  }
  std::remove(work.c_str());
  std::remove(mail.c_str());
  // The ratio is the median of each run's against the floor run right
  // after it, which met the same state of the disk.
  std::vector<double> ratios;
  for (std::size_t i = 0; i < pipeline.size(); ++i) ratios.push_back(pipeline[i] / floor[i]);
  double p = Median(pipeline), c = Median(floor);
  std::printf("%10llu  %9.3f %9.3f %6.2f\n", size, p, c, Median(ratios));
  return 0;
}

// The unchanged mail against a 4 KB mail with its header. The pipeline
// leaves both as they are, so each is copied once; that it did is checked
// at the end.
int UnchangedFigure(unsigned long long size, const std::string& folder, int runs) {
  std::string small = folder + "/small.txt", mail = folder + "/unchanged.txt";
  if (!Generate("unchanged", small, 4096) || !Generate("unchanged", mail, size)) return 1;
  std::string smallWork = small + ".work", work = mail + ".work";
  CopyPlain(small, smallWork, false);
  CopyPlain(mail, work, false);
  std::vector<double> smallMs, mailMs;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    RecFilter(smallWork.c_str());
    smallMs.push_back(Ms(t0));
    t0 = Clock::now();
    RecFilter(work.c_str());
    mailMs.push_back(Ms(t0));
  }
  if (ReadAll(smallWork) != ReadAll(small) || ReadAll(work) != ReadAll(mail))
    std::fprintf(stderr, "pipeline_bench: the pipeline changed the unchanged mail\n");
  for (const std::string& f : {small, mail, smallWork, work}) std::remove(f.c_str());
  double s = Median(smallMs), m = Median(mailMs);
  std::printf("%10llu  %9.3f %9.3f %6.2f\n", size, m, s, m / s);
  return 0;
}

int PeakFigure(const std::string& kind, unsigned long long size, const std::string& folder) {
  std::string mail = folder + "/peak-" + kind + ".txt", work = mail + ".work";
  if (!Generate(kind, mail, size)) return 1;
  for (int i = 0; i < 3; ++i) {
    CopyPlain(mail, work, false);
    RecFilter(work.c_str());
  }
  std::remove(work.c_str());
  std::remove(mail.c_str());
  std::printf("%ld\n", PeakKb());
  return 0;
}

int Usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s every|repair|unchanged SIZE FOLDER [RUNS]\n"
               "       %s peak KIND SIZE FOLDER\n"
               "       %s --generate KIND SIZE FOLDER\n"
               "       %s --filter MAIL | --strip MAIL\n",
               self, self, self, self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  PluginSettings = Settings{};
  // Every filter on (Message-ID repair always runs), the directory and the
  // address book off: names come from the mail or the local part.
  PluginSettings.del = 1;
  PluginSettings.mark = 1;
  PluginSettings.adrcnv = 1;
  PluginSettings.ldap = 0;
  PluginSettings.book = 0;
  PluginSettings.vovu = 0;

  std::string mode = argc > 1 ? argv[1] : "";
  if (argc == 3 && mode == "--strip") {
    // Attachment removal alone on a fresh copy of the mail, best of five.
    std::string work = std::string(argv[2]) + ".work";
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
      CopyPlain(argv[2], work, false);
      auto t0 = Clock::now();
      RunAlone(StripGatewayAttachments, work.c_str());
      double ms = Ms(t0);
      if (ms < best) best = ms;
    }
    std::remove(work.c_str());
    std::printf("%.3f\n", best);
    return 0;
  }
  if (argc == 3 && mode == "--filter") {
    RecFilter(argv[2]);
    return 0;
  }
  if (argc == 5 && mode == "--generate") {
    unsigned long long size = std::strtoull(argv[3], nullptr, 10);
    return Generate(argv[2], std::string(argv[4]) + "/" + argv[2] + ".txt", size) ? 0 : 1;
  }
  if (argc == 5 && mode == "peak")
    return PeakFigure(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
  if ((argc == 4 || argc == 5) &&
      (mode == "every" || mode == "repair" || mode == "unchanged")) {
    unsigned long long size = std::strtoull(argv[2], nullptr, 10);
    int runs = argc == 5 ? std::atoi(argv[4]) : DefaultRuns(size);
    if (runs < 1) return Usage(argv[0]);
    return mode == "unchanged" ? UnchangedFigure(size, argv[3], runs)
                               : EveryFigure(mode, size, argv[3], runs);
  }
  return Usage(argv[0]);
}
