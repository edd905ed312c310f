// The pager against en4 text on one document, in one run: the time to the
// first screen, the speed of building the index (until every line is
// counted), the worst of 100 random jumps once it is built, and the index's
// memory. Rounds take turns: en4 text, then a pager from scratch; each
// figure is a ratio to the en4 text of its own round, and the medians of
// the rounds are given last.
//   en4_bench_view FILTER DOCUMENT [ROUNDS]   (5 rounds by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
constexpr int kJumps = 100;

struct Round {
  double text = 0;         // en4 text over the whole document, s
  double firstScreen = 0;  // s
  double firstBytes = 0;   // share of the document read by then
  double index = 0;        // s until every line is known
  double worstJump = 0;    // s
  double memory = 0;       // share of the document
  std::size_t lines = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

Round runRound(const en4::host::Filter &filter, const std::vector<std::uint8_t> &bytes, unsigned seed) {
  Round r;
  Discard discard;
  std::ostream nowhere(&discard);
  {
    en4::host::MemoryFile file(bytes.data(), bytes.size());
    auto sink = en4::host::makeTextSink(nowhere, {});
    const auto t0 = Clock::now();
    en4::host::drive(filter, file, *sink);
    r.text = seconds(t0, Clock::now());
  }
  en4::host::MemoryFile file(bytes.data(), bytes.size());
  const auto t0 = Clock::now();
  en4::host::Pager pager(filter, file, en4::host::PagerOptions{80, {}, {}});
  pager.open();
  pager.waitFor(kRows);
  const auto firstLines = pager.lines(0, kRows);
  const auto t1 = Clock::now();
  r.firstBytes = static_cast<double>(pager.progress().bytes) / static_cast<double>(bytes.size());
  pager.waitFor(SIZE_MAX);
  const auto t2 = Clock::now();
  const en4::host::Pager::Progress done = pager.progress();
  r.firstScreen = seconds(t0, t1);
  r.index = seconds(t0, t2);
  r.lines = done.lines;
  r.memory = static_cast<double>(done.indexBytes) / static_cast<double>(bytes.size());
  if (firstLines.size() != kRows || done.lines == 0) std::exit(1);

  std::mt19937_64 random(seed);
  for (int jump = 0; jump < kJumps; ++jump) {
    const std::size_t line = random() % done.lines;
    const auto a = Clock::now();
    const auto lines = pager.lines(line, kRows);
    r.worstJump = std::max(r.worstJump, seconds(a, Clock::now()));
    if (lines.empty()) std::exit(1);
  }
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s FILTER DOCUMENT [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc == 4 ? std::max(1, std::atoi(argv[3])) : 5;
  const en4::host::Filter filter(argv[1]);
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());

  std::vector<double> first, index, jump, firstBytes, memory;
  std::size_t lines = 0;
  std::printf("document: %s, %zu bytes\n", argv[2], bytes.size());
  std::printf("round  en4 text   first screen (1/x, %% read)   index (x en4 text)   worst jump (1/x)\n");
  for (int n = 0; n < rounds; ++n) {
    const Round r = runRound(filter, bytes, 14u + static_cast<unsigned>(n));
    lines = r.lines;
    first.push_back(r.text / r.firstScreen);
    index.push_back(r.text / r.index);
    jump.push_back(r.text / r.worstJump);
    firstBytes.push_back(100 * r.firstBytes);
    memory.push_back(100 * r.memory);
    std::printf("%5d  %7.3f s  %7.4f s (1/%.0f, %.3f %%)   %6.3f s (%.2f)     %.5f s (1/%.0f)\n", n + 1,
                r.text, r.firstScreen, first.back(), firstBytes.back(), r.index, index.back(), r.worstJump,
                jump.back());
  }
  std::printf("lines: %zu\n", lines);
  std::printf("median of %d rounds:\n", rounds);
  std::printf("first screen: 1/%.0f of en4 text, after reading %.3f %% of the bytes (target: 1/50, 1 %%)\n",
              median(first), median(firstBytes));
  std::printf("index complete: %.2f times the speed of en4 text (target: 0.5)\n", median(index));
  std::printf("worst of %d random jumps: 1/%.0f of en4 text (target: 1/500)\n", kJumps, median(jump));
  std::printf("index memory: %.3f %% of the document (target: 2 %%)\n", median(memory));
  return 0;
}
