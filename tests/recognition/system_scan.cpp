// Runs both recognition entries over a few thousand files of other kinds
// that a Debian system holds, and fails when either names one of them as a
// document:
//   en4_recognition_scan ROOT... [--skip DIR]...
// The choice is deterministic for a given system: of the regular files below
// the roots (sorted by path, 11 bytes to 64 MiB), every one whose bytes 6 to
// 10 are zero, as ours are, up to 3000 of them; then every n-th of the rest,
// up to 4000 files in all. The bundled examples go along as controls: both
// entries must name them, so a tool that fails to load our entry cannot pass.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "recognition_support.h"

namespace fs = std::filesystem;
using namespace en4::test;

namespace {

constexpr std::size_t kMostLikeOurs = 3000;
constexpr std::size_t kMost = 4000;

bool ZeroBytesAt6(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::array<char, 11> head{};
  if (!in.read(head.data(), head.size())) return false;
  return std::all_of(head.begin() + 6, head.end(), [](char c) { return c == 0; });
}

// The path is one of the folders or lies below one.
bool InOrBelow(const fs::path &path, const std::vector<fs::path> &dirs) {
  const std::string p = path.string();
  return std::any_of(dirs.begin(), dirs.end(), [&](const fs::path &d) {
    const std::string s = d.string();
    return p.compare(0, s.size(), s) == 0 && (p.size() == s.size() || p[s.size()] == '/');
  });
}

std::vector<fs::path> Candidates(const std::vector<fs::path> &roots, const std::vector<fs::path> &skip) {
  std::vector<fs::path> found;
  for (const fs::path &root : roots) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path &p = it->path();
      if (it->is_directory(ec) && InOrBelow(p, skip)) {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      const auto size = it->file_size(ec);
      if (ec || size < 11 || size > (64u << 20)) continue;
      if (p.string().find('\n') != std::string::npos) continue;
      found.push_back(p);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<fs::path> roots, skip;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--skip" && i + 1 < argc) {
      skip.push_back(fs::weakly_canonical(argv[++i]));
    } else {
      roots.push_back(arg);
    }
  }
  if (roots.empty()) {
    std::cerr << "usage: en4_recognition_scan ROOT... [--skip DIR]...\n";
    return 2;
  }

  const std::vector<fs::path> all = Candidates(roots, skip);
  std::vector<fs::path> like, rest;
  for (const fs::path &p : all) (like.size() < kMostLikeOurs && ZeroBytesAt6(p) ? like : rest).push_back(p);
  std::vector<fs::path> chosen = like;
  const std::size_t room = kMost - chosen.size();
  const std::size_t step = rest.size() > room ? (rest.size() + room - 1) / room : 1;
  for (std::size_t i = 0; i < rest.size() && chosen.size() < kMost; i += step) chosen.push_back(rest[i]);
  if (chosen.size() < 1000) {
    std::cerr << "only " << chosen.size() << " files found below the roots; that says too little\n";
    return 1;
  }
  const std::vector<fs::path> controls = {fs::path(EN4_EXAMPLES_DIR) / "letter.en4",
                                          fs::path(EN4_EXAMPLES_DIR) / "report.en4",
                                          fs::path(EN4_EXAMPLES_DIR) / "fonts.en4"};

  TempDir work;
  // file(1): one run over a list, one line per file in the list's order.
  const fs::path list = work / "files";
  {
    std::ofstream out(list);
    for (const fs::path &p : chosen) out << p.string() << '\n';
    for (const fs::path &p : controls) out << p.string() << '\n';
  }
  const std::vector<std::string> said =
      Lines(RunShell(Quote(EN4_FILE) + " -b -m " + Quote(EN4_MAGIC) + " -f " + Quote(list.string())));
  // GIO: through links named by number, so that no name ending decides and
  // the entry's magic is what is tested.
  MimeDatabase database;
  database.Use();
  const fs::path links = work / "links";
  fs::create_directory(links);
  std::vector<fs::path> targets = chosen;
  targets.insert(targets.end(), controls.begin(), controls.end());
  char name[32];
  for (std::size_t i = 0; i < targets.size(); ++i) {
    std::snprintf(name, sizeof name, "f%05zu", i);
    fs::create_symlink(targets[i], links / name);
  }
  std::vector<std::string> types;
  for (const std::string &line : Lines(RunShell("cd " + Quote(links.string()) + " && " + Quote(EN4_GIO) +
                                                " info -a standard::content-type -- * 2>/dev/null"))) {
    const std::string key = "standard::content-type: ";
    const auto at = line.find(key);
    if (at != std::string::npos) types.push_back(line.substr(at + key.size()));
  }

  if (said.size() != targets.size() || types.size() != targets.size()) {
    std::cerr << "expected one answer per file (" << targets.size() << "), file(1) gave " << said.size()
              << ", gio gave " << types.size() << "\n";
    return 1;
  }
  std::size_t byFile = 0, byMime = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (said[i].find(kDescription) != std::string::npos) {
      ++byFile;
      std::cout << "file(1) names as ours: " << chosen[i].string() << "\n";
    }
    if (types[i] == kMimeType) {
      ++byMime;
      std::cout << "MIME names as ours: " << chosen[i].string() << "\n";
    }
  }
  std::size_t controlsByFile = 0, controlsByMime = 0;
  for (std::size_t i = chosen.size(); i < targets.size(); ++i) {
    controlsByFile += said[i] == kDescription;
    controlsByMime += types[i] == kMimeType;
  }
  std::cout << "scanned " << chosen.size() << " of " << all.size() << " files (" << like.size()
            << " with bytes 6 to 10 zero); named as ours: file(1) " << byFile << ", MIME " << byMime
            << "; examples named: file(1) " << controlsByFile << "/" << controls.size() << ", MIME "
            << controlsByMime << "/" << controls.size() << "\n";
  const bool ok =
      byFile == 0 && byMime == 0 && controlsByFile == controls.size() && controlsByMime == controls.size();
  return ok ? 0 : 1;
}
