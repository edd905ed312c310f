// Turning the command line's inputs into the list of documents to convert,
// each with the output it goes to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace en4::converter {

struct Task {
  std::string name;              // the input as the user sees it (the argument, or argument/relative path)
  std::filesystem::path input;   // where it is read from
  std::filesystem::path output;  // where the result goes
  std::string relative;          // the input's path below the output folder, extension kept
  std::uint64_t size = 0;        // bytes, for progress
  std::string error;    // set when the input cannot be converted at all (missing, unreadable folder...)
  bool walked = false;  // found while walking a folder, rather than named
};

// The inputs of a run: those named on the command line, and those read from
// a list of names (--files-from).
struct Inputs {
  std::vector<std::string> named;
  std::vector<std::string> listed;
};

// One of `count` shares of a batch: the inputs whose relative path hashes
// (pathHash) to `index` - 1 modulo `count`. `index` counts from 1.
struct Shard {
  std::uint64_t index = 1;
  std::uint64_t count = 1;
};

// Which of the planned inputs a run takes. Folder walks yield only the files
// that match an `include` glob (when there is one) and no `exclude` glob, and
// enter no folder that matches an `exclude` glob. A glob with a / is matched
// against the path below the folder named, one without against the name
// alone; * matches / and leading dots too. Files named or listed are taken
// as they are.
struct Selection {
  std::optional<Shard> shard;
  std::vector<std::string> include, exclude;
};

// FNV-1a, 64 bits, over the bytes of `relative`: the same on every machine.
std::uint64_t pathHash(std::string_view relative);

// "K/N" with 1 <= K <= N; std::nullopt and `error` set for anything else.
std::optional<Shard> parseShard(std::string_view text, std::string &error);

// The names of a list: separated by `separator` ('\n' or '\0'); empty
// names are skipped, and nothing else is changed.
std::vector<std::string> splitNames(std::string_view text, char separator);

// Every input in order. Folders are walked recursively for regular files, in
// name order. A file named on the command line goes to `outDir`/<file name>;
// a file found in a folder named on the command line goes to `outDir`/<the
// folder's own name>/<path relative to the folder>, as cp -r copies folders
// (the files of ., .. and / go straight into `outDir`); a listed name keeps
// its whole path below `outDir` (a leading / dropped, . left out; a name
// that climbs out with .. is an error). The extension of each is replaced by
// `extension`. The output folder itself is not walked when it lies inside an
// input folder. Problems with an input (it does not exist, a folder cannot
// be read, two inputs give one output, one file is given twice) are recorded
// in that input's task; the check of shared outputs covers every input
// before the selection takes its share. Folders are listed on up to
// `threads` threads; the plan is the same for any number.
std::vector<Task> planBatch(const Inputs &inputs, const std::filesystem::path &outDir,
                            const std::string &extension, const Selection &selection = {},
                            unsigned threads = 1);
// The same for inputs named on the command line only.
std::vector<Task> planBatch(const std::vector<std::string> &inputs, const std::filesystem::path &outDir,
                            const std::string &extension);

}  // namespace en4::converter
