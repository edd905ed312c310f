// en4_bench_once [--floor] FILE: one pass of the filter (or of the floor)
// over FILE in memory, the counting routines on every output slot; for
// counting instructions under callgrind. Prints the size and the number of
// output calls.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "harness.h"

int main(int argc, char **argv) {
  bool floor = false;
  const char *path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--floor") == 0) {
      floor = true;
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: en4_bench_once [--floor] FILE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "en4_bench_once: cannot read %s\n", path);
    return 1;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (floor) {
    const std::int64_t sum = en4::bench::FloorPass(bytes.data(), bytes.size());
    std::printf("bytes %zu floor %lld\n", bytes.size(), static_cast<long long>(sum));
    return 0;
  }
  if (!en4::bench::FilterPass(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "en4_bench_once: %s: the filter refused the document\n", path);
    return 1;
  }
  std::printf("bytes %zu calls %llu\n", bytes.size(), static_cast<unsigned long long>(en4::bench::g_calls));
  return 0;
}
