// Writing results without ever leaving a partial file: the bytes go to a
// temporary file beside the target (".<name>.XXXXXX") that is renamed over
// the target only once it is complete, and removed on any failure.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace en4::converter {

// A failure to write an output; the message names the path and the reason.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `data` to `target`, creating its folders as needed. Without `force`
// an existing target is never replaced, even one that appears while the
// data are written. Throws OutputError.
void writeOutputFile(const std::filesystem::path &target, std::string_view data, bool force);

// Writes all of `data` to a file descriptor; false (with errno set) on failure.
bool writeAll(int fd, std::string_view data);

// Removes every temporary file still being written. Safe to call from the
// thread that handles a terminating signal; later writes are refused.
void abandonTemporaryFiles();

// Whether `dir` can hold outputs: it is created if needed, then must be a
// folder this process may write into. Throws OutputError.
void prepareOutputFolder(const std::filesystem::path &dir);

}  // namespace en4::converter
