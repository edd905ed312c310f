// The host's file objects: a BlockFile over a file on disk or over bytes in
// memory, with the seven operations the filter calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "en4/host/export.h"
#include "vs_en4.h"

namespace en4::host {

class EN4_HOST_API HostFile {
 public:
  // Opens the regular file `path` for reading; throws std::system_error
  // naming the path (EISDIR for a directory, EINVAL for another kind of
  // file). Further files are looked up in the directory it lies in.
  static std::unique_ptr<HostFile> openPath(const std::string &path);
  // A MemoryFile owning `bytes`. Further files are looked up in `directory`;
  // with no directory none can be opened.
  //
  // Opening further files (slot 6): kind 9 opens the base name of a
  // BaseNameSpec beside its file. The name must be a single entry (no "/",
  // "\\" or ":", not "." or "..") that resolves, links followed, to a regular
  // file inside that directory; anything else fails. Kind 1 names no file to
  // look beside and always fails, so that the filter goes on to the base name.
  // A file handed out by Open is released by its Close; Close of a file the
  // host made does nothing (its owner releases it).
  static std::unique_ptr<HostFile> fromMemory(std::vector<std::uint8_t> bytes, std::string directory = "");

  virtual ~HostFile();
  HostFile(const HostFile &) = delete;
  HostFile &operator=(const HostFile &) = delete;

  // The record the filter is handed; it is the first member of the object.
  BlockFile *blockFile() { return &record_.ops; }
  // The HostFile a BlockFile made here belongs to (null for null). Only for
  // records made here: it reads our mark just past the operations.
  static HostFile *fromBlockFile(BlockFile *file);

  // Directory in which further files are looked up ("" for none).
  const std::string &directory() const { return directory_; }

  // The errno of the first read that failed (EIO when the failure gave
  // none), 0 while none has. The filter takes a failed read for the end of
  // the file, so a document read through a file with a read error is cut
  // short: whoever drives it asks this afterwards.
  int readError() const { return readError_; }

  // The operations, as the filter reaches them through the record; each
  // returns 0 for success and -1 for failure. A derived file may watch or
  // change them (and call these to do the work).
  // Reads up to `max` bytes at the current position; the count is 0 at or
  // past the end of the file.
  virtual std::int32_t read(void *dst, std::uint32_t max, std::uint32_t *count);
  // Mode 0: from the start, the offset taken as an unsigned 32-bit position;
  // mode 1: from the current position; mode 2: from the end. A position past
  // the end is allowed and reads nothing; one before the start fails.
  virtual std::int32_t seek(std::int32_t mode, std::int32_t offset);
  // Fails when the position does not fit in 32 bits.
  virtual std::int32_t tell(std::uint32_t *pos) const;
  // Slot 0. The answer is handed back to the filter; a file handed out by
  // Open is released after it.
  virtual std::int32_t close() { return 0; }

 protected:
  explicit HostFile(std::string directory);

  // The file's current size, or -1 when it cannot be learnt.
  virtual std::int64_t size() const = 0;
  // Reads up to `max` bytes at `position`; the number read, 0 at the end, or
  // -1 on failure with errno set.
  virtual std::int64_t readAt(std::uint64_t position, void *dst, std::uint32_t max) = 0;

 private:
  // What the filter sees: the seven operations, then our own fields.
  struct Record {
    BlockFile ops;
    std::uint32_t mark;
    HostFile *owner;
  };
  friend struct FileOps;

  Record record_;  // must stay the first member
  std::string directory_;
  std::uint64_t position_ = 0;
  bool ownedByFilter_ = false;  // opened through Open: Close deletes it
  int readError_ = 0;           // see readError()
};

// What is said of a document whose file failed a read with `err`, as in
// "cannot read: Input/output error".
inline std::string cannotReadMessage(int err) {
  return "cannot read: " + std::generic_category().message(err);
}

// A file over bytes in memory, its own or borrowed.
class EN4_HOST_API MemoryFile : public HostFile {
 public:
  // Holds `bytes`. Further files are looked up in `directory` (see
  // HostFile::fromMemory).
  explicit MemoryFile(std::vector<std::uint8_t> bytes, std::string directory = "");
  // Reads the `size` bytes at `data`, which must stay as they are while the
  // file is in use; no further files can be opened.
  MemoryFile(const std::uint8_t *data, std::size_t size);
  ~MemoryFile() override;

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 protected:
  std::int64_t size() const override { return static_cast<std::int64_t>(size_); }
  std::int64_t readAt(std::uint64_t position, void *dst, std::uint32_t max) override;

 private:
  std::vector<std::uint8_t> owned_;
  const std::uint8_t *data_;
  std::size_t size_;
};

}  // namespace en4::host
