/*
 * Collects bytes in an unnamed temporary file and hands them back in blocks. Both write() and the
 * stream, whose Buffer forwards to write(), fill one string that flush() empties into the file at
 * 64 KiB; readBack() flushes it first, then reads by position.
 */
#include "scratch_file.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "output.h"
#include "zip_package.h"

namespace en4::converter {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// Reads errno, so it must be called straight after the failed call.
PackageError scratchFailure(std::string_view what) {
  return PackageError(fmt::format("cannot {} a temporary file in {}: {}", what, temporaryFolder(),
                                  std::error_code(errno, std::generic_category()).message()));
}

}  // namespace

ScratchFile::ScratchFile() : fd_(openUnnamed(temporaryFolder())) {
  if (fd_ < 0) throw scratchFailure("create");
  buffer_.reserve(kBlock);
  stream_.exceptions(std::ios::badbit);  // a failed write throws its PackageError
}

ScratchFile::Buffer::int_type ScratchFile::Buffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    const char ch = traits_type::to_char_type(c);
    file_.write(std::string_view(&ch, 1));
  }
  return traits_type::not_eof(c);
}

std::streamsize ScratchFile::Buffer::xsputn(const char *s, std::streamsize n) {
  file_.write(std::string_view(s, static_cast<std::size_t>(n)));
  return n;
}

ScratchFile::~ScratchFile() { ::close(fd_); }

void ScratchFile::write(std::string_view bytes) {
  // A large piece skips the buffer only while that is empty; otherwise it would reach the file
  // ahead of older bytes.
  if (buffer_.empty() && bytes.size() >= kBlock) {
    if (!writeAll(fd_, bytes)) throw scratchFailure("write");
    return;
  }
  buffer_ += bytes;
  if (buffer_.size() >= kBlock) flush();
}

void ScratchFile::flush() {
  if (!writeAll(fd_, buffer_)) throw scratchFailure("write");
  buffer_.clear();
}

void ScratchFile::readBack(const std::function<void(std::string_view)> &sink, std::uint64_t from,
                           std::uint64_t length) {
  flush();
  std::unique_ptr<char[]> block(new char[kBlock]);
  // The end is capped at UINT64_MAX, since `from` plus the default length would wrap. pread leaves
  // the file position alone, so later writes still append.
  for (std::uint64_t at = from, end = length > UINT64_MAX - from ? UINT64_MAX : from + length; at < end;) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end - at));
    const ssize_t n = ::pread(fd_, block.get(), wanted, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw scratchFailure("read");
    if (n == 0) return;
    sink(std::string_view(block.get(), static_cast<std::size_t>(n)));
    at += static_cast<std::uint64_t>(n);
  }
}

}  // namespace en4::converter
