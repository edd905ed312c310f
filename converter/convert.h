// Converting one document into the bytes of one output format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "en4/host/documents.h"
#include "en4/host/files.h"
#include "en4/host/filter.h"

namespace en4::converter {

enum class Format { Text, Html, Rtf, Trace, Json, Info };

struct FormatSpec {
  Format format;
  std::string_view command;    // the subcommand
  std::string_view extension;  // of the outputs in a batch
  std::string_view summary;    // for --help
};

const std::vector<FormatSpec> &formats();

struct Conversion {
  bool ok = false;
  std::string output;  // the whole result when ok
  std::string error;   // the reason otherwise, without the file's name
};

// What every conversion of one run shares. `filter` is null for Info, which
// does not need it.
struct Job {
  const host::Filter *filter = nullptr;
  Format format = Format::Text;
  host::DocumentOptions options;
};

// Checks that the job's options are usable (the encoding is known) before
// any document is read; throws std::invalid_argument.
void validate(const Job &job);

// Converts the file at `path`; `name` is how the user named it.
Conversion convertPath(const Job &job, const std::string &path, const std::string &name);
// Converts bytes read from standard input.
Conversion convertBytes(const Job &job, std::vector<std::uint8_t> bytes);

// Reads all of a file descriptor; false (errno set) on a read error.
bool readAll(int fd, std::vector<std::uint8_t> &out);

}  // namespace en4::converter
