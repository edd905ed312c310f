// The manifest of a batch: one JSON Lines record per input, written as each
// input finishes, so that a run that is killed leaves a valid account of
// everything it finished.
//
// The first line of each run names the format and the version:
//   {"type":"format","format":"en4-manifest","version":"<en4 version>"}
// and every further line is one input:
//   {"type":"document","input":...,"size":...,"sha256":...,"status":...,
//    "output":...,"error":...,"seconds":...}
// A manifest that exists is appended to: each run adds its own format line
// and then its records, so the last record of an input is its latest state.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "sha256.h"

namespace en4::converter {

enum class Status { Converted, Damaged, Skipped, Failed, NotADocument };

// "converted", "damaged", "skipped", "failed", "not-a-document".
std::string_view statusName(Status status);

struct Record {
  std::string input;                 // as the user gave it, or as found in a folder
  std::optional<FileDigest> digest;  // of the bytes read; none when the input could not be read
  Status status = Status::Failed;
  std::optional<std::string> output;  // the output path, when there is one
  std::optional<std::string> error;   // the one-line message, without "en4: <input>: "
  double seconds = 0;
};

// The manifest's lines, each ending in a newline. Strings that are not valid
// UTF-8 have each stray byte replaced by U+FFFD.
std::string formatLine(std::string_view version);
std::string recordLine(const Record &record);

// A manifest being written. Safe to use from many threads: each record is
// one write(2) of the whole line to a file opened for appending.
class ManifestWriter {
 public:
  // Opens `path`, creating it, and writes the run's format line. A file that
  // exists must be a manifest (an empty file counts as one); a last line cut
  // short by an earlier failure is dropped. Throws OutputError.
  ManifestWriter(const std::filesystem::path &path, std::string_view version);
  ~ManifestWriter();
  ManifestWriter(const ManifestWriter &) = delete;
  ManifestWriter &operator=(const ManifestWriter &) = delete;

  // Appends one record. Throws OutputError naming the manifest when it
  // cannot be written; after that nothing more is written.
  void write(const Record &record);

 private:
  void writeLine(const std::string &line);

  std::filesystem::path path_;
  int fd_ = -1;
  std::atomic<bool> failed_{false};
};

// What earlier runs wrote into a manifest: for each input, the last record
// that made its output (converted or damaged).
class EarlierRuns {
 public:
  struct Made {
    std::string output;
    std::uint64_t size = 0;
    std::string sha256;
  };

  // Reads the manifest at `path`; none when it does not exist. Throws
  // OutputError for a file that cannot be read or is not a manifest.
  static EarlierRuns read(const std::filesystem::path &path);

  const Made *find(std::string_view input) const;

 private:
  std::map<std::string, Made, std::less<>> made_;
};

}  // namespace en4::converter
