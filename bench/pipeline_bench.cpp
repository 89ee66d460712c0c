// Times the received-mail pipeline and one rewriting filter pass on one
// generated mail against the floor: copying the file once with the same
// buffer sizes (read, write to a new file beside it, flush, rename).
//
//   pipeline_bench [--generate-only] SIZE FOLDER
//
// One size per process, so that the peak memory figure belongs to that size.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/mail_gen.h"
#include "filters/attachments.h"
#include "filters/filter_pass.h"
#include "filters/pipeline.h"
#include "platform/files.h"
#include "plugin/settings.h"

using namespace vmrn;
using Clock = std::chrono::steady_clock;

namespace {

// Rewrites the Subject field, so the pass copies and replaces the mail.
struct SubjectRewriter : LineHandler {
  void OnLine(FilterPass& pass, char* line, std::size_t n) override {
    if (std::strncmp(line, "Subject:", 8) == 0) {
      pass.Write("Subject: rewritten\n");
      pass.MarkChanged();
      return;
    }
    pass.Write(line, n);
  }
};

void CopyFloor(const std::string& path) {
  std::string temp = path + ".floor";
  std::FILE* in = std::fopen(path.c_str(), "rb");
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  std::setvbuf(in, nullptr, _IONBF, 0);
  std::setvbuf(out, nullptr, _IONBF, 0);
  static char block[kDefaultBlockSize];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;)
    std::fwrite(block, 1, n, out);
  std::fclose(in);
  CommitFile(out);
  std::fclose(out);
  MoveFileOver(temp.c_str(), path.c_str());
}

void CopyPlain(const std::string& from, const std::string& to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  std::FILE* out = std::fopen(to.c_str(), "wb");
  static char block[kDefaultBlockSize];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;)
    std::fwrite(block, 1, n, out);
  std::fclose(in);
  std::fclose(out);
}

template <typename F>
double BestMs(int runs, F f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (ms < best) best = ms;
  }
  return best;
}

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  bool generateOnly = argc == 4 && std::strcmp(argv[1], "--generate-only") == 0;
  if (generateOnly) ++argv, --argc;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s [--generate-only] SIZE FOLDER\n", argv[0]);
    return 2;
  }
  unsigned long long size = std::strtoull(argv[1], nullptr, 10);
  std::string mail = std::string(argv[2]) + "/mail.txt";
  if (!WriteGeneratedMail(mail, size)) return 1;
  if (generateOnly) return 0;
  long before = PeakKb();
  int runs = size < (1u << 20) ? 50 : size < (16u << 20) ? 7 : 3;

  double floor = BestMs(runs, [&] { CopyFloor(mail); });
  double pass = BestMs(runs, [&] {
    SubjectRewriter h;
    FilterPass::Run(mail.c_str(), "GRD", h);
  });
  PluginSettings = Settings{};
  double pipeline = BestMs(runs, [&] { RecFilter(mail.c_str()); });
  // A gateway mail of the same size: removal takes two passes (the RTF
  // part goes, then the single part is made the mail), so its floor is two
  // copies. Each run works on a fresh copy of the mail.
  std::string gateway = std::string(argv[2]) + "/gateway.txt";
  std::string work = std::string(argv[2]) + "/gateway-work.txt";
  if (!WriteGatewayMail(gateway, size)) return 1;
  double removal = 1e300;
  for (int i = 0; i < runs; ++i) {
    CopyPlain(gateway, work);
    auto t0 = Clock::now();
    StripGatewayAttachments(work.c_str());
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (ms < removal) removal = ms;
  }
  CopyPlain(gateway, work);
  double twoCopies = BestMs(runs, [&] {
    CopyFloor(work);
    CopyFloor(work);
  });
  std::printf("%10llu  %9.3f  %9.3f  %5.2f  %9.3f  %9.3f  %9.3f  %5.2f  %8ld  %8ld\n",
              size, floor, pass, pass / floor, pipeline, twoCopies, removal,
              removal / twoCopies, before, PeakKb());
  std::remove(mail.c_str());
  std::remove(gateway.c_str());
  std::remove(work.c_str());
  return 0;
}
