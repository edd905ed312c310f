// Shared pieces of the host layer tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <streambuf>
#include <string>
#include <vector>

#include "en4/host/sink.h"
#include "temp_dir.h"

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

// A stream buffer that takes no byte and counts the writes it refused.
class RefusingBuffer : public std::streambuf {
 public:
  int writes = 0;

 protected:
  std::streamsize xsputn(const char *, std::streamsize) override {
    ++writes;
    return 0;
  }
  int_type overflow(int_type) override {
    ++writes;
    return traits_type::eof();
  }
};
std::string traceOf(const std::vector<std::uint8_t> &document);

using TempDir = en4::test::TempDir;

}  // namespace en4::hosttest
