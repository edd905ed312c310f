// Writes the seed corpora of the fuzz targets: documents of every record kind
// made with the document builder, each wrapped in the control bytes its target
// expects. Usage: en4_fuzz_seeds <output directory>; it creates fuzz_drive/,
// fuzz_stream/ and fuzz_sinks/ under it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "en4/builder.h"
#include "seed_documents.h"

namespace {

using en4::builder::Bytes;

void Write(const std::filesystem::path &dir, const std::string &name, const Bytes &bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
    std::exit(1);
  }
}

Bytes Cat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out(argv[1]);
  const std::vector<Bytes> docs = en4::fuzz::SeedDocuments();
  // fuzz_drive: break answers, save point, restores, read size, user words.
  const std::vector<Bytes> driveControls = {
      Bytes(20, 0),
      {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0},
      {0x55, 0x55, 0x55, 0x55, 2, 0xFF, 2, 3, 7, 0, 0xEF, 0xBE, 0xAD, 0xDE, 0x78, 0x56, 0x34, 0x12, 0, 0},
      {0x0F, 0, 0, 0, 0x80, 0x7F, 1, 2, 1, 0, 0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0},
  };
  // fuzz_stream: a schedule (honest, then with failures, short and over-reported
  // reads) and a script of stream operations.
  const std::vector<Bytes> streamHeads = {
      {0, 0, 8, 0, 1, 200, 0, 3, 0x10, 0x08, 2, 0, 0x01, 9, 0, 1, 255},
      {7, 0, 2, 0x12, 3, 0x1B, 1, 0, 0, 14, 0, 1, 100, 4, 7, 0,
       0, 5, 2, 4,    0, 6,    1, 0, 1, 40, 8, 1, 40,  7, 1, 30},
      {3, 0, 0x1A, 0, 0x2A, 12, 0, 3, 2, 0xF0, 0xFF, 1, 255, 2, 0, 8, 1, 255, 9},
  };
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const std::string name = "seed" + std::to_string(i);
    for (std::size_t c = 0; c < driveControls.size(); ++c)
      Write(out / "fuzz_drive", name + "_" + std::to_string(c), Cat(driveControls[c], docs[i]));
    for (std::size_t h = 0; h < streamHeads.size(); ++h)
      Write(out / "fuzz_stream", name + "_" + std::to_string(h), Cat(streamHeads[h], docs[i]));
    // fuzz_sinks: the sink, code page, fields and title, then the stops.
    for (std::size_t sink = 0; sink < 4; ++sink) {
      const auto choice = static_cast<std::uint8_t>(sink | (i % 4) << 2 | (i % 2) << 4 | (i % 8) << 5);
      Write(out / "fuzz_sinks", name + "_" + std::to_string(sink), Cat({choice, 0, 0}, docs[i]));
    }
  }
  return 0;
}
