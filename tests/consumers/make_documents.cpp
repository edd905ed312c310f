// Writes documents for the consumer checks:
//   make_documents builder N DIR   the first N sample documents of the tests
//   make_documents damaged 0 DIR   the fuzz seeds cut short at several points
//                                  and with bytes overwritten
//   make_documents long N DIR      N documents long enough for many EPUB
//                                  chapters, with rulers, attributes, tabs,
//                                  fields and page breaks
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "run_en4.h"
#include "seed_documents.h"

namespace {

using en4::builder::Bytes;

void write(const std::filesystem::path &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_documents builder|damaged|long N DIR\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::filesystem::path dir = argv[3];
  std::filesystem::create_directories(dir);
  if (mode == "builder") {
    for (int seed = 0, n = std::atoi(argv[2]); seed < n; ++seed) {
      write(dir / ("builder-" + std::to_string(seed) + ".en4"), en4::test::sampleDocument(seed));
    }
    return 0;
  }
  if (mode == "long") {
    using namespace en4::builder;
    for (int n = 0, count = std::atoi(argv[2]); n < count; ++n) {
      Document doc;
      for (int i = 0; i < 20000; ++i) {
        if (i % 7 == 0) doc.ruler(RulerLine(i % 5, 65 + i % 10, {{10 + i % 9, 'T'}, {40, '^'}, {55, 'X', '.'}}));
        if (i % 997 == 0) doc.forceBreak();
        Run run(i % 3 == 0 ? attr::kBit04 | attr::kPlain : attr::kPlain);
        run.text("Line " + std::to_string(i) + " of a long book").tab().text("<&>").tab().text("12.5");
        if (i % 101 == 0) run.percent("date");
        doc.text(run);
      }
      write(dir / ("long-" + std::to_string(n) + ".en4"), doc.finish());
    }
    return 0;
  }
  if (mode != "damaged") return 2;
  std::mt19937 rng(4242);
  int count = 0;
  for (const Bytes &doc : en4::fuzz::SeedDocuments()) {
    for (const std::size_t keep :
         {std::size_t{0}, std::size_t{7}, doc.size() / 3, doc.size() / 2, doc.size() - 1}) {
      if (keep > doc.size()) continue;
      write(dir / ("cut-" + std::to_string(count++) + ".en4"),
            Bytes(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(keep)));
    }
    for (int round = 0; round < 4 && doc.size() > 12; ++round) {
      Bytes bad = doc;
      for (int i = 0; i <= round * 2; ++i) {
        bad[std::uniform_int_distribution<std::size_t>(0, bad.size() - 1)(rng)] =
            static_cast<std::uint8_t>(rng());
      }
      write(dir / ("flipped-" + std::to_string(count++) + ".en4"), bad);
    }
  }
  return 0;
}
