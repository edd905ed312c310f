// en4_corpus DIR [NAME...]: writes the benchmark documents into DIR (all of
// them, or the ones named). Each file is written beside its final name and
// renamed into place once complete.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "corpus.h"

namespace fs = std::filesystem;

namespace {

// The temporary name stands in the target's own folder, so the rename stays within one file system
// and puts the finished document in place in one step. For DIR/a.en4 the bytes go to
// DIR/.a.en4.tmp first. A failure in either step is reported, the temporary file is removed if
// possible, and the target stays as it was.
bool WriteFile(const fs::path &target, const en4::bench::Bytes &bytes) {
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what the stream still buffers, so the test after it also sees a write that
    // fails that late, as on a full disk.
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
  // --without=NAMES makes the realistic documents without the features named.
  std::uint32_t without = 0;
  // Kept beside the mask, since a mask of 0 alone could not tell an option that was given from one
  // left out.
  bool leaveOut = false;
  if (argc >= 2 && std::strncmp(argv[1], "--without=", 10) == 0) {
    const std::optional<std::uint32_t> bits = en4::bench::ParseWithout(argv[1] + 10);
    if (!bits) {
      std::fprintf(stderr,
                   "en4_corpus: --without takes names from styled, percent, first-line, rulers, "
                   "headings, empty, all, joined by commas\n");
      return 2;
    }
    without = *bits;
    leaveOut = true;
    // Drops the option from the front, so that DIR is argv[1] and the names start at argv[2] with
    // or without it.
    --argc;
    ++argv;
  }
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fprintf(argc < 2 ? stderr : stdout, "usage: en4_corpus [--without=NAMES] DIR [NAME...]\ndocuments:");
    for (const auto &entry : en4::bench::Corpus())
      std::fprintf(argc < 2 ? stderr : stdout, " %s", entry.name.c_str());
    std::fprintf(argc < 2 ? stderr : stdout, "\n");
    return argc < 2 ? 2 : 0;
  }
  const auto realistic = [](const en4::bench::CorpusEntry &entry) {
    return entry.make == &en4::bench::RealisticDocument;
  };
  // The names are checked before the folder is made, so a wrong one ends the run with status 2 and
  // nothing written.
  for (int i = 2; i < argc; ++i) {
    const auto &corpus = en4::bench::Corpus();
    const auto found =
        std::find_if(corpus.begin(), corpus.end(), [&](const auto &e) { return e.name == argv[i]; });
    if (found == corpus.end()) {
      std::fprintf(stderr, "en4_corpus: no document named %s\n", argv[i]);
      return 2;
    }
    if (leaveOut && !realistic(*found)) {
      std::fprintf(stderr, "en4_corpus: --without makes only the realistic documents, not %s\n", argv[i]);
      return 2;
    }
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "en4_corpus: %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  for (const auto &entry : en4::bench::Corpus()) {
    // With DIR alone argc is 2 and the whole corpus is wanted, or its realistic part under
    // --without. With names the loop below decides, and a name given twice still writes its
    // document once.
    bool wanted = argc == 2 && (!leaveOut || realistic(entry));
    for (int i = 2; i < argc; ++i) wanted = wanted || entry.name == argv[i];
    if (!wanted) continue;
    const en4::bench::Bytes bytes =
        leaveOut ? en4::bench::RealisticDocumentWithout(entry.size, without) : entry.make(entry.size);
    if (!WriteFile(dir / entry.name, bytes)) return 1;
    std::printf("%s %zu\n", (dir / entry.name).c_str(), bytes.size());
  }
  return 0;
}
