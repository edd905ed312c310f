// Turning the command line's inputs into the list of documents to convert,
// each with the output it goes to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace en4::converter {

struct Task {
  std::string name;              // the input as the user sees it (the argument, or argument/relative path)
  std::filesystem::path input;   // where it is read from
  std::filesystem::path output;  // where the result goes
  std::uint64_t size = 0;        // bytes, for progress
  std::string error;  // set when the input cannot be converted at all (missing, unreadable folder...)
};

// Every input in order; folders are walked recursively for regular files, in
// name order, and each file found goes to `outDir`/<path relative to the
// folder, extension replaced by `extension`>; a file named directly goes to
// `outDir`/<file name, extension replaced>. The output folder itself is not
// walked when it lies inside an input folder. Problems with an input (it does
// not exist, a folder cannot be read, two inputs give one output, one file is
// given twice) are recorded in that input's task.
std::vector<Task> planBatch(const std::vector<std::string> &inputs, const std::filesystem::path &outDir,
                            const std::string &extension);

}  // namespace en4::converter
