// Pieces shared by the fuzz targets: an invariant check that aborts, a reader
// of the control bytes that lead every input, and an in-memory BlockFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vs_en4.h"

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

// A file in memory. Read delivers at most `chunk` bytes per call (0: no
// limit). Seek takes mode 0 offsets as unsigned positions; positions past the
// end are allowed and read nothing.
struct MemoryFile {
  BlockFile ops;  // first: the filter sees a BlockFile
  const std::uint8_t *data;
  std::uint32_t size;
  std::uint32_t pos = 0;
  std::uint32_t chunk = 0;

  MemoryFile(const std::uint8_t *bytes, std::size_t length)
      : data(bytes), size(static_cast<std::uint32_t>(length)) {
    std::memset(&ops, 0, sizeof ops);
    ops.Close = [](BlockFile *) -> std::int32_t { return 0; };
    ops.Read = [](BlockFile *f, void *dst, std::uint32_t max, std::uint32_t *count) -> std::int32_t {
      auto *m = reinterpret_cast<MemoryFile *>(f);
      std::uint32_t n = m->pos < m->size ? m->size - m->pos : 0;
      if (n > max) n = max;
      if (m->chunk != 0 && n > m->chunk) n = m->chunk;
      if (n != 0) std::memcpy(dst, m->data + m->pos, n);
      m->pos += n;
      *count = n;
      return 0;
    };
    ops.Seek = [](BlockFile *f, std::int32_t mode, std::int32_t offset) -> std::int32_t {
      auto *m = reinterpret_cast<MemoryFile *>(f);
      if (mode == 2) {
        const std::int64_t target = static_cast<std::int64_t>(m->size) + offset;
        if (target < 0 || target > 0xFFFFFFFF) return -1;
        m->pos = static_cast<std::uint32_t>(target);
      } else {
        m->pos = static_cast<std::uint32_t>(offset);
      }
      return 0;
    };
    ops.Tell = [](BlockFile *f, std::uint32_t *out) -> std::int32_t {
      *out = reinterpret_cast<MemoryFile *>(f)->pos;
      return 0;
    };
    ops.Open = [](BlockFile **, std::int32_t, const void *, std::int32_t) -> std::int32_t { return -1; };
  }
  BlockFile *file() { return &ops; }
};

}  // namespace en4::fuzz
