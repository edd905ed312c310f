// XML written as a stream of elements, for the packages' XML entries.
//
// Attribute values and text are escaped here, and characters that XML 1.0
// cannot hold at all (controls other than tab, line feed and carriage
// return; U+FFFE and U+FFFF) are left out, so the result is well formed
// whatever text the document held. An element with no content is written
// as an empty-element tag.
#pragma once

#include <librevenge/librevenge.h>

#include <ostream>
#include <string>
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

// `utf8` escaped for XML text (quote true: for an attribute value in
// double quotes), without the characters XML cannot hold.
std::string escapeXml(std::string_view utf8, bool quote);
// The same, appended to `out`.
void appendEscapedXml(std::string &out, std::string_view utf8, bool quote);

// A number as the packages' XML and CSS write lengths and sizes: at most
// four decimals, without trailing zeros ("0.5", "12", "-0.25"), followed by
// `unit`.
std::string decimal(double value, std::string_view unit);

}  // namespace en4::converter
