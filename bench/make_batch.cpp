// en4_batch_corpus DIR COUNT: writes COUNT small realistic documents, of 2 to
// 20 KB in an even spread of sizes, into DIR as d00000.en4, d00001.en4, ...,
// a hundred to a folder (DIR/000/, DIR/001/, ...), for the batch benchmark.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "corpus.h"

namespace fs = std::filesystem;

int main(int argc, char **argv) {
  std::size_t count = 0;
  if (argc != 3 || std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), count).ec != std::errc() ||
      count == 0) {
    std::fprintf(stderr, "usage: en4_batch_corpus DIR COUNT\n");
    return 2;
  }
  const fs::path dir = argv[1];
  // One document per size, 2 KB to 20 KB in steps of 64 bytes; the files
  // take them in turn.
  constexpr std::size_t kSmallest = 2048, kLargest = 20480, kStep = 64;
  constexpr std::size_t kSizes = (kLargest - kSmallest) / kStep + 1;
  std::vector<en4::bench::Bytes> documents;
  for (std::size_t i = 0; i < kSizes; ++i)
    documents.push_back(en4::bench::RealisticDocument(kSmallest + i * kStep));
  for (std::size_t i = 0; i < count; ++i) {
    char folder[32], name[32];
    std::snprintf(folder, sizeof folder, "%03zu", i / 100);
    std::snprintf(name, sizeof name, "d%05zu.en4", i);
    std::error_code ec;
    fs::create_directories(dir / folder, ec);
    const en4::bench::Bytes &bytes = documents[(i * 37) % kSizes];
    std::ofstream out(dir / folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (ec || !out) {
      std::fprintf(stderr, "en4_batch_corpus: %s: cannot write\n", (dir / folder / name).c_str());
      return 1;
    }
  }
  return 0;
}
