#include "xml_writer.h"

#include <string>

namespace en4::converter {

std::string escapeXml(std::string_view utf8, bool quote) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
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
      default: break;
    }
    if (c < 0x20) continue;
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    if (c == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE) {
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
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
