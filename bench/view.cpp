// The pager against en4 text on one document, in one run: the time to the
// first screen, the speed of building the index, the worst of 100 random
// jumps once it is built, and the index's memory.
//   en4_bench_view FILTER DOCUMENT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <streambuf>
#include <vector>

#include "en4/host/documents.h"
#include "en4/host/driver.h"
#include "en4/host/files.h"
#include "en4/host/filter.h"
#include "en4/host/pager.h"

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct Discard : std::streambuf {
  int_type overflow(int_type c) override { return c; }
  std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

constexpr std::size_t kRows = 50;

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILTER DOCUMENT\n", argv[0]);
    return 2;
  }
  const en4::host::Filter filter(argv[1]);
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());

  // en4 text over the whole document.
  Discard discard;
  std::ostream nowhere(&discard);
  double text = 1e9;
  for (int run = 0; run < 3; ++run) {
    en4::host::MemoryFile file(bytes.data(), bytes.size());
    auto sink = en4::host::makeTextSink(nowhere, {});
    const auto t0 = Clock::now();
    en4::host::drive(filter, file, *sink);
    text = std::min(text, seconds(t0, Clock::now()));
  }

  en4::host::MemoryFile file(bytes.data(), bytes.size());
  const auto t0 = Clock::now();
  en4::host::Pager pager(filter, file, en4::host::PagerOptions{80, {}, {}});
  pager.open();
  pager.waitFor(kRows);
  const auto firstLines = pager.lines(0, kRows);
  const auto t1 = Clock::now();
  const std::uint64_t readFirst = pager.progress().bytes;
  pager.waitFor(SIZE_MAX);
  const auto t2 = Clock::now();
  const en4::host::Pager::Progress done = pager.progress();

  std::mt19937_64 random(14);
  double worst = 0;
  for (int jump = 0; jump < 100; ++jump) {
    const std::size_t line = random() % done.lines;
    const auto a = Clock::now();
    const auto lines = pager.lines(line, kRows);
    worst = std::max(worst, seconds(a, Clock::now()));
    if (lines.empty()) return 1;
  }

  std::printf("document: %s, %zu bytes, %zu lines\n", argv[2], bytes.size(), done.lines);
  std::printf("en4 text: %.3f s\n", text);
  std::printf(
      "first screen: %.4f s = 1/%.0f of en4 text, after reading %.3f %% of the bytes (%zu lines shown)\n",
      seconds(t0, t1), text / seconds(t0, t1),
      100.0 * static_cast<double>(readFirst) / static_cast<double>(bytes.size()), firstLines.size());
  std::printf("index complete: %.3f s, %.2f times the speed of en4 text\n", seconds(t0, t2),
              text / seconds(t0, t2));
  std::printf("worst of 100 random jumps: %.5f s = 1/%.0f of en4 text\n", worst, text / worst);
  std::printf("index memory: %zu bytes = %.3f %% of the document\n", done.indexBytes,
              100.0 * static_cast<double>(done.indexBytes) / static_cast<double>(bytes.size()));
  return 0;
}
