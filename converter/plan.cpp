#include "plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <system_error>

namespace en4::converter {

namespace fs = std::filesystem;

namespace {

struct Walker {
  const fs::path &outDir;
  const std::string &extension;
  std::vector<Task> &tasks;

  void addFile(std::string name, const fs::path &input, fs::path relative, std::uint64_t size) {
    relative.replace_extension(extension);
    tasks.push_back(Task{std::move(name), input, outDir / relative, size, {}});
  }

  void addError(std::string name, const fs::path &input, std::string error) {
    tasks.push_back(Task{std::move(name), input, {}, 0, std::move(error)});
  }

  // Walks `dir` (named `name` for the user); `relative` is its path below the
  // folder the user gave.
  void walk(const fs::path &dir, const std::string &name, const fs::path &relative) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) {
      addError(name, dir, ec.message());
      return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry &a, const fs::directory_entry &b) { return a.path() < b.path(); });
    for (const fs::directory_entry &entry : entries) {
      const fs::path leaf = entry.path().filename();
      const std::string entryName =
          name.empty() || name.back() == '/' ? name + leaf.string() : name + "/" + leaf.string();
      // Symbolic links to files are followed; links to folders are not, so a
      // walk cannot loop.
      const fs::file_status linkStatus = entry.symlink_status(ec);
      if (ec) {
        addError(entryName, entry.path(), ec.message());
        continue;
      }
      if (fs::is_directory(linkStatus)) {
        // The output folder inside an input folder holds results, not documents.
        if (!fs::equivalent(entry.path(), outDir, ec)) walk(entry.path(), entryName, relative / leaf);
        continue;
      }
      const fs::file_status status = entry.status(ec);
      if (ec || !fs::is_regular_file(status)) continue;  // broken links, devices, sockets...
      const std::uintmax_t size = entry.file_size(ec);
      addFile(entryName, entry.path(), relative / leaf, ec ? 0 : size);
    }
  }
};

}  // namespace

std::vector<Task> planBatch(const std::vector<std::string> &inputs, const fs::path &outDir,
                            const std::string &extension) {
  std::vector<Task> tasks;
  Walker walker{outDir, extension, tasks};
  for (const std::string &arg : inputs) {
    const fs::path input(arg);
    std::error_code ec;
    const fs::file_status status = fs::status(input, ec);
    if (ec || !fs::exists(status)) {
      walker.addError(arg, input,
                      (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message());
      continue;
    }
    if (fs::is_directory(status)) {
      walker.walk(input, arg, {});
      continue;
    }
    const std::uintmax_t size = fs::is_regular_file(status) ? fs::file_size(input, ec) : 0;
    walker.addFile(arg, input, input.filename(), ec ? 0 : size);
  }

  // Two inputs that would write one output: the first keeps it. Each
  // message names both inputs as they were given.
  std::map<fs::path, const Task *> owners;
  for (Task &task : tasks) {
    if (!task.error.empty()) continue;
    const fs::path key = task.output.lexically_normal();
    auto [it, fresh] = owners.emplace(key, &task);
    if (fresh) continue;
    const Task &owner = *it->second;
    std::error_code ec;
    if (task.name == owner.name) {
      task.error = "given twice";
    } else if (fs::equivalent(task.input, owner.input, ec)) {
      task.error = fmt::format("the same file as {}", owner.name);
    } else {
      task.error = fmt::format("{} is also the output of {}", task.output.string(), owner.name);
    }
  }
  return tasks;
}

}  // namespace en4::converter
