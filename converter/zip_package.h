// A zip archive written entry by entry, with flat memory.
//
// Each entry's bytes go, as they are written, to one scratch file without a
// name in $TMPDIR; once every entry is complete, libzip puts the archive
// together into a second such file, which is then copied into the output
// stream. Neither the entries nor the archive are ever held in memory.
#pragma once

#include <ctime>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace en4::converter {

// A failure to put a package together; the message says what and why.
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The time a package is stamped with; `utc`: zip's date and time give it
// in UTC rather than in local time.
struct Stamp {
  std::time_t when = 0;
  bool utc = false;
};

class ZipPackage {
 public:
  enum class Compression { Stored, Deflated };

  // `modified`: the time every entry is stamped with, as zip keeps it: in
  // local time, or in UTC. Throws PackageError when no scratch file can be
  // made.
  explicit ZipPackage(Stamp modified);
  ~ZipPackage();
  ZipPackage(const ZipPackage &) = delete;
  ZipPackage &operator=(const ZipPackage &) = delete;

  // Starts the entry `name`, which ends the one before; the archive holds
  // the entries in the order they were started. Returns the stream its
  // bytes go to, valid until the next call. Throws PackageError for a name
  // given twice.
  std::ostream &startEntry(const std::string &name, Compression compression = Compression::Deflated);
  bool hasEntry(const std::string &name) const;

  // Ends the last entry and writes the whole archive into `out`. Throws
  // PackageError when the archive cannot be made; a failure of `out` is
  // left in its state for the caller.
  void writeTo(std::ostream &out);

 private:
  struct Entry {
    std::string name;
    Compression compression;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };
  class Scratch;

  void endEntry();

  Stamp modified_;
  std::unique_ptr<Scratch> entries_;
  std::vector<Entry> list_;
  bool open_ = false;
};

}  // namespace en4::converter
