#include "output.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

namespace en4::converter {

namespace fs = std::filesystem;

namespace {

// Temporary files being written, in shards: each thread keeps its files in
// a shard of its own, so that workers never wait for one another to create
// or rename. A terminating signal removes them all: it marks the registry
// abandoned, then empties every shard under the shard's lock, which is held
// across each creation and rename, so a shard's set is never out of date.
struct TempShard {
  std::mutex mutex;
  std::set<std::string> paths;
};

struct TempRegistry {
  static constexpr std::size_t kShards = 64;
  std::array<TempShard, kShards> shards;
  std::atomic<bool> abandoned{false};
  std::atomic<std::size_t> nextShard{0};
};

TempRegistry &registry() {
  static TempRegistry *r = new TempRegistry;  // never destroyed: a signal may arrive during exit
  return *r;
}

// The calling thread's shard.
TempShard &ownShard() {
  thread_local TempShard *shard = [] {
    TempRegistry &r = registry();
    return &r.shards[r.nextShard++ % TempRegistry::kShards];
  }();
  return *shard;
}

std::string errorText(int err) { return std::error_code(err, std::generic_category()).message(); }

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

}  // namespace

bool writeAll(int fd, std::string_view data, std::size_t *written) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    if (written != nullptr) *written += static_cast<std::size_t>(n);
  }
  return true;
}

// What marks a temporary output in its name: ".<target name>.en4-XXXXXX".
constexpr std::string_view kTemporaryMark = ".en4-";

namespace {

// How many names a temporary file is given before its making fails.
constexpr int kAttempts = 100;

// Six letters or digits, different from those of any thread or process
// with high likelihood: the end of a temporary file's name.
std::string randomSuffix() {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string suffix(6, ' ');
  std::uint64_t bits = random();
  for (char &c : suffix) {
    c = kLetters[bits % kLetters.size()];
    bits /= kLetters.size();
  }
  return suffix;
}

}  // namespace

class PendingFile::Temp {
 public:
  explicit Temp(const fs::path &target) {
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string prefix =
        (dir / ("." + target.filename().string() + std::string(kTemporaryMark))).string();
    std::lock_guard lock(shard_.mutex);
    if (registry().abandoned) throw OutputError(fmt::format("{}: interrupted", target.string()));
    // The lock on the file tells a later run that its writer is alive. A
    // cleaner that took the file between its making and its locking has
    // removed it: then another is made.
    bool madeFolders = target.parent_path().empty();
    for (int attempt = 0;; ++attempt) {
      std::string path = prefix + randomSuffix();
      // Made with the output's own permissions, which the umask narrows.
      fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0) {
        if (errno == EEXIST && attempt < kAttempts) continue;
        // The folders are made only when the file cannot be: most outputs
        // go into a folder that exists already.
        if (errno != EEXIST && !madeFolders) {
          madeFolders = true;
          std::error_code ec;
          fs::create_directories(dir, ec);
          if (ec)
            throw OutputError(fmt::format("{}: cannot create the folder: {}", dir.string(), ec.message()));
          continue;
        }
        throw OutputError(fmt::format("{}: cannot create: {}", target.string(), errorText(errno)));
      }
      struct stat st {};
      if (::flock(fd_, LOCK_EX) == 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0) {
        ::close(fd_);
        continue;
      }
      path_ = std::move(path);
      break;
    }
    shard_.paths.insert(path_);
  }
  Temp(const Temp &) = delete;
  Temp &operator=(const Temp &) = delete;
  ~Temp() {
    if (fd_ >= 0) ::close(fd_);
    if (path_.empty()) return;
    std::lock_guard lock(shard_.mutex);
    if (shard_.paths.erase(path_)) ::unlink(path_.c_str());
  }

  int fd() const { return fd_; }

  // Completes the file and gives it its final name; errno on failure.
  bool commit(const fs::path &target, bool replace, bool sync) {
    // A file synced has nothing left for close to report; otherwise a second
    // descriptor keeps the lock until the file has its name, while closing
    // the first still reports a late write error.
    if (!sync || ::fdatasync(fd_) != 0) {
      if (sync && errno != EINVAL && errno != EROFS) return false;
      const int held = ::dup(fd_);
      if (held < 0) return false;
      const int closed = ::close(fd_);
      fd_ = held;
      if (closed != 0) return false;
    }
    std::lock_guard lock(shard_.mutex);
    if (registry().abandoned) {
      errno = EINTR;
      return false;
    }
    if (moveInto(path_.c_str(), target.c_str(), replace) != 0) return false;
    shard_.paths.erase(path_);
    path_.clear();
    ::close(fd_);
    fd_ = -1;
    return true;
  }

 private:
  TempShard &shard_ = ownShard();
  int fd_ = -1;
  std::string path_;
};

// The block of the last output this thread finished with: the next
// document of a batch on this worker writes into it, instead of into a
// fresh allocation whose pages the kernel must supply again.
namespace {
std::unique_ptr<char[]> &spareBlock() {
  thread_local std::unique_ptr<char[]> spare;
  return spare;
}
}  // namespace

// The buffer between the stream and emit(): blocks of kBlock bytes, and
// large writes handed on as they are.
class BlockOutput::Buffer final : public std::streambuf {
 public:
  explicit Buffer(BlockOutput &owner)
      : owner_(owner),
        data_(spareBlock() != nullptr ? std::move(spareBlock())
                                      : std::make_unique_for_overwrite<char[]>(kBlock)) {
    setp(data_.get(), data_.get() + kBlock);
  }
  ~Buffer() override {
    if (spareBlock() == nullptr) spareBlock() = std::move(data_);
  }

  bool drain() {
    if (owner_.failed()) return false;
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    setp(data_.get(), data_.get() + kBlock);
    return n == 0 || owner_.emit(std::string_view(data_.get(), n));
  }

 protected:
  int_type overflow(int_type ch) override {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
  }

  std::streamsize xsputn(const char *s, std::streamsize count) override {
    const auto n = static_cast<std::size_t>(count);
    if (owner_.failed()) return 0;
    // A large block finding the buffer empty goes on as it is, uncopied.
    if (pptr() == pbase() && n >= kBlock / 4) return owner_.emit(std::string_view(s, n)) ? count : 0;
    if (n <= static_cast<std::size_t>(epptr() - pptr())) {
      std::memcpy(pptr(), s, n);
      pbump(static_cast<int>(n));
      return count;
    }
    if (!drain()) return 0;
    if (n >= kBlock / 4) return owner_.emit(std::string_view(s, n)) ? count : 0;
    std::memcpy(pptr(), s, n);
    pbump(static_cast<int>(n));
    return count;
  }

  int sync() override { return drain() ? 0 : -1; }

 private:
  BlockOutput &owner_;
  std::unique_ptr<char[]> data_;
};

BlockOutput::BlockOutput() : buffer_(std::make_unique<Buffer>(*this)), stream_(buffer_.get()) {}

BlockOutput::~BlockOutput() = default;

void BlockOutput::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

bool BlockOutput::flush() { return buffer_->drain() && !failed(); }

PendingFile::PendingFile(fs::path target, bool force) : target_(std::move(target)), force_(force) {}

PendingFile::~PendingFile() = default;

bool PendingFile::open() {
  try {
    temp_ = std::make_unique<Temp>(target_);
  } catch (const OutputError &e) {
    fail(e.what());
    return false;
  } catch (const std::bad_alloc &) {
    fail(fmt::format("{}: cannot create: out of memory", target_.string()));
    return false;
  }
  return true;
}

bool PendingFile::emit(std::string_view data) {
  if (temp_ == nullptr && !open()) return false;
  if (!writeAll(temp_->fd(), data)) {
    fail(fmt::format("{}: cannot write: {}", target_.string(), errorText(errno)));
    return false;
  }
  return true;
}

void PendingFile::commit(bool sync) {
  // A document with no output at all still gets its (empty) file.
  if (!flush() || (temp_ == nullptr && !open())) throw OutputError(error());
  if (!temp_->commit(target_, force_, sync)) {
    if (errno == EEXIST) {
      throw OutputError(fmt::format("{}: already exists (use --force to replace it)", target_.string()));
    }
    throw OutputError(fmt::format("{}: cannot write: {}", target_.string(), errorText(errno)));
  }
  temp_.reset();
}

std::string temporaryFolder() {
  const char *tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

int openUnnamed(const std::string &dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC | O_EXCL, 0600);
  if (fd >= 0) return fd;
  std::string pattern = dir + "/.en4-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (::unlink(pattern.c_str()) != 0) {
    ::close(fd);
    ::unlink(pattern.c_str());
    return -1;
  }
  return fd;
}

namespace {

// Standard output while a conversion writes straight into a file: what a
// failure or a terminating signal cuts back. The lock is held across each
// write, so the file is never cut back while a block is being written, nor
// written to once cut back.
struct DirectOutput {
  std::mutex mutex;
  int fd = -1;        // -1: nothing to cut back
  off_t start = 0;    // the file's size when the conversion began
  off_t written = 0;  // what the conversion added
};

DirectOutput &directOutput() {
  static DirectOutput *d = new DirectOutput;  // never destroyed: a signal may arrive during exit
  return *d;
}

// Cuts the file back to its former size, unless it holds more or less than
// that and what this process added: then another writer's data would go too.
void cutBack(DirectOutput &d) {
  if (d.fd < 0) return;
  struct stat st {};
  if (d.written != 0 && ::fstat(d.fd, &st) == 0 && st.st_size == d.start + d.written &&
      ::ftruncate(d.fd, d.start) == 0) {
    ::lseek(d.fd, d.start, SEEK_SET);
  }
  d.fd = -1;
}

// Whether `st` is /dev/null: the character device 1, 3 on Linux.
bool isNullDevice(const struct stat &st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
}

}  // namespace

StandardOutput::StandardOutput(int fd, const std::string &input)
    : target_(fd), way_(Way::Spool), dir_(temporaryFolder()) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  if (isNullDevice(st)) {
    way_ = Way::Straight;
    return;
  }
  if (!S_ISREG(st.st_mode)) return;
  // Written at its end: "> FILE" or ">> FILE", not "1<> FILE" in the middle
  // of a file, whose bytes written over could not be given back.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ((flags & O_APPEND) == 0 && ::lseek(fd, 0, SEEK_CUR) != st.st_size)) return;
  // Not the document itself, which must not grow while it is read.
  struct stat in {};
  if (!input.empty() &&
      (::stat(input.c_str(), &in) != 0 || (in.st_dev == st.st_dev && in.st_ino == st.st_ino)))
    return;
  DirectOutput &d = directOutput();
  std::lock_guard lock(d.mutex);
  d.fd = fd;
  d.start = st.st_size;
  d.written = 0;
  way_ = Way::CutBack;
}

StandardOutput::~StandardOutput() {
  discard();
  if (fd_ >= 0) ::close(fd_);
}

bool StandardOutput::cutsBack() const { return way_ == Way::CutBack; }

void StandardOutput::discard() {
  if (way_ != Way::CutBack) return;
  DirectOutput &d = directOutput();
  std::lock_guard lock(d.mutex);
  cutBack(d);
}

bool StandardOutput::emit(std::string_view data) {
  auto failed = [this] {
    fail(fmt::format("standard output: {}", errorText(errno)));
    return false;
  };
  switch (way_) {
    case Way::Spool: return emitSpooled(data);
    case Way::Straight: return writeAll(target_, data) || failed();
    case Way::CutBack: {
      DirectOutput &d = directOutput();
      std::lock_guard lock(d.mutex);
      if (d.fd < 0) {
        fail("standard output: interrupted");
        return false;
      }
      std::size_t written = 0;
      const bool ok = writeAll(target_, data, &written);
      d.written += static_cast<off_t>(written);
      return ok || failed();
    }
  }
  return false;
}

bool StandardOutput::emitSpooled(std::string_view data) {
  if (!opened_) {
    opened_ = true;
    fd_ = openUnnamed(dir_);
    inMemory_ = fd_ < 0;
  }
  if (inMemory_) {
    try {
      memory_.append(data);
    } catch (const std::bad_alloc &) {
      fail("standard output: out of memory");
      return false;
    }
    return true;
  }
  if (!writeAll(fd_, data)) {
    fail(fmt::format("standard output: cannot write the temporary file in {}: {}", dir_, errorText(errno)));
    return false;
  }
  return true;
}

void StandardOutput::finish() {
  if (!flush()) throw OutputError(error());
  if (way_ != Way::Spool) {
    // Whole: from now on it stays as it is. A terminating signal may have
    // cut it back since the last write; then it is not whole, and saying so
    // keeps the exit status from reporting a success.
    DirectOutput &d = directOutput();
    std::lock_guard lock(d.mutex);
    if (way_ == Way::CutBack) {
      if (d.fd < 0) throw OutputError("standard output: interrupted");
      d.fd = -1;
    }
    return;
  }
  const int fd = target_;
  auto failed = [](int err) { return OutputError(fmt::format("standard output: {}", errorText(err))); };
  if (inMemory_) {
    if (!writeAll(fd, memory_)) throw failed(errno);
    return;
  }
  if (fd_ < 0) return;  // nothing was written
  // The kernel copies between the files where it can; else through a buffer.
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::sendfile(fd, fd_, &offset, 1u << 30);
    if (n > 0) continue;
    if (n == 0) return;
    if (errno == EINTR) continue;
    if (offset == 0 && (errno == EINVAL || errno == ENOSYS)) break;
    throw failed(errno);
  }
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer.get(), kBlock, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OutputError(
          fmt::format("standard output: cannot read the temporary file in {}: {}", dir_, errorText(errno)));
    }
    if (n == 0) return;
    if (!writeAll(fd, std::string_view(buffer.get(), static_cast<std::size_t>(n)))) throw failed(errno);
    offset += n;
  }
}

void abandonTemporaryFiles() {
  TempRegistry &r = registry();
  // Whoever holds a shard's lock finishes a single creation or rename; after
  // that no temporary file is left and none is made.
  r.abandoned = true;
  for (TempShard &shard : r.shards) {
    std::lock_guard lock(shard.mutex);
    for (const std::string &p : shard.paths) ::unlink(p.c_str());
    shard.paths.clear();
  }
  DirectOutput &d = directOutput();
  std::lock_guard lock(d.mutex);
  cutBack(d);
}

std::optional<std::string> syncFileSystems(const std::vector<fs::path> &outputs) {
  std::set<fs::path> folders;
  for (const fs::path &output : outputs)
    folders.insert(output.parent_path().empty() ? "." : output.parent_path());
  std::set<dev_t> synced;
  for (const fs::path &folder : folders) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
      return fmt::format("{}: cannot sync: {}", folder.string(), errorText(errno));
    if (synced.count(st.st_dev) != 0) continue;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fmt::format("{}: cannot sync: {}", folder.string(), errorText(errno));
    const bool ok = ::syncfs(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) return fmt::format("{}: cannot sync: {}", folder.string(), errorText(err));
    synced.insert(st.st_dev);
  }
  return std::nullopt;
}

void removeAbandonedTemporaries(const fs::path &dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t mark = name.rfind(kTemporaryMark);
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2 ||
        name.size() != mark + kTemporaryMark.size() + 6)
      continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    // Removed only when no writer holds it and the name still leads to it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        ::lstat(it->path().c_str(), &named) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev) {
      ::unlink(it->path().c_str());
    }
    ::close(fd);
  }
}

void prepareOutputFolder(const fs::path &dir) {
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
