// Running the real en4 binary for the tests: arguments, standard input from a
// byte string, standard output and error captured, the filter named through
// EN4_FILTER.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace en4::test {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal number
  std::string out, err;
};

struct RunOptions {
  std::string input;                 // standard input
  bool stderrTerminal = false;       // standard error is a pseudo-terminal
  std::filesystem::path cwd;         // working directory (empty: the test's)
  std::vector<std::string> env;      // further NAME=VALUE entries
  std::filesystem::path stdoutPath;  // where standard output goes (empty: captured)
  bool stdoutAppends = false;        // stdoutPath is appended to (">>"), not emptied
  int killAfterMs = -1;              // send `killSignal` this long after the start
  int killSignal = 0;
  long fileSizeLimit = -1;           // RLIMIT_FSIZE of the run in bytes (-1: unchanged)
  std::vector<int> closed;           // of descriptors 0, 1 and 2, those the child starts without
  std::filesystem::path executable;  // the program run (empty: the en4 built here)

  RunOptions &withInput(std::string text) {
    input = std::move(text);
    return *this;
  }
  RunOptions &withTerminal() {
    stderrTerminal = true;
    return *this;
  }
  RunOptions &withEnv(std::string entry) {
    env.push_back(std::move(entry));
    return *this;
  }
  RunOptions &withKill(int signal, int afterMs) {
    killSignal = signal;
    killAfterMs = afterMs;
    return *this;
  }
  RunOptions &withFileSizeLimit(long bytes) {
    fileSizeLimit = bytes;
    return *this;
  }
  RunOptions &withStdout(std::filesystem::path path) {
    stdoutPath = std::move(path);
    return *this;
  }
  RunOptions &withStdoutAppended(std::filesystem::path path) {
    stdoutPath = std::move(path);
    stdoutAppends = true;
    return *this;
  }
  RunOptions &withClosed(int fd) {
    closed.push_back(fd);
    return *this;
  }
  RunOptions &withExecutable(std::filesystem::path path) {
    executable = std::move(path);
    return *this;
  }
};

// Options for a run in the folder `cwd`.
inline RunOptions at(std::filesystem::path cwd) {
  RunOptions o;
  o.cwd = std::move(cwd);
  return o;
}

Outcome en4(const std::vector<std::string> &args, const RunOptions &options = {});

std::string readText(const std::filesystem::path &path);
void writeBytes(const std::filesystem::path &path, const std::vector<unsigned char> &bytes);
void writeText(const std::filesystem::path &path, const std::string &text);
// Every file below `dir`, as paths relative to it, sorted.
std::vector<std::string> listFiles(const std::filesystem::path &dir);

}  // namespace en4::test

#include "en4/builder.h"

namespace en4::test {

// A document of the builder's with a little of everything, different for
// every seed: rulers, fonts, attributes, fields, soft and plain line ends.
builder::Bytes sampleDocument(int seed);

}  // namespace en4::test
