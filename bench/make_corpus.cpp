// en4_corpus DIR [NAME...]: writes the benchmark documents into DIR (all of
// them, or the ones named). Each file is written beside its final name and
// renamed into place once complete.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "corpus.h"

namespace fs = std::filesystem;

namespace {

bool WriteFile(const fs::path &target, const en4::bench::Bytes &bytes) {
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "en4_corpus: %s: cannot write: %s\n", temp.c_str(), std::strerror(errno));
      std::error_code ignored;
      fs::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    std::fprintf(stderr, "en4_corpus: %s: %s\n", target.c_str(), ec.message().c_str());
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fprintf(argc < 2 ? stderr : stdout, "usage: en4_corpus DIR [NAME...]\ndocuments:");
    for (const auto &entry : en4::bench::Corpus())
      std::fprintf(argc < 2 ? stderr : stdout, " %s", entry.name.c_str());
    std::fprintf(argc < 2 ? stderr : stdout, "\n");
    return argc < 2 ? 2 : 0;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "en4_corpus: %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    bool known = false;
    for (const auto &entry : en4::bench::Corpus()) known = known || entry.name == argv[i];
    if (!known) {
      std::fprintf(stderr, "en4_corpus: no document named %s\n", argv[i]);
      return 2;
    }
  }
  for (const auto &entry : en4::bench::Corpus()) {
    bool wanted = argc == 2;
    for (int i = 2; i < argc; ++i) wanted = wanted || entry.name == argv[i];
    if (!wanted) continue;
    const en4::bench::Bytes bytes = entry.make(entry.size);
    if (!WriteFile(dir / entry.name, bytes)) return 1;
    std::printf("%s %zu\n", (dir / entry.name).c_str(), bytes.size());
  }
  return 0;
}
