#include "plan.h"

#include <fmt/format.h>
#include <fnmatch.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <system_error>

namespace en4::converter {

namespace fs = std::filesystem;

namespace {

// Whether a glob matches: a pattern with a / matches the path below the
// folder named, one without matches the file's or folder's own name. * and ?
// match any character, / and a leading . included.
bool matches(const std::string &pattern, const fs::path &leaf, const fs::path &below) {
  const fs::path &subject = pattern.find('/') == std::string::npos ? leaf : below;
  return ::fnmatch(pattern.c_str(), subject.c_str(), 0) == 0;
}

bool matchesAny(const std::vector<std::string> &patterns, const fs::path &leaf, const fs::path &below) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string &p) { return matches(p, leaf, below); });
}

struct Walker {
  const fs::path &outDir;
  const std::string &extension;
  std::vector<Task> &tasks;
  const Selection &selection;

  void addFile(std::string name, const fs::path &input, fs::path relative, std::uint64_t size) {
    std::string kept = relative.string();
    relative.replace_extension(extension);
    tasks.push_back(Task{std::move(name), input, outDir / relative, std::move(kept), size, {}});
  }

  void addError(std::string name, const fs::path &input, const fs::path &relative, std::string error) {
    tasks.push_back(Task{std::move(name), input, {}, relative.string(), 0, std::move(error)});
  }

  // Walks `dir` (named `name` for the user); `relative` is its path below the
  // output folder, `below` its path below the folder the user gave.
  void walk(const fs::path &dir, const std::string &name, const fs::path &relative,
            const fs::path &below = {}) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) {
      addError(name, dir, relative, ec.message());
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
        addError(entryName, entry.path(), relative / leaf, ec.message());
        continue;
      }
      if (fs::is_directory(linkStatus)) {
        // The output folder inside an input folder holds results, not
        // documents; an excluded folder is not entered.
        if (!fs::equivalent(entry.path(), outDir, ec) && !matchesAny(selection.exclude, leaf, below / leaf))
          walk(entry.path(), entryName, relative / leaf, below / leaf);
        continue;
      }
      if ((!selection.include.empty() && !matchesAny(selection.include, leaf, below / leaf)) ||
          matchesAny(selection.exclude, leaf, below / leaf))
        continue;
      const fs::file_status status = entry.status(ec);
      if (ec || !fs::is_regular_file(status)) continue;  // broken links, devices, sockets...
      const std::uintmax_t size = entry.file_size(ec);
      addFile(entryName, entry.path(), relative / leaf, ec ? 0 : size);
      tasks.back().walked = true;
    }
  }
};

// Where a listed name goes below the output folder: its path without a
// leading / and without . parts (empty for the folder itself);
// std::nullopt when it climbs out with ..
std::optional<fs::path> listedRelative(const std::string &name) {
  fs::path normal = fs::path(name).relative_path().lexically_normal();
  if (!normal.empty() && normal.filename().empty()) normal = normal.parent_path();
  if (!normal.empty() && *normal.begin() == "..") return std::nullopt;
  return normal == "." ? fs::path() : normal;
}

// The name a folder named on the command line keeps below the output
// folder: its last part ("docs" for docs/ and ../docs); none for ., .. and /,
// whose files go straight into the output folder.
fs::path ownName(const fs::path &folder) {
  fs::path normal = folder.lexically_normal();
  if (!normal.empty() && normal.filename().empty()) normal = normal.parent_path();
  const fs::path name = normal.filename();
  return name == "." || name == ".." || normal == normal.root_path() ? fs::path() : name;
}

}  // namespace

std::uint64_t pathHash(std::string_view relative) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : relative) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

std::optional<Shard> parseShard(std::string_view text, std::string &error) {
  const std::size_t slash = text.find('/');
  auto number = [](std::string_view digits, std::uint64_t &value) {
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size();
  };
  Shard shard;
  if (slash == std::string_view::npos || !number(text.substr(0, slash), shard.index) ||
      !number(text.substr(slash + 1), shard.count)) {
    error = fmt::format("{}: not K/N (shard K of N, both whole numbers, e.g. 1/4)", text);
    return std::nullopt;
  }
  if (shard.count == 0) {
    error = fmt::format("{}: N must be at least 1", text);
    return std::nullopt;
  }
  if (shard.index == 0 || shard.index > shard.count) {
    error = fmt::format("{}: K counts from 1 to N ({})", text, shard.count);
    return std::nullopt;
  }
  return shard;
}

std::vector<std::string> splitNames(std::string_view text, char separator) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(separator), text.size());
    if (end != 0) names.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return names;
}

std::vector<Task> planBatch(const std::vector<std::string> &inputs, const fs::path &outDir,
                            const std::string &extension) {
  return planBatch(Inputs{inputs, {}}, outDir, extension);
}

std::vector<Task> planBatch(const Inputs &inputs, const fs::path &outDir, const std::string &extension,
                            const Selection &selection) {
  std::vector<Task> tasks;
  Walker walker{outDir, extension, tasks, selection};
  auto add = [&](const std::string &arg, bool listed) {
    const fs::path input(arg);
    fs::path relative;
    if (listed) {
      const std::optional<fs::path> below = listedRelative(arg);
      if (!below) {
        walker.addError(arg, input, arg, "a listed name must not climb out of its folder with ..");
        return;
      }
      relative = *below;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(input, ec);
    if (ec || !fs::exists(status)) {
      walker.addError(arg, input, listed ? relative : input.filename(),
                      (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message());
      return;
    }
    if (fs::is_directory(status)) {
      walker.walk(input, arg, listed ? relative : ownName(input));
      return;
    }
    const std::uintmax_t size = fs::is_regular_file(status) ? fs::file_size(input, ec) : 0;
    walker.addFile(arg, input, listed ? relative : input.filename(), ec ? 0 : size);
  };
  for (const std::string &arg : inputs.named) add(arg, false);
  for (const std::string &arg : inputs.listed) add(arg, true);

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
  // An output where another input needs a folder of that name: the later of
  // the two fails.
  std::map<fs::path, Task *> folders;  // each folder of outputs, with the first task below it
  const fs::path top = outDir.lexically_normal();
  for (Task &task : tasks) {
    if (!task.error.empty()) continue;
    for (fs::path p = task.output.lexically_normal().parent_path();
         !p.empty() && p != top && p != p.parent_path(); p = p.parent_path()) {
      folders.emplace(p, &task);
    }
  }
  for (Task &task : tasks) {
    const auto it = folders.find(task.output.lexically_normal());
    if (!task.error.empty() || it == folders.end() || !it->second->error.empty()) continue;
    Task &below = *it->second;
    if (&below > &task) {
      below.error = fmt::format("{} cannot be written: {} is the output of {}", below.output.string(),
                                task.output.string(), task.name);
    } else {
      task.error =
          fmt::format("{} cannot be written: it is the folder of {}", task.output.string(), below.name);
    }
  }

  if (selection.shard) {
    const Shard shard = *selection.shard;
    std::erase_if(tasks,
                  [shard](const Task &t) { return pathHash(t.relative) % shard.count != shard.index - 1; });
  }
  return tasks;
}

}  // namespace en4::converter
