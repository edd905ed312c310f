// JSON strings for the JSON Lines outputs: the bytes of a UTF-8 text with
// the quote, the backslash and the control characters escaped.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace en4::host::documents {

// How one byte is written inside a JSON string: itself, a two-character
// escape (\" \\ \n \r \t \f), or \u00XX (lowercase hex) for the other
// control characters.
struct JsonEscape {
  char text[7];
  std::uint8_t size;
};

constexpr std::array<JsonEscape, 256> MakeJsonEscapes() {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<JsonEscape, 256> table{};
  for (std::size_t b = 0; b < 256; ++b) {
    JsonEscape &e = table[b];
    const char c = static_cast<char>(b);
    const char shortForm = c == '"'    ? '"'
                           : c == '\\' ? '\\'
                           : c == '\n' ? 'n'
                           : c == '\r' ? 'r'
                           : c == '\t' ? 't'
                           : c == '\f' ? 'f'
                                       : 0;
    if (shortForm != 0) {
      e = {{'\\', shortForm}, 2};
    } else if (b < 0x20) {
      e = {{'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]}, 6};
    } else {
      e = {{c}, 1};
    }
  }
  return table;
}

inline constexpr std::array<JsonEscape, 256> kJsonEscapes = MakeJsonEscapes();

// The most bytes EscapeJson writes for `size` bytes of text.
constexpr std::size_t EscapedJsonSize(std::size_t size) { return 6 * size + 8; }

// Sixteen and eight bytes as vectors (GCC's and Clang's vector types).
typedef unsigned char JsonChunk16 __attribute__((vector_size(16)));
typedef unsigned char JsonChunk8 __attribute__((vector_size(8)));

// Copies the bytes of one Chunk at `from` to `to` and gives the number of
// them that come before the first one that needs an escape (below 0x20,
// '"' or '\\'), all of them when none does. The bytes are compared all at
// once.
template <class Chunk>
inline std::size_t PlainBytes(const char *from, char *to) {
  constexpr std::size_t kWords = sizeof(Chunk) / 8;
  Chunk bytes;
  std::memcpy(&bytes, from, sizeof bytes);
  std::memcpy(to, &bytes, sizeof bytes);
  const auto marked = (bytes < 0x20) | (bytes == '"') | (bytes == '\\');  // each byte 0 or 0xFF
  static_assert(sizeof marked == sizeof bytes);
  std::uint64_t words[kWords];
  std::memcpy(words, &marked, sizeof words);
  for (std::size_t k = 0; k < kWords; ++k) {
    if (words[k] == 0) continue;
    const int before =
        std::endian::native == std::endian::little ? std::countr_zero(words[k]) : std::countl_zero(words[k]);
    return 8 * k + static_cast<std::size_t>(before) / 8;
  }
  return sizeof bytes;
}

// Writes `text` escaped (without the surrounding quotes) at `to`, which must
// have room for EscapedJsonSize(text.size()) bytes; returns the end. Runs of
// bytes that need no escape are copied 16 and 8 at a time.
inline char *EscapeJson(char *to, std::string_view text) {
  const char *from = text.data();
  const char *const stop = from + text.size();
  const auto escapeOne = [&] {
    const JsonEscape &e = kJsonEscapes[static_cast<unsigned char>(*from++)];
    std::memcpy(to, e.text, sizeof e.text);
    to += e.size;
  };
  const auto copyPlain = [&]<class Chunk>(Chunk) {
    while (stop - from >= static_cast<std::ptrdiff_t>(sizeof(Chunk))) {
      const std::size_t plain = PlainBytes<Chunk>(from, to);
      from += plain;
      to += plain;
      if (plain != sizeof(Chunk)) escapeOne();
    }
  };
  copyPlain(JsonChunk16{});
  copyPlain(JsonChunk8{});
  while (from != stop) escapeOne();
  return to;
}

}  // namespace en4::host::documents
