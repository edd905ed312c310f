// A fresh empty folder for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace en4::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path operator/(const std::string &name) const { return path_ / name; }
  // Writes `content` to `name` below the folder, making folders as needed.
  std::filesystem::path write(const std::string &name, const std::string &content) const;

 private:
  std::filesystem::path path_;
};

}  // namespace en4::test
