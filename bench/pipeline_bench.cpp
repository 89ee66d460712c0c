// The received-mail pipeline's figures, natively, one size per process (so
// the peak memory belongs to that size):
//
//   pipeline_bench [--generate KIND] SIZE FOLDER
//
// prints one row: size; unchanged mail (ms) and its ratio to a 4 KB mail
// with the same header; a mail that three passes rewrite (ms) against
// three plain copies; a gateway mail whose attachments go (ms) against two
// copies (its two passes); peak memory (KB). A plain copy is the floor a
// pass is held to: read, write to a new file beside it with the same 64 KB
// blocks, flush to disk, rename over the mail.
// With --generate KIND (unchanged, rewritten, gateway) it only writes the
// mail, for the runs of the DLL under Wine; with --strip MAIL it times
// attachment removal alone.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/mail_gen.h"
#include "filters/attachments.h"
#include "filters/line_io.h"
#include "filters/pipeline.h"
#include "platform/files.h"
#include "plugin/settings.h"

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

void CopyFloor(const std::string& path) {
  std::string temp = path + ".floor";
  CopyPlain(path, temp, true);
  MoveFileOver(temp.c_str(), path.c_str());
}

double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Best time of `runs` pipeline runs, each on a fresh copy of `mail` unless
// the pipeline leaves the mail as it is.
double BestPipeline(const std::string& mail, int runs, bool fresh = true) {
  std::string work = mail + ".work";
  double best = 1e300;
  if (!fresh) CopyPlain(mail, work, false);
  for (int i = 0; i < runs; ++i) {
    if (fresh) CopyPlain(mail, work, false);
    auto t0 = Clock::now();
    RecFilter(work.c_str());
    double ms = Ms(t0);
    if (ms < best) best = ms;
  }
  std::remove(work.c_str());
  return best;
}

double BestFloor(const std::string& mail, int runs, int copies) {
  std::string work = mail + ".work";
  CopyPlain(mail, work, false);
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    for (int k = 0; k < copies; ++k) CopyFloor(work);
    double ms = Ms(t0);
    if (ms < best) best = ms;
  }
  std::remove(work.c_str());
  return best;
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
  if (kind == "gateway") return WriteGatewayMail(path, size);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--strip") == 0) {
    // Attachment removal alone on a fresh copy of the mail, best of five.
    std::string work = std::string(argv[2]) + ".work";
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
      CopyPlain(argv[2], work, false);
      auto t0 = Clock::now();
      StripGatewayAttachments(work.c_str());
      double ms = Ms(t0);
      if (ms < best) best = ms;
    }
    std::remove(work.c_str());
    std::printf("%.3f\n", best);
    return 0;
  }
  std::string generate;
  if (argc == 5 && std::strcmp(argv[1], "--generate") == 0) {
    generate = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s [--generate KIND] SIZE FOLDER\n", argv[0]);
    return 2;
  }
  unsigned long long size = std::strtoull(argv[1], nullptr, 10);
  std::string folder = argv[2];
  if (!generate.empty())
    return Generate(generate, folder + "/" + generate + ".txt", size) ? 0 : 1;

  PluginSettings = Settings{};  // every filter on, no directory
  int runs = size < (1u << 20) ? 30 : size < (16u << 20) ? 7 : 3;

  std::string small = folder + "/small.txt", unchanged = folder + "/unchanged.txt";
  std::string rewritten = folder + "/rewritten.txt", gateway = folder + "/gateway.txt";
  if (!Generate("unchanged", small, 4096) || !Generate("unchanged", unchanged, size) ||
      !Generate("rewritten", rewritten, size) || !Generate("gateway", gateway, size))
    return 1;

  double smallMs = BestPipeline(small, 50, false);
  double unchangedMs = BestPipeline(unchanged, 50, false);
  double rewrittenMs = BestPipeline(rewritten, runs);
  double threeCopies = BestFloor(rewritten, runs, 3);
  double gatewayMs = BestPipeline(gateway, runs);
  double twoCopies = BestFloor(gateway, runs, 2);

  std::printf("%10llu  %8.3f %5.2f  %9.3f %9.3f %5.2f  %9.3f %9.3f %5.2f  %7ld\n", size,
              unchangedMs, unchangedMs / smallMs, rewrittenMs, threeCopies,
              rewrittenMs / threeCopies, gatewayMs, twoCopies, gatewayMs / twoCopies,
              PeakKb());
  for (const std::string& f : {small, unchanged, rewritten, gateway}) std::remove(f.c_str());
  return 0;
}
