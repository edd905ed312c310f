#include "xml_writer.h"

#include <charconv>
#include <string>

#include "documents/byte_set.h"

namespace en4::converter {

namespace {

// The bytes that cannot go into XML text as they are: controls, markup
// characters, and 0xEF, which starts U+FFFE and U+FFFF.
constexpr host::documents::ByteSet kNeedsCare =
    host::documents::ByteSet::BelowOr(0x20, {'&', '<', '>', '"', 0xEF});

}  // namespace

void appendEscapedXml(std::string &out, std::string_view utf8, bool quote) {
  std::size_t run = 0;  // where the bytes not yet copied start
  for (std::size_t i = 0;; ++i) {
    i += kNeedsCare.spanWithout({utf8.data() + i, utf8.size() - i});  // i is at most the size
    if (i >= utf8.size()) break;
    const auto c = static_cast<unsigned char>(utf8[i]);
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
