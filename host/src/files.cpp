#include "en4/host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

namespace en4::host {

namespace {

constexpr std::uint32_t kMark = 0x34464845;  // marks the records made here

// A file on disk, read ahead in large blocks: the filter asks for a few
// kilobytes at a time, and each of its reads that falls inside the block
// last read is served from memory. A read that reaches past the block (or
// past what the block held at the end of the file) reads again from the
// file, so a file that grows is seen as it is.
class FdFile final : public HostFile {
 public:
  static constexpr std::uint32_t kReadAhead = 256 * 1024;

  static constexpr std::uint32_t kSmallestBlock = 4096;

  // `sizeHint`: the file's size when it was opened. The block is no larger
  // than that needs (a small document costs no 256 KiB block); a file that
  // grew since is read past the block from the file.
  FdFile(int fd, std::string directory, std::uint64_t sizeHint)
      : HostFile(std::move(directory)),
        fd_(fd),
        sizeHint_(sizeHint),
        capacity_(
            static_cast<std::uint32_t>(std::clamp<std::uint64_t>(sizeHint, kSmallestBlock, kReadAhead))) {}
  ~FdFile() override { ::close(fd_); }

 protected:
  std::int64_t size() const override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
  }

  std::int64_t readAt(std::uint64_t position, void *dst, std::uint32_t max) override {
    if (position >= start_ && position - start_ + max <= held_) {
      std::memcpy(dst, block_.get() + (position - start_), max);
      return max;
    }
    if (max >= kReadAhead / 2 || max > capacity_) return readFile(position, dst, max);
    if (block_ == nullptr) block_ = std::make_unique_for_overwrite<unsigned char[]>(capacity_);
    held_ = 0;
    const std::int64_t n = readFile(position, block_.get(), capacity_);
    if (n < 0) return -1;
    start_ = position;
    held_ = static_cast<std::uint64_t>(n);
    const std::uint32_t given = static_cast<std::uint32_t>(std::min<std::uint64_t>(max, held_));
    if (given != 0) std::memcpy(dst, block_.get(), given);
    return given;
  }

 private:
  std::int64_t readFile(std::uint64_t position, void *dst, std::uint32_t max) {
    auto *out = static_cast<unsigned char *>(dst);
    std::uint64_t done = 0;
    while (done < max) {
      std::uint64_t at = position + done;
      if (at > static_cast<std::uint64_t>(LLONG_MAX)) break;
      ssize_t n = ::pread(fd_, out + done, static_cast<std::size_t>(max - done), static_cast<off_t>(at));
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) break;
      done += static_cast<std::uint64_t>(n);
      // A short read that reaches the size the file had when opened is its
      // end; only a file that grew past that is asked again.
      if (done < max && position + done >= sizeHint_) break;
    }
    return static_cast<std::int64_t>(done);
  }

  int fd_;
  std::uint64_t sizeHint_;                  // the file's size when it was opened
  std::uint32_t capacity_;                  // bytes of block_
  std::unique_ptr<unsigned char[]> block_;  // made at the first small read
  std::uint64_t start_ = 0;                 // file position of block_[0]
  std::uint64_t held_ = 0;                  // bytes of the file in block_
};

// Opens `path` for reading as a regular file. Returns the descriptor, its
// size in `size`, or -1 with errno set (EISDIR for a directory, EINVAL for
// anything else that is not a regular file). A FIFO does not block the open.
int openRegular(const char *path, std::uint64_t &size) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = e;
    return -1;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  // Reads of a regular file never wait; the flag is cleared all the same
  // (the only status flag it was opened with, so nothing needs reading).
  ::fcntl(fd, F_SETFL, 0);
  return fd;
}

// The real path of the folder `path` lies in; empty when it cannot be had.
std::string realDirectory(const std::string &path) {
  std::string dir;
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    dir = ".";
  } else if (slash == 0) {
    dir = "/";
  } else {
    dir = path.substr(0, slash);
  }
  // A thread that opens many documents of one folder asks this again and
  // again: its last answer is given again while `dir` still names the same
  // folder (device and inode), for one stat instead of a lookup of every
  // part of the path.
  struct Resolved {
    std::string dir, real;
    dev_t device = 0;
    ino_t inode = 0;
  };
  thread_local Resolved last;
  struct stat st {};
  const bool known = ::stat(dir.c_str(), &st) == 0;
  if (known && !last.real.empty() && last.dir == dir && last.device == st.st_dev && last.inode == st.st_ino)
    return last.real;
  char *real = ::realpath(dir.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string result(real);
  std::free(real);
  if (known) last = {dir, result, st.st_dev, st.st_ino};
  return result;
}

// A base name that names one entry of a directory and nothing else.
bool isPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos;
}

bool isInside(const std::string &resolved, const std::string &directory) {
  if (directory == "/") return resolved.size() > 1 && resolved[0] == '/';
  return resolved.size() > directory.size() + 1 && resolved.compare(0, directory.size(), directory) == 0 &&
         resolved[directory.size()] == '/';
}

}  // namespace

// The seven operations as the filter calls them: plain functions over the
// record, none of which lets an exception out.
struct FileOps {
  static std::int32_t close(BlockFile *f) {
    HostFile *file = HostFile::fromBlockFile(f);
    if (file == nullptr) return 0;
    std::int32_t answer = file->close();
    // Files the host opened belong to their owner; only the ones handed out
    // by Open are released here.
    if (file->ownedByFilter_) delete file;
    return answer;
  }

  static std::int32_t read(BlockFile *f, void *dst, std::uint32_t max, std::uint32_t *count) {
    HostFile *file = HostFile::fromBlockFile(f);
    return file != nullptr ? file->read(dst, max, count) : -1;
  }

  static std::int32_t seek(BlockFile *f, std::int32_t mode, std::int32_t offset) {
    HostFile *file = HostFile::fromBlockFile(f);
    return file != nullptr ? file->seek(mode, offset) : -1;
  }

  static std::int32_t tell(BlockFile *f, std::uint32_t *pos) {
    HostFile *file = HostFile::fromBlockFile(f);
    return file != nullptr ? file->tell(pos) : -1;
  }

  // Kind 9 opens a base name beside the parent file named in the record.
  // Kind 1 carries a name but no parent, so there is no directory to look it
  // up in: it is refused, and the caller falls back to the base name.
  static std::int32_t open(BlockFile **out, std::int32_t kind, const void *name, std::int32_t) {
    if (out == nullptr || name == nullptr || (kind & 0xFFFF) != 9) return -1;
    try {
      const auto *named = static_cast<const BaseNameSpec *>(name);
      HostFile *parent = HostFile::fromBlockFile(named->file);
      if (parent == nullptr || parent->directory_.empty()) return -1;
      std::size_t length = strnlen(named->name, sizeof named->name);
      if (length == sizeof named->name) return -1;
      std::string base(named->name, length);
      if (!isPlainName(base)) return -1;

      std::string candidate = parent->directory_ == "/" ? "/" + base : parent->directory_ + "/" + base;
      char *real = ::realpath(candidate.c_str(), nullptr);
      if (real == nullptr) return -1;
      std::string resolved(real);
      std::free(real);
      if (!isInside(resolved, parent->directory_)) return -1;

      std::uint64_t size = 0;
      int fd = openRegular(resolved.c_str(), size);
      if (fd < 0) return -1;
      std::unique_ptr<HostFile> child;
      try {
        child = std::make_unique<FdFile>(fd, parent->directory_, size);
      } catch (...) {
        ::close(fd);
        throw;
      }
      child->ownedByFilter_ = true;
      *out = child.release()->blockFile();
      return 0;
    } catch (...) {
      return -1;
    }
  }
};

HostFile::HostFile(std::string directory) : record_{}, directory_(std::move(directory)) {
  record_.ops.Close = &FileOps::close;
  record_.ops.Read = &FileOps::read;
  record_.ops.Seek = &FileOps::seek;
  record_.ops.Tell = &FileOps::tell;
  record_.ops.Open = &FileOps::open;
  record_.mark = kMark;
  record_.owner = this;
}

HostFile::~HostFile() { record_.mark = 0; }

std::unique_ptr<HostFile> HostFile::openPath(const std::string &path) {
  std::uint64_t size = 0;
  int fd = openRegular(path.c_str(), size);
  if (fd < 0) {
    int e = errno;
    std::string what = path;
    if (e == EINVAL) what += ": not a regular file";
    throw std::system_error(e, std::generic_category(), what);
  }
  try {
    return std::make_unique<FdFile>(fd, realDirectory(path), size);
  } catch (...) {
    ::close(fd);
    throw;
  }
}

std::unique_ptr<HostFile> HostFile::fromMemory(std::vector<std::uint8_t> bytes, std::string directory) {
  return std::make_unique<MemoryFile>(std::move(bytes), std::move(directory));
}

namespace {

std::string realPath(const std::string &directory) {
  std::string real;
  if (!directory.empty()) {
    if (char *r = ::realpath(directory.c_str(), nullptr); r != nullptr) {
      real = r;
      std::free(r);
    }
  }
  return real;
}

}  // namespace

MemoryFile::MemoryFile(std::vector<std::uint8_t> bytes, std::string directory)
    : HostFile(realPath(directory)), owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}

MemoryFile::MemoryFile(const std::uint8_t *data, std::size_t size) : HostFile(""), data_(data), size_(size) {}

MemoryFile::~MemoryFile() = default;

namespace {
constexpr std::uint64_t kCacheLine = 64;
// No more than a few buffers' worth: a large read is not followed by another.
constexpr std::uint64_t kPrefetchMost = 4096;
}  // namespace

std::int64_t MemoryFile::readAt(std::uint64_t position, void *dst, std::uint32_t max) {
  if (position >= size_) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(max, size_ - position));
  if (n != 0) std::memcpy(dst, data_ + position, n);
  // Readers take a file front to back, a buffer at a time, and work on each
  // buffer before they ask for the next: the next one's bytes are fetched
  // into the cache meanwhile, not when it is copied.
  const std::uint64_t next = position + n;
  const std::uint64_t ahead = std::min<std::uint64_t>({n, kPrefetchMost, size_ - next});
  for (std::uint64_t at = 0; at < ahead; at += kCacheLine) __builtin_prefetch(data_ + next + at);
  return static_cast<std::int64_t>(n);
}

HostFile *HostFile::fromBlockFile(BlockFile *file) {
  if (file == nullptr) return nullptr;
  auto *record = reinterpret_cast<Record *>(file);
  if (record->mark != kMark) return nullptr;
  return record->owner;
}

std::int32_t HostFile::read(void *dst, std::uint32_t max, std::uint32_t *count) {
  if (count == nullptr || (dst == nullptr && max != 0)) return -1;
  *count = 0;
  if (max == 0) return 0;
  errno = 0;
  std::int64_t n = readAt(position_, dst, max);
  if (n < 0) {
    if (readError_ == 0) readError_ = errno != 0 ? errno : EIO;
    return -1;
  }
  *count = static_cast<std::uint32_t>(n);
  position_ += static_cast<std::uint64_t>(n);
  return 0;
}

std::int32_t HostFile::seek(std::int32_t mode, std::int32_t offset) {
  std::int64_t base;
  switch (mode) {
    case 0: position_ = static_cast<std::uint32_t>(offset); return 0;
    case 1: base = static_cast<std::int64_t>(position_); break;
    case 2:
      base = size();
      if (base < 0) return -1;
      break;
    default: return -1;
  }
  std::int64_t target = base + offset;
  if (target < 0) return -1;
  position_ = static_cast<std::uint64_t>(target);
  return 0;
}

std::int32_t HostFile::tell(std::uint32_t *pos) const {
  if (pos == nullptr || position_ > UINT32_MAX) return -1;
  *pos = static_cast<std::uint32_t>(position_);
  return 0;
}

}  // namespace en4::host
