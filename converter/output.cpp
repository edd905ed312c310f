#include "output.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

namespace en4::converter {

namespace fs = std::filesystem;

namespace {

// Temporary files being written. A terminating signal removes them all; the
// lock is held across creation and rename, so the set is never out of date.
struct TempRegistry {
  std::mutex mutex;
  std::set<std::string> paths;
  bool abandoned = false;
};

TempRegistry &registry() {
  static TempRegistry *r = new TempRegistry;  // never destroyed: a signal may arrive during exit
  return *r;
}

std::string errorText(int err) { return std::error_code(err, std::generic_category()).message(); }

mode_t currentUmask() {
  // umask can only be read by setting it; this runs once, before any thread
  // that creates files.
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

// Moves `from` to `to`; without `replace` fails with EEXIST when `to` exists.
int moveInto(const char *from, const char *to, bool replace) {
  if (replace) return ::rename(from, to);
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // A file system without no-replace renames: a hard link fails just as
  // atomically when the target exists.
  if (::link(from, to) == 0) {
    ::unlink(from);
    return 0;
  }
  if (errno == EEXIST) return -1;
  struct stat st {};
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from, to);
}

class TempFile {
 public:
  explicit TempFile(const fs::path &target) {
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    TempRegistry &r = registry();
    std::lock_guard lock(r.mutex);
    if (r.abandoned) throw OutputError(fmt::format("{}: interrupted", target.string()));
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) throw OutputError(fmt::format("{}: cannot create: {}", target.string(), errorText(errno)));
    path_ = pattern;
    r.paths.insert(path_);
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (path_.empty()) return;
    TempRegistry &r = registry();
    std::lock_guard lock(r.mutex);
    if (r.paths.erase(path_)) ::unlink(path_.c_str());
  }

  int fd() const { return fd_; }

  // Completes the file and gives it its final name; errno on failure.
  bool commit(const fs::path &target, bool replace) {
    // Outputs get ordinary permissions, not the private ones of a temporary file.
    if (::fchmod(fd_, 0666 & ~currentUmask()) != 0) return false;
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) return false;
    if (::close(fd_) != 0) {
      fd_ = -1;
      return false;
    }
    fd_ = -1;
    TempRegistry &r = registry();
    std::lock_guard lock(r.mutex);
    if (r.abandoned) {
      errno = EINTR;
      return false;
    }
    if (moveInto(path_.c_str(), target.c_str(), replace) != 0) return false;
    r.paths.erase(path_);
    path_.clear();
    return true;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void writeOutputFile(const fs::path &target, std::string_view data, bool force) {
  (void)currentUmask();
  const fs::path dir = target.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw OutputError(fmt::format("{}: cannot create the folder: {}", dir.string(), ec.message()));
  }
  TempFile temp(target);
  if (!writeAll(temp.fd(), data)) {
    throw OutputError(fmt::format("{}: cannot write: {}", target.string(), errorText(errno)));
  }
  if (!temp.commit(target, force)) {
    if (errno == EEXIST) {
      throw OutputError(fmt::format("{}: already exists (use --force to replace it)", target.string()));
    }
    throw OutputError(fmt::format("{}: cannot write: {}", target.string(), errorText(errno)));
  }
}

void abandonTemporaryFiles() {
  TempRegistry &r = registry();
  // Whoever holds the lock finishes a single creation or rename; after that
  // no temporary file is left and none is made.
  std::lock_guard lock(r.mutex);
  r.abandoned = true;
  for (const std::string &p : r.paths) ::unlink(p.c_str());
  r.paths.clear();
}

void prepareOutputFolder(const fs::path &dir) {
  (void)currentUmask();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    throw OutputError(fmt::format("{}: cannot create the output folder: {}", dir.string(), ec.message()));
  if (!fs::is_directory(dir, ec)) {
    throw OutputError(fmt::format("{}: the output folder is not a folder", dir.string()));
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    throw OutputError(
        fmt::format("{}: cannot write to the output folder: {}", dir.string(), errorText(errno)));
  }
}

}  // namespace en4::converter
