#include "scratch_file.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "output.h"
#include "zip_package.h"

namespace en4::converter {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

PackageError scratchFailure(std::string_view what) {
  return PackageError(fmt::format("cannot {} a temporary file in {}: {}", what, temporaryFolder(),
                                  std::error_code(errno, std::generic_category()).message()));
}

}  // namespace

ScratchFile::ScratchFile() : fd_(openUnnamed(temporaryFolder())) {
  if (fd_ < 0) throw scratchFailure("create");
  buffer_.reserve(kBlock);
}

ScratchFile::~ScratchFile() { ::close(fd_); }

void ScratchFile::write(std::string_view bytes) {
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

void ScratchFile::readBack(const std::function<void(std::string_view)> &sink) {
  flush();
  std::unique_ptr<char[]> block(new char[kBlock]);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, block.get(), kBlock, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw scratchFailure("read");
    if (n == 0) return;
    sink(std::string_view(block.get(), static_cast<std::size_t>(n)));
    at += n;
  }
}

}  // namespace en4::converter
