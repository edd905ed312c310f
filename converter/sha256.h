// SHA-256 digests of input files, for the manifest of a batch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace en4::converter {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  void update(const void *data, std::size_t size);
  void update(std::string_view data) { update(data.data(), data.size()); }
  // The digest of everything given; the object is spent afterwards.
  Digest finish();

  // 64 lowercase hexadecimal digits.
  static std::string hex(const Digest &digest);

 private:
  void block(const std::uint8_t *p);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t total_ = 0;
};

// The size and digest of a file's bytes as read now.
struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;  // hex
};

// Reads the file at `path` to its end; nullopt (errno set) when it cannot be
// opened or read.
std::optional<FileDigest> digestFile(const std::string &path);

}  // namespace en4::converter
