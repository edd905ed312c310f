// Shared pieces of the host layer tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "en4/host/sink.h"

namespace en4::hosttest {

// Paths handed in by the build.
std::string filterPath();      // the real filter
std::string fakeFilterPath();  // the recording stand-in (built beside the tests)
std::string noEntryPath();     // a library that exports no entry table

// The stand-in's controls, reached through the loader.
struct Fake {
  enum Mode { kNormal = 0, kNotADocument = 1, kNoProc = 2, kNoStream = 3, kEndless = 4, kShortTable = 5 };
  static void setMode(int mode);  // also clears the log
  static void note(const char *line);
  static std::vector<std::string> log();
};

std::vector<std::string> lines(const std::string &text);
std::string traceOf(const std::vector<std::uint8_t> &document);

// A fresh directory, removed again at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path write(const std::string &name, const std::string &content) const;

 private:
  std::filesystem::path path_;
};

}  // namespace en4::hosttest
