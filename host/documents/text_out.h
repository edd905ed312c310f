// What the HTML and RTF generators write their text with: a set of byte
// values kept as a table, with the scan for the first byte of the set in a
// text (so that a run of bytes that need no escape is found in one pass and
// copied in one piece), integers in decimal, the texts of recent styles, and
// the output gathered in blocks.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

#include "en4/host/paragraphs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace en4::host::documents {

// A set of byte values: some listed, and for text that passes only ASCII
// (or part of it) as it is, all of 0x80 to 0xFF with the bytes below a
// limit. Kept as a table too, for short texts and machines without SSE2.
class ByteSet {
 public:
  // The bytes listed (at most seven).
  static constexpr ByteSet Of(std::initializer_list<unsigned char> listed) { return ByteSet(-128, listed); }
  // 0x80 to 0xFF, the bytes below `low` (an ASCII byte) and those listed.
  static constexpr ByteSet NotAsciiOr(std::int8_t low, std::initializer_list<unsigned char> listed = {}) {
    return ByteSet(low < 0 ? 0 : low, listed);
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
  // `below`: the bytes that, read as signed, are below it (-128: none).
  constexpr ByteSet(std::int8_t below, std::initializer_list<unsigned char> listed) : below_(below) {
    for (const unsigned char b : listed) listed_[count_++] = b;
    for (std::size_t b = 0; b < 256; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      bool in = static_cast<std::int8_t>(byte) < below_;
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
    __m128i in = _mm_cmplt_epi8(v, _mm_set1_epi8(below_));
    for (std::size_t k = 0; k < count_; ++k)
      in = _mm_or_si128(in, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(listed_[k]))));
    return static_cast<unsigned>(_mm_movemask_epi8(in));
  }
#endif

  std::int8_t below_;
  std::array<unsigned char, 7> listed_{};
  std::size_t count_ = 0;
  std::array<std::uint8_t, 256> table_{};
};

inline void AppendInteger(std::string &out, std::int64_t value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// What a generator writes for a style (a span's opening tag, say), kept in
// a table of 128 places by a hash of the style, one style a place: a
// document's spans take turns among a handful of styles, and rarely among
// more than a few dozen.
class StyleTexts {
 public:
  // The text for `style`, made by make(text) when it is not kept.
  template <typename Make>
  const std::string &of(const SpanProperties &style, Make &&make) {
    Entry &entry = entries_[placeOf(style)];
    if (!entry.made || !(entry.style == style)) {
      entry.style = style;
      entry.made = true;
      entry.text.clear();
      make(entry.text);
    }
    return entry.text;
  }

 private:
  static constexpr std::size_t kPlaces = 128;

  static constexpr std::size_t placeOf(const SpanProperties &style) {
    const std::uint32_t h = style.attributes * 0x9E3779B1u ^
                            static_cast<std::uint32_t>(style.font) * 0x85EBCA77u ^
                            static_cast<std::uint32_t>(style.height) * 0xC2B2AE3Du;
    return (h ^ (h >> 15)) % kPlaces;
  }

  struct Entry {
    SpanProperties style;
    bool made = false;
    std::string text;
  };
  std::array<Entry, kPlaces> entries_;
};

// A generator's output, gathered in `text` and written to the stream a block
// at a time.
class GatheredOutput {
 public:
  static constexpr std::size_t kBlock = 256 * 1024;

  explicit GatheredOutput(std::ostream &out) : out_(out) { text.reserve(kBlock + kBlock / 4); }
  // Hands on what is complete (of a document that was not finished).
  ~GatheredOutput() {
    try {
      write(complete_);
    } catch (...) {
    }
  }
  GatheredOutput(const GatheredOutput &) = delete;
  GatheredOutput &operator=(const GatheredOutput &) = delete;

  std::string text;  // appended to by the generator

  // All of `text` is complete (a whole paragraph, say): written once it
  // fills a block.
  void complete() {
    complete_ = text.size();
    if (complete_ >= kBlock) write(complete_);
  }
  // Writes all of `text` (the end of the document).
  void flush() { write(text.size()); }

 private:
  void write(std::size_t size) {
    if (size != 0) out_.write(text.data(), static_cast<std::streamsize>(size));
    text.erase(0, size);
    complete_ = 0;
  }

  std::ostream &out_;
  std::size_t complete_ = 0;  // the bytes of `text` that are complete
};

}  // namespace en4::host::documents
