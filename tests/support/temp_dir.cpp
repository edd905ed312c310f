/*
 * Creates a uniquely named directory under the system temp path and, on destruction, deletes the
 * whole tree, ignoring errors because a destructor must not throw.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace en4::test {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "en4-test.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Resolves symlinks in the temp path, so path() is already in canonical form.
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may have taken permissions away; give them back so that all goes.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Must precede increment(), which opens this directory to descend into it.
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string &name, const std::string &content) const {
  const fs::path p = path_ / name;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

}  // namespace en4::test
