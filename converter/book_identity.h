// What makes an EPUB book the same book each time it is made: an identifier
// made from its title and text rather than from a random number, and its
// modification time given as the time the package carries.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace en4::converter {

// Two 64-bit FNV-1a hashes of everything added, as a UUID (version 8: made
// by its own method).
class BookDigest {
 public:
  // Adds one piece (the title, a run of text); pieces are kept apart, so
  // "ab" then "c" differs from "a" then "bc".
  void add(std::string_view bytes) {
    std::uint64_t a = h_[0], b = h_[1];
    for (const char c : bytes) {
      a = (a ^ static_cast<unsigned char>(c)) * kPrime;
      b = (b ^ static_cast<unsigned char>(c)) * kPrime;
    }
    h_[0] = (a ^ 0x100u) * kPrime;
    h_[1] = (b ^ 0x100u) * kPrime;
  }
  // As 8-4-4-4-12 hexadecimal digits.
  std::string uuid() const;

 private:
  static constexpr std::uint64_t kPrime = 0x100000001b3ull;
  std::uint64_t h_[2] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull};
};

// `when` in UTC as ISO 8601 to the second: 2023-11-14T22:13:20Z.
std::string utcTime(std::time_t when);

}  // namespace en4::converter
