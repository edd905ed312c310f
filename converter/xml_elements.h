// XML written as a stream of elements, for the XML entries of the packages
// that librevenge's generators make (libodfgen's ODT, libepubgen's EPUB).
//
// Attribute values and text are escaped as xml_writer.h does it, so the
// result is well formed whatever text the document held. An element with no
// content is written as an empty-element tag.
#pragma once

#include <librevenge/librevenge.h>

#include <ostream>
#include <string_view>

namespace en4::converter {

class XmlWriter {
 public:
  // Writes the XML declaration.
  explicit XmlWriter(std::ostream &out);

  // Attributes in the order the list gives them; values are taken as text.
  void startElement(std::string_view name, const librevenge::RVNGPropertyList &attributes);
  void endElement(std::string_view name);
  void text(std::string_view utf8);

 private:
  void closeStartTag();

  std::ostream &out_;
  bool startTagOpen_ = false;
};

}  // namespace en4::converter
