/*
 * Holds each start tag open until the next call decides between ">" and "/>"; no stack of names is
 * kept, so callers must pair and nest the elements themselves.
 */
#include "xml_elements.h"

#include "xml_writer.h"

namespace en4::converter {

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
  // Nothing came since startElement, so `name` goes unused: "p" started and ended gives <p/>.
  if (startTagOpen_) {
    out_ << "/>";
    startTagOpen_ = false;
    return;
  }
  out_ << "</" << name << '>';
}

void XmlWriter::text(std::string_view utf8) {
  // Returning before closeStartTag() keeps an element given only empty text as <p/>, not <p></p>.
  if (utf8.empty()) return;
  closeStartTag();
  out_ << escapeXml(utf8, false);
}

}  // namespace en4::converter
