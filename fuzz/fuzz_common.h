// Pieces shared by the fuzz targets: an invariant check that aborts and a
// reader of the control bytes that lead every input. (A well-behaved file in
// memory is the host layer's en4::host::MemoryFile.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Aborts with the failed condition; used instead of assert so that release
// builds check too.
#define EN4_FUZZ_CHECK(cond)                                                              \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "%s:%d: invariant violated: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

namespace en4::fuzz {

// Takes control values from the front of the input; missing bytes read as 0.
class Control {
 public:
  Control(const std::uint8_t *data, std::size_t size, std::size_t length)
      : data_(data), size_(size < length ? size : length) {}
  std::uint8_t u8() {
    const std::size_t i = pos_++;
    return i < size_ ? data_[i] : std::uint8_t{0};
  }
  std::uint16_t u16() {
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  std::uint32_t u32() {
    const std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
  }

 private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace en4::fuzz
