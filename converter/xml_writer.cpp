#include "xml_writer.h"

#include <cstdio>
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
  std::size_t run = 0;  // where the bytes not yet copied start
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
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
  const int n = std::snprintf(text, sizeof text, "%.4f", value);
  std::string out(text, n > 0 ? static_cast<std::size_t>(n) : 0);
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

XmlWriter::XmlWriter(std::ostream &out) : out_(out) {
  out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

void XmlWriter::closeStartTag() {
  if (!startTagOpen_) return;
  out_ << '>';
  startTagOpen_ = false;
}

void XmlWriter::startElement(std::string_view name, const librevenge::RVNGPropertyList &attributes) {
  closeStartTag();
  out_ << '<' << name;
  librevenge::RVNGPropertyList::Iter i(attributes);
  for (i.rewind(); i.next();) {
    if (i.child() != nullptr || i() == nullptr) continue;  // lists of properties are no attributes
    out_ << ' ' << i.key() << "=\"" << escapeXml(i()->getStr().cstr(), true) << '"';
  }
  startTagOpen_ = true;
}

void XmlWriter::endElement(std::string_view name) {
  if (startTagOpen_) {
    out_ << "/>";
    startTagOpen_ = false;
    return;
  }
  out_ << "</" << name << '>';
}

void XmlWriter::text(std::string_view utf8) {
  if (utf8.empty()) return;
  closeStartTag();
  out_ << escapeXml(utf8, false);
}

}  // namespace en4::converter
