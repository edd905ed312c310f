#include "zip_package.h"

#include <fmt/format.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "output.h"

namespace en4::converter {

namespace {

std::string errorText(int err) { return std::error_code(err, std::generic_category()).message(); }

int openScratch() {
  const std::string dir = temporaryFolder();
  const int fd = openUnnamed(dir);
  if (fd < 0)
    throw PackageError(fmt::format("cannot create a temporary file in {}: {}", dir, errorText(errno)));
  return fd;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads `size` bytes at `offset`; false (errno set) on a read error or a
// file that ends early.
bool readAt(int fd, void *data, std::size_t size, std::uint64_t offset) {
  auto *p = static_cast<char *>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// A range of the entries' scratch file as the data of one zip entry.
struct EntrySource {
  int fd;
  std::uint64_t offset, size;
  std::time_t modified;
  std::uint64_t at = 0;
  zip_error_t error{};
};

zip_int64_t entryCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto &s = *static_cast<EntrySource *>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: s.at = 0; return 0;
    case ZIP_SOURCE_READ: {
      const std::uint64_t n = std::min<std::uint64_t>(length, s.size - s.at);
      if (!readAt(s.fd, data, n, s.offset + s.at)) {
        zip_error_set(&s.error, ZIP_ER_READ, errno);
        return -1;
      }
      s.at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s.error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = s.size;
      st->mtime = s.modified;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(*st);
    }
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(s.at, s.size, data, length, &s.error);
      if (to < 0) return -1;
      s.at = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(s.at);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s.error, data, length);
    case ZIP_SOURCE_FREE: delete &s; return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// The file libzip writes the archive into: new (it does not exist yet, so
// libzip reads nothing from it), then written and rewritten in place.
// libzip asks for the reading commands of any archive it opens.
struct ArchiveTarget {
  int fd;
  std::uint64_t at = 0, end = 0;
  std::uint64_t readAt = 0;
  zip_error_t error{};
};

zip_int64_t archiveCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto &t = *static_cast<ArchiveTarget *>(state);
  switch (cmd) {
    case ZIP_SOURCE_STAT: zip_error_set(&t.error, ZIP_ER_READ, ENOENT); return -1;
    case ZIP_SOURCE_OPEN: t.readAt = 0; return 0;
    case ZIP_SOURCE_READ: {
      const std::uint64_t n = std::min<std::uint64_t>(length, t.end - t.readAt);
      if (!readAt(t.fd, data, n, t.readAt)) {
        zip_error_set(&t.error, ZIP_ER_READ, errno);
        return -1;
      }
      t.readAt += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(t.readAt, t.end, data, length, &t.error);
      if (to < 0) return -1;
      t.readAt = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(t.readAt);
    case ZIP_SOURCE_BEGIN_WRITE:
      if (::ftruncate(t.fd, 0) != 0) {
        zip_error_set(&t.error, ZIP_ER_WRITE, errno);
        return -1;
      }
      t.at = t.end = 0;
      return 0;
    case ZIP_SOURCE_WRITE: {
      const char *p = static_cast<const char *>(data);
      std::uint64_t left = length;
      while (left > 0) {
        const ssize_t n = ::pwrite(t.fd, p, left, static_cast<off_t>(t.at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          zip_error_set(&t.error, ZIP_ER_WRITE, errno);
          return -1;
        }
        p += n;
        left -= static_cast<std::uint64_t>(n);
        t.at += static_cast<std::uint64_t>(n);
      }
      t.end = std::max(t.end, t.at);
      return static_cast<zip_int64_t>(length);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t to = zip_source_seek_compute_offset(t.at, t.end, data, length, &t.error);
      if (to < 0) return -1;
      t.at = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(t.at);
    case ZIP_SOURCE_COMMIT_WRITE: return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
      (void)::ftruncate(t.fd, 0);
      t.at = t.end = 0;
      return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&t.error, data, length);
    case ZIP_SOURCE_FREE: return 0;  // the state belongs to writeTo()
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
          ZIP_SOURCE_STAT, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
          ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE,
          ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&t.error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

PackageError zipFailure(std::string_view what, zip_error_t *error) {
  return PackageError(fmt::format("cannot make the package: {}: {}", what, zip_error_strerror(error)));
}

// Stamps entry i with the package's time; zip converts it to local time,
// so a time in UTC is given as zip's date and time fields.
bool stampEntry(zip_t *zip, zip_uint64_t i, const Stamp &modified) {
  if (!modified.utc) return zip_file_set_mtime(zip, i, modified.when, 0) == 0;
  std::tm tm{};
  if (::gmtime_r(&modified.when, &tm) == nullptr) return false;
  // DOS times run from 1980 to 2107, in steps of two seconds.
  const int year = std::clamp(tm.tm_year + 1900, 1980, 2107) - 1980;
  const auto date = static_cast<zip_uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  const auto time = static_cast<zip_uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return zip_file_set_dostime(zip, i, time, date, 0) == 0;
}

}  // namespace

// The entries' bytes, one after the other in a file without a name.
class ZipPackage::Scratch final : public BlockOutput {
 public:
  Scratch() : fd_(openScratch()) {}
  int fd() const { return fd_.get(); }
  std::uint64_t size() const { return size_; }
  // Writes out what is buffered; false once anything failed.
  bool complete() { return flush(); }

 protected:
  bool emit(std::string_view data) override {
    if (!writeAll(fd_.get(), data)) {
      fail(fmt::format("cannot write a temporary file in {}: {}", temporaryFolder(), errorText(errno)));
      return false;
    }
    size_ += data.size();
    return true;
  }

 private:
  Descriptor fd_;
  std::uint64_t size_ = 0;
};

ZipPackage::ZipPackage(Stamp modified) : modified_(modified), entries_(std::make_unique<Scratch>()) {}

ZipPackage::~ZipPackage() = default;

std::ostream &ZipPackage::startEntry(const std::string &name, Compression compression) {
  if (hasEntry(name)) throw PackageError(fmt::format("cannot make the package: {} is made twice", name));
  endEntry();
  list_.push_back(Entry{name, compression, entries_->size(), 0});
  open_ = true;
  return entries_->stream();
}

bool ZipPackage::hasEntry(const std::string &name) const {
  return std::any_of(list_.begin(), list_.end(), [&](const Entry &e) { return e.name == name; });
}

void ZipPackage::endEntry() {
  if (!open_) return;
  open_ = false;
  if (!entries_->complete()) throw PackageError(entries_->error());
  list_.back().size = entries_->size() - list_.back().offset;
}

void ZipPackage::writeTo(std::ostream &out) {
  endEntry();
  Descriptor archive(openScratch());
  ArchiveTarget target{archive.get()};
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *source = zip_source_function_create(archiveCallback, &target, &error);
  if (source == nullptr) throw zipFailure("the archive", &error);
  zip_t *zip = zip_open_from_source(source, ZIP_CREATE, &error);
  if (zip == nullptr) {
    zip_source_free(source);
    throw zipFailure("the archive", &error);
  }
  auto abandon = [&](const std::string &what) {
    const PackageError failure = zipFailure(what, zip_get_error(zip));
    zip_discard(zip);
    return failure;
  };
  for (const Entry &entry : list_) {
    auto *state = new EntrySource{entries_->fd(), entry.offset, entry.size, modified_.when};
    zip_source_t *data = zip_source_function(zip, entryCallback, state);
    if (data == nullptr) {
      delete state;
      throw abandon(entry.name);
    }
    const zip_int64_t index = zip_file_add(zip, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      throw abandon(entry.name);
    }
    const auto i = static_cast<zip_uint64_t>(index);
    const zip_int32_t method = entry.compression == Compression::Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(zip, i, method, 0) != 0 || !stampEntry(zip, i, modified_)) {
      throw abandon(entry.name);
    }
  }
  if (zip_close(zip) != 0) throw abandon("the archive");

  std::unique_ptr<char[]> buffer(new char[BlockOutput::kBlock]);
  for (std::uint64_t at = 0; at < target.end && out;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(BlockOutput::kBlock, target.end - at));
    if (!readAt(archive.get(), buffer.get(), n, at)) {
      throw PackageError(
          fmt::format("cannot read a temporary file in {}: {}", temporaryFolder(), errorText(errno)));
    }
    out.write(buffer.get(), static_cast<std::streamsize>(n));
    at += n;
  }
}

}  // namespace en4::converter
