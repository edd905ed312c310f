// The host's file objects: a BlockFile over a file on disk or over bytes in
// memory, with the seven operations the filter calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vs_en4.h"

namespace en4::host {

class HostFile {
 public:
  // Opens `path` for reading; throws std::system_error naming the path.
  static std::unique_ptr<HostFile> openPath(const std::string &path);
  // A file over `bytes`. Further files opened from it (Open kind 1 and 9) are
  // looked up in `directory`; with no directory none can be opened.
  static std::unique_ptr<HostFile> fromMemory(std::vector<std::uint8_t> bytes, std::string directory = "");

  virtual ~HostFile();
  HostFile(const HostFile &) = delete;
  HostFile &operator=(const HostFile &) = delete;

  // The record the filter is handed; it is the first member of the object.
  BlockFile *blockFile() { return &record_.ops; }
  // The HostFile a BlockFile made here belongs to; null for any other
  // BlockFile whose record carries no mark of ours.
  static HostFile *fromBlockFile(BlockFile *file);

  // Directory in which further files are looked up ("" for none).
  const std::string &directory() const { return directory_; }

  // The operations, as the filter reaches them through the record.
  virtual std::int32_t read(void *dst, std::uint32_t max, std::uint32_t *count) = 0;
  // Mode 0: from the start, the offset taken as an unsigned 32-bit position;
  // mode 2: from the end. A position past the end is allowed and reads nothing.
  virtual std::int32_t seek(std::int32_t mode, std::int32_t offset) = 0;
  virtual std::int32_t tell(std::uint32_t *pos) = 0;

 protected:
  explicit HostFile(std::string directory);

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
  bool ownedByFilter_ = false;  // opened through Open: Close deletes it
};

}  // namespace en4::host
