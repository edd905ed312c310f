// A file for the filter over a librevenge input stream.
#pragma once

#include <librevenge-stream/librevenge-stream.h>

#include <cstdint>

#include "en4/host/files.h"

namespace en4::revenge {

// Reads through the stream's seek and read. The stream's size is learnt
// once, when the file is made. A read that gives nothing before the end, a
// failed seek, and anything the stream throws count as read errors: the
// filter is told the operation failed and failed() says so afterwards.
class StreamFile final : public host::HostFile {
 public:
  // `limit`: reads at or past this position fail without counting as read
  // errors (limitReached() says one was refused); 0 for none.
  explicit StreamFile(librevenge::RVNGInputStream &input, std::uint64_t limit = 0);

  // The stream's size, or -1 when it could not be learnt.
  std::int64_t streamSize() const { return size_; }
  bool failed() const { return failed_; }
  bool limitReached() const { return limitReached_; }
  std::uint64_t limit() const { return limit_; }

  // Reads up to `max` bytes at `position`; see HostFile::readAt.
  std::int64_t readAt(std::uint64_t position, void *dst, std::uint32_t max) override;

 protected:
  std::int64_t size() const override { return size_; }

 private:
  librevenge::RVNGInputStream &input_;
  std::int64_t size_ = -1;
  std::uint64_t limit_;
  bool failed_ = false;
  bool limitReached_ = false;
};

}  // namespace en4::revenge
