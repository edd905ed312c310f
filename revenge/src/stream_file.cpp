#include "stream_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "en4/revenge/document.h"

namespace en4::revenge {

namespace {

// The stream's size: the position at its end. librevenge streams refuse a
// seek past their end, so this is the one way to learn it.
std::int64_t sizeOf(librevenge::RVNGInputStream &input) {
  if (input.seek(0, librevenge::RVNG_SEEK_END) != 0) return -1;
  const long end = input.tell();
  return end < 0 ? -1 : end;
}

}  // namespace

StreamFile::StreamFile(librevenge::RVNGInputStream &input, std::uint64_t limit)
    : HostFile(""), input_(input), limit_(limit) {
  try {
    size_ = sizeOf(input_);
  } catch (...) {
    size_ = -1;
  }
  if (size_ < 0) failed_ = true;
}

std::int64_t StreamFile::readAt(std::uint64_t position, void *dst, std::uint32_t max) {
  if (size_ < 0) return -1;
  if (position >= static_cast<std::uint64_t>(size_) || max == 0) return 0;
  if (limit_ != 0) {
    if (position >= limit_) {
      limitReached_ = true;
      return -1;
    }
    max = static_cast<std::uint32_t>(std::min<std::uint64_t>(max, limit_ - position));
  }
  // The stream's own read may be asked for less: a stream hands out a
  // pointer into its own buffer, so one call gives one block.
  const std::uint64_t left = static_cast<std::uint64_t>(size_) - position;
  const unsigned long want = static_cast<unsigned long>(std::min<std::uint64_t>(max, left));
  try {
    if (position > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
        input_.seek(static_cast<long>(position), librevenge::RVNG_SEEK_SET) != 0) {
      failed_ = true;
      return -1;
    }
    unsigned long got = 0;
    const unsigned char *bytes = input_.read(want, got);
    if (bytes == nullptr || got == 0 || got > want) {
      failed_ = true;
      return -1;
    }
    std::memcpy(dst, bytes, got);
    return static_cast<std::int64_t>(got);
  } catch (...) {
    failed_ = true;
    return -1;
  }
}

std::unique_ptr<host::HostFile> makeStreamFile(librevenge::RVNGInputStream &input) {
  return std::make_unique<StreamFile>(input);
}

}  // namespace en4::revenge
