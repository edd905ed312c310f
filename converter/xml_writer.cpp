#include "xml_writer.h"

#include <charconv>
#include <string>

namespace en4::converter {

namespace {

// The bytes that cannot go into XML text as they are: markup characters and
// controls, and 0xEF, which starts U+FFFE and U+FFFF.
constexpr bool needsCare(unsigned char c) {
  return c < 0x20 || c == '&' || c == '<' || c == '>' || c == '"' || c == 0xEF;
}

struct CareTable {
  bool byte[256];
  constexpr CareTable() : byte() {
    for (unsigned c = 0; c < 256; ++c) byte[c] = needsCare(static_cast<unsigned char>(c));
  }
};
constexpr CareTable kCare;

}  // namespace

void appendEscapedXml(std::string &out, std::string_view utf8, bool quote) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
  std::size_t run = 0;  // where the bytes not yet copied start
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Eight bytes at a time past those that need no care.
    while (i + 8 <= utf8.size() &&
           !(kCare.byte[bytes[i]] | kCare.byte[bytes[i + 1]] | kCare.byte[bytes[i + 2]] |
             kCare.byte[bytes[i + 3]] | kCare.byte[bytes[i + 4]] | kCare.byte[bytes[i + 5]] |
             kCare.byte[bytes[i + 6]] | kCare.byte[bytes[i + 7]])) {
      i += 8;
    }
    if (i >= utf8.size()) break;
    const unsigned char c = bytes[i];
    if (!kCare.byte[c]) continue;
    out.append(utf8.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += quote ? "&quot;" : "\""; continue;
      case '\t':
      case '\n':
      case '\r':
        // Attribute values would have these turned into spaces.
        if (quote) {
          out += c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;";
        } else {
          out += static_cast<char>(c);
        }
        continue;
      case 0xEF:
        // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
        if (i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE) {
          i += 2;
          run = i + 1;
        } else {
          run = i;  // copied with the run
        }
        continue;
      default: continue;  // a control XML cannot hold
    }
  }
  out.append(utf8.data() + run, utf8.size() - run);
}

std::string decimal(double value, std::string_view unit) {
  char text[48];
  const auto made = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
  std::string out(text, made.ec == std::errc() ? made.ptr : text);
  while (out.size() > 1 && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  if (out == "-0") out = "0";
  return out += unit;
}

std::string escapeXml(std::string_view utf8, bool quote) {
  std::string out;
  out.reserve(utf8.size());
  appendEscapedXml(out, utf8, quote);
  return out;
}

}  // namespace en4::converter
