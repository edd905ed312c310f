#include "plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace en4::converter {

namespace fs = std::filesystem;

namespace {

std::string errorText(int err) { return std::error_code(err, std::generic_category()).message(); }

// `base`/`leaf`, with no second / where `base` ends in one; `leaf` alone
// when `base` is empty (as fs::path's / joins them).
std::string join(const std::string &base, const std::string &leaf) {
  if (base.empty()) return leaf;
  return base.back() == '/' ? base + leaf : base + "/" + leaf;
}

// Whether a glob matches: a pattern with a / matches the path below the
// folder named, one without matches the file's or folder's own name. * and ?
// match any character, / and a leading . included.
bool matches(const std::string &pattern, const std::string &leaf, const std::string &below) {
  const std::string &subject = pattern.find('/') == std::string::npos ? leaf : below;
  return ::fnmatch(pattern.c_str(), subject.c_str(), 0) == 0;
}

bool matchesAny(const std::vector<std::string> &patterns, const std::string &leaf, const std::string &below) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string &p) { return matches(p, leaf, below); });
}

// What every task of a plan shares.
struct Planner {
  const fs::path &outDir;
  const std::string &extension;
  const Selection &selection;
  std::optional<std::pair<dev_t, ino_t>> outFolder;  // the output folder's identity, when it exists

  Task file(std::string name, fs::path input, const std::string &relative, std::uint64_t size) const {
    fs::path output(relative);
    output.replace_extension(extension);
    return Task{std::move(name), std::move(input), outDir / output, relative, size, {}};
  }

  static Task error(std::string name, fs::path input, std::string relative, std::string error) {
    return Task{std::move(name), std::move(input), {}, std::move(relative), 0, std::move(error)};
  }
};

// A folder of a walk. One thread lists it; its entries stand in name order,
// each a file's task or a folder below it.
struct Folder {
  std::string path;      // where it is read from
  std::string name;      // for the user
  std::string relative;  // its path below the output folder
  std::string below;     // its path below the folder the user gave
  std::string error;     // why it cannot be read
  // A task, with its output in the normal form the clash checks compare
  // (made here, on the walk's threads), or a folder.
  struct Entry {
    std::optional<Task> task;
    std::string normal;
    std::unique_ptr<Folder> folder;

    explicit Entry(Task t) : normal(t.error.empty() ? t.output.lexically_normal().native() : std::string()) {
      task = std::move(t);
    }
    explicit Entry(std::unique_ptr<Folder> f) : folder(std::move(f)) {}
  };
  std::vector<Entry> entries;

  // Reads the folder's entries; adds to `found` the folders below it that
  // are to be walked.
  void list(const Planner &planner, std::vector<Folder *> &found) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
      error = errorText(errno);
      if (fd >= 0) ::close(fd);
      return;
    }
    std::vector<std::pair<std::string, unsigned char>> names;  // and their d_type
    errno = 0;
    for (const dirent *e; (e = ::readdir(dir)) != nullptr; errno = 0) {
      const std::string_view leaf(e->d_name);
      if (leaf != "." && leaf != "..") names.emplace_back(leaf, e->d_type);
    }
    if (errno != 0) {
      error = errorText(errno);
      ::closedir(dir);
      return;
    }
    std::sort(names.begin(), names.end());
    for (const auto &[leaf, type] : names) add(planner, fd, leaf, type, found);
    ::closedir(dir);
  }

 private:
  void add(const Planner &planner, int fd, const std::string &leaf, unsigned char type,
           std::vector<Folder *> &found) {
    const Selection &selection = planner.selection;
    std::string entryName = join(name, leaf), entryBelow = join(below, leaf);
    struct stat st {};
    bool known = false;  // st holds the entry itself, links not followed
    if (type == DT_UNKNOWN) {
      if (::fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        entries.emplace_back(
            Planner::error(std::move(entryName), join(path, leaf), join(relative, leaf), errorText(errno)));
        return;
      }
      type = IFTODT(st.st_mode);
      known = true;
    }
    // Symbolic links to files are followed; links to folders are not, so a
    // walk cannot loop.
    if (type == DT_DIR) {
      // The output folder inside an input folder holds results, not
      // documents; an excluded folder is not entered.
      const bool isOutput = planner.outFolder &&
                            (known || ::fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) &&
                            std::pair{st.st_dev, st.st_ino} == *planner.outFolder;
      if (isOutput || matchesAny(selection.exclude, leaf, entryBelow)) return;
      auto folder = std::make_unique<Folder>();
      folder->path = join(path, leaf);
      folder->name = std::move(entryName);
      folder->relative = join(relative, leaf);
      folder->below = std::move(entryBelow);
      found.push_back(folder.get());
      entries.emplace_back(std::move(folder));
      return;
    }
    if ((!selection.include.empty() && !matchesAny(selection.include, leaf, entryBelow)) ||
        matchesAny(selection.exclude, leaf, entryBelow))
      return;
    if (type != DT_REG && type != DT_LNK) return;  // devices, sockets...
    if (!(known && type == DT_REG) && ::fstatat(fd, leaf.c_str(), &st, 0) != 0) return;  // a broken link
    if (!S_ISREG(st.st_mode)) return;
    Task task = planner.file(std::move(entryName), join(path, leaf), join(relative, leaf),
                             static_cast<std::uint64_t>(st.st_size));
    task.walked = true;
    entries.emplace_back(std::move(task));
  }
};

// Lists `roots` and every folder below them on up to `threads` threads.
void walkAll(const std::vector<Folder *> &roots, const Planner &planner, unsigned threads) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Folder *> queue(roots.rbegin(), roots.rend());
  std::size_t unfinished = queue.size();  // queued or being listed
  auto work = [&] {
    std::vector<Folder *> found;
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !queue.empty() || unfinished == 0; });
      if (queue.empty()) return;
      Folder *folder = queue.back();
      queue.pop_back();
      lock.unlock();
      found.clear();
      folder->list(planner, found);
      lock.lock();
      queue.insert(queue.end(), found.rbegin(), found.rend());
      unfinished += found.size();
      --unfinished;
      changed.notify_all();
    }
  };
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads && t < 64; ++t) helpers.emplace_back(work);
  work();
}

// How many tasks `entries` give, those of the folders among them included.
std::size_t countTasks(const std::vector<Folder::Entry> &entries) {
  std::size_t n = 0;
  for (const Folder::Entry &entry : entries)
    n += entry.task || !entry.folder->error.empty() ? 1 : countTasks(entry.folder->entries);
  return n;
}

// The tasks of `entries` and of the folders among them, in walk order, with
// their outputs' normal forms (empty for a task that failed already).
void flatten(std::vector<Folder::Entry> &entries, std::vector<Task> &tasks,
             std::vector<std::string> &normal) {
  for (Folder::Entry &entry : entries) {
    if (entry.task) {
      tasks.push_back(std::move(*entry.task));
      normal.push_back(std::move(entry.normal));
    } else if (const Folder &folder = *entry.folder; !folder.error.empty()) {
      tasks.push_back(Planner::error(folder.name, folder.path, folder.relative, folder.error));
      normal.emplace_back();
    } else {
      flatten(entry.folder->entries, tasks, normal);
    }
  }
}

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
  return planBatch(Inputs{inputs, {}}, outDir, extension, {}, 1);
}

std::vector<Task> planBatch(const Inputs &inputs, const fs::path &outDir, const std::string &extension,
                            const Selection &selection, unsigned threads) {
  Planner planner{outDir, extension, selection, std::nullopt};
  if (struct stat st{}; ::stat(outDir.c_str(), &st) == 0) planner.outFolder = std::pair{st.st_dev, st.st_ino};
  // Each input in order: a task of its own, or a folder whose tasks stand
  // in its place once it is walked.
  std::vector<Folder::Entry> given;
  auto add = [&](const std::string &arg, bool listed) {
    const fs::path input(arg);
    fs::path relative;
    if (listed) {
      const std::optional<fs::path> below = listedRelative(arg);
      if (!below) {
        given.emplace_back(
            Planner::error(arg, input, arg, "a listed name must not climb out of its folder with .."));
        return;
      }
      relative = *below;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(input, ec);
    if (ec || !fs::exists(status)) {
      given.emplace_back(
          Planner::error(arg, input, (listed ? relative : input.filename()).string(),
                         (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message()));
      return;
    }
    if (fs::is_directory(status)) {
      auto folder = std::make_unique<Folder>();
      folder->path = arg;
      folder->name = arg;
      folder->relative = (listed ? relative : ownName(input)).string();
      given.emplace_back(std::move(folder));
      return;
    }
    const std::uintmax_t size = fs::is_regular_file(status) ? fs::file_size(input, ec) : 0;
    given.emplace_back(
        planner.file(arg, input, (listed ? relative : input.filename()).string(), ec ? 0 : size));
  };
  for (const std::string &arg : inputs.named) add(arg, false);
  for (const std::string &arg : inputs.listed) add(arg, true);

  std::vector<Folder *> roots;
  for (const Folder::Entry &g : given) {
    if (g.folder) roots.push_back(g.folder.get());
  }
  walkAll(roots, planner, threads);
  std::vector<Task> tasks;
  std::vector<std::string> normal;  // the outputs as the checks below compare them
  tasks.reserve(countTasks(given));
  normal.reserve(tasks.capacity());
  flatten(given, tasks, normal);
  // Two inputs that would write one output: the first keeps it. Each
  // message names both inputs as they were given.
  std::unordered_map<std::string_view, std::size_t> owners;
  owners.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    Task &task = tasks[i];
    if (!task.error.empty()) continue;
    auto [it, fresh] = owners.emplace(normal[i], i);
    if (fresh) continue;
    const Task &owner = tasks[it->second];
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
  // the two fails. The folders of each output are those below the output
  // folder, found as the parts of its normal form before each /.
  std::unordered_map<std::string_view, std::size_t> folders;  // each with the first task below it
  const std::string top = outDir.lexically_normal().native();
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (!tasks[i].error.empty()) continue;
    std::string_view p = normal[i];
    for (std::size_t slash; (slash = p.rfind('/')) != std::string_view::npos;) {
      p = p.substr(0, slash == 0 ? 1 : slash);
      // A folder already there has its own folders there too, from the
      // task that put it there.
      if (p == top || p == "/" || !folders.emplace(p, i).second) break;
    }
  }
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    Task &task = tasks[i];
    if (!task.error.empty()) continue;
    const auto it = folders.find(normal[i]);
    if (it == folders.end() || !tasks[it->second].error.empty()) continue;
    Task &below = tasks[it->second];
    if (it->second > i) {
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
