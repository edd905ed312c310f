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

// Writes `text` escaped (without the surrounding quotes) at `to`, which must
// have room for EscapedJsonSize(text.size()) bytes; returns the end.
// Eight bytes at a time are copied and checked at once for a byte that
// needs an escape (below 0x20, '"' or '\\').
inline char *EscapeJson(char *to, std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  // The high bit of each byte of `w` that is 0; exact up to the lowest set
  // one (a borrow can mark bytes above it).
  constexpr auto zeroBytes = [](std::uint64_t w) { return (w - kOnes) & ~w & kHigh; };
  const char *from = text.data();
  const char *const stop = from + text.size();
  while (stop - from >= 8) {
    std::uint64_t w;
    std::memcpy(&w, from, 8);
    std::memcpy(to, &w, 8);
    // The first byte of the text in the lowest bits, where a borrow starts.
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    const std::uint64_t special =
        ((w - 0x20 * kOnes) & ~w & kHigh) | zeroBytes(w ^ ('"' * kOnes)) | zeroBytes(w ^ ('\\' * kOnes));
    if (special == 0) {
      from += 8;
      to += 8;
      continue;
    }
    const std::size_t plain = static_cast<std::size_t>(std::countr_zero(special)) / 8;
    from += plain;
    to += plain;
    const JsonEscape &e = kJsonEscapes[static_cast<unsigned char>(*from++)];
    std::memcpy(to, e.text, sizeof e.text);
    to += e.size;
  }
  while (from != stop) {
    const JsonEscape &e = kJsonEscapes[static_cast<unsigned char>(*from++)];
    std::memcpy(to, e.text, sizeof e.text);
    to += e.size;
  }
  return to;
}

}  // namespace en4::host::documents
