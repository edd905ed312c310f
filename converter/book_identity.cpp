/*
 * Writes the book's digest as a UUID and a time as UTC text.
 */
#include "book_identity.h"

#include <fmt/format.h>

namespace en4::converter {

std::string BookDigest::uuid() const {
  const std::uint64_t a = h_[0], b = h_[1];
  // Bits 12 to 15 of `a` give way to the version digit 8, the top two bits of `b` to the variant
  // bits 10.
  return fmt::format("{:08x}-{:04x}-8{:03x}-{:04x}-{:012x}", a >> 32, (a >> 16) & 0xFFFF, a & 0xFFF,
                     0x8000 | ((b >> 48) & 0x3FFF), b & 0xFFFFFFFFFFFFull);
}

std::string utcTime(std::time_t when) {
  std::tm tm{};
  ::gmtime_r(&when, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace en4::converter
