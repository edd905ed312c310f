// JSON strings for the JSON Lines outputs: the bytes of a UTF-8 text with
// the quote, the backslash and the control characters escaped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "byte_set.h"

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

// The room EscapeJson needs for `size` bytes of text (an escape is copied
// as the 7 bytes of its entry).
constexpr std::size_t EscapedJsonSize(std::size_t size) { return 6 * size + 8; }

// The bytes a scan stops at: those that need an escape, and 0x80 to 0xFF,
// which the scan's set takes along and which are written as they are.
inline constexpr ByteSet kJsonStops = ByteSet::NotAsciiOr(0x20, {'"', '\\'});

// Writes `text` escaped (without the surrounding quotes) at `to`, which must
// have room for EscapedJsonSize(text.size()) bytes; returns the end. The
// runs between the bytes that may need an escape are copied whole.
inline char *EscapeJson(char *to, std::string_view text) {
  for (;;) {
    const std::size_t plain = kJsonStops.spanWithout(text);
    std::memcpy(to, text.data(), plain);
    to += plain;
    if (plain == text.size()) return to;
    const JsonEscape &e = kJsonEscapes[static_cast<unsigned char>(text[plain])];
    std::memcpy(to, e.text, sizeof e.text);
    to += e.size;
    text.remove_prefix(plain + 1);
  }
}

}  // namespace en4::host::documents
