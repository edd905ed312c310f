// A set of byte values kept as a table, with the scan for the first byte of
// the set in a text: what a writer escapes, found in one pass, so that a run
// of bytes that need no escape is copied in one piece. Header-only: the
// generators here and the converter's XML writer share it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace en4::host::documents {

// A set of byte values: some listed, and a range of the bytes below a
// limit: for text that passes only ASCII (or part of it) as it is, all of
// 0x80 to 0xFF with them. Kept as a table too, for short texts and machines
// without SSE2.
class ByteSet {
 public:
  // The bytes listed (at most seven).
  static constexpr ByteSet Of(std::initializer_list<unsigned char> listed) {
    return ByteSet(-128, 0, listed);
  }
  // 0x80 to 0xFF, the bytes below `low` (an ASCII byte) and those listed.
  static constexpr ByteSet NotAsciiOr(std::int8_t low, std::initializer_list<unsigned char> listed = {}) {
    return ByteSet(low < 0 ? 0 : low, 0, listed);
  }
  // The bytes below `low` and those listed.
  static constexpr ByteSet BelowOr(unsigned char low, std::initializer_list<unsigned char> listed) {
    return ByteSet(static_cast<std::int8_t>(low - 128), 0x80, listed);
  }

  constexpr bool contains(unsigned char b) const { return table_[b] != 0; }

  // The number of bytes at the start of `text` that are not in the set.
  std::size_t spanWithout(std::string_view text) const {
    const std::size_t n = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n >= kBlock) {
      for (; i + kBlock <= n; i += kBlock) {
        if (const unsigned found = inBlock(text.data() + i); found != 0) return i + std::countr_zero(found);
      }
      if (i == n) return n;
      // The last bytes in a block that ends with the text: the bytes it
      // shares with the block before hold none of the set.
      const unsigned found = inBlock(text.data() + n - kBlock);
      return found != 0 ? n - kBlock + std::countr_zero(found) : n;
    }
#endif
    // Eight lookups at a time and one branch on their union.
    for (; i + 8 <= n; i += 8) {
      if ((at(text, i) | at(text, i + 1) | at(text, i + 2) | at(text, i + 3) | at(text, i + 4) |
           at(text, i + 5) | at(text, i + 6) | at(text, i + 7)) != 0)
        break;
    }
    while (i < n && at(text, i) == 0) ++i;
    return i;
  }

 private:
  // The range: the bytes that, XORed with `flip` and read as signed, are
  // below `below` (-128: none). A flip of 0x80 makes the comparison
  // unsigned.
  constexpr ByteSet(std::int8_t below, unsigned char flip, std::initializer_list<unsigned char> listed)
      : below_(below), flip_(flip) {
    for (const unsigned char b : listed) listed_[count_++] = b;
    for (std::size_t b = 0; b < 256; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      bool in = static_cast<std::int8_t>(byte ^ flip_) < below_;
      for (std::size_t k = 0; k < count_; ++k) in = in || listed_[k] == byte;
      table_[b] = in ? 1 : 0;
    }
  }

  constexpr std::uint8_t at(std::string_view text, std::size_t i) const {
    return table_[static_cast<unsigned char>(text[i])];
  }

#if defined(__SSE2__)
  static constexpr std::size_t kBlock = 16;

  // Bit k set: byte k of the 16 at `bytes` is in the set.
  unsigned inBlock(const char *bytes) const {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    const __m128i flipped = flip_ != 0 ? _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(flip_))) : v;
    __m128i in = _mm_cmplt_epi8(flipped, _mm_set1_epi8(below_));
    for (std::size_t k = 0; k < count_; ++k)
      in = _mm_or_si128(in, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(listed_[k]))));
    return static_cast<unsigned>(_mm_movemask_epi8(in));
  }
#endif

  std::int8_t below_;
  unsigned char flip_;
  std::array<unsigned char, 7> listed_{};
  std::size_t count_ = 0;
  std::array<std::uint8_t, 256> table_{};
};

}  // namespace en4::host::documents
