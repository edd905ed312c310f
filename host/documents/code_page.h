// The document's 8-bit character codes as UTF-8 text, and the UTF-8 helpers
// the generators share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace en4::host::documents {

// A table of the 256 codes of one code page, made once with iconv.
//
// Codes the code page maps to control characters are not passed on as raw
// control bytes: C0 controls (U+0000 to U+001F) and DEL become the matching
// "control picture" symbols (U+2400 to U+241F, U+2421), so that a stray
// control byte stays visible without breaking lines or markup, and C1
// controls (U+0080 to U+009F) become U+FFFD. A code that the code page does
// not define also becomes U+FFFD.
class CodePage {
 public:
  // Throws std::invalid_argument naming the encoding when iconv does not know it.
  explicit CodePage(const std::string &encoding);

  const std::string &utf8(std::uint8_t code) const { return utf8_[code]; }
  // The number of code points utf8(code) holds (1 for every common code page).
  int columns(std::uint8_t code) const { return columns_[code]; }

 private:
  std::array<std::string, 256> utf8_;
  std::array<int, 256> columns_{};
};

inline constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string &out, char32_t cp);

// A code point read from UTF-8 text, and the bytes it took.
struct Decoded {
  char32_t cp;
  std::size_t size;
};

// The code point that starts at text[i] (i < text.size()); a malformed
// sequence gives U+FFFD for its first byte alone.
inline Decoded DecodeAt(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  int extra = 0;
  char32_t cp = 0;
  if (b0 < 0x80) return {b0, 1};
  if (b0 >= 0xC2 && b0 < 0xE0) {
    extra = 1, cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 < 0xF0) {
    extra = 2, cp = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 < 0xF5) {
    extra = 3, cp = b0 & 0x07u;
  } else {
    return {kReplacement, 1};
  }
  bool ok = i + static_cast<std::size_t>(extra) < text.size();
  for (int k = 1; ok && k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) ok = false;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
  if (!ok || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, 1};
  return {cp, static_cast<std::size_t>(extra) + 1};
}

// Calls f(code point) for each code point of `text`; a malformed sequence
// gives one U+FFFD per offending byte.
template <typename F>
void ForEachCodePoint(std::string_view text, F &&f) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = DecodeAt(text, i);
    f(d.cp);
    i += d.size;
  }
}

// `text` re-encoded with every malformed sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);
// The number of code points in `text`.
int CountCodePoints(std::string_view text);

}  // namespace en4::host::documents
