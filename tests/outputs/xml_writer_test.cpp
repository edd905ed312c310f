// The XML of the packages is well formed whatever the text holds.
#include "xml_writer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "xml_elements.h"

namespace en4::converter {
namespace {

TEST(XmlWriter, EscapesAndLeavesOutWhatXmlCannotHold) {
  struct Case {
    std::string in, text, attribute;
  };
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"a<b>&\"c\"", "a&lt;b&gt;&amp;\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
      {"t\tn\nr\r", "t\tn\nr\r", "t&#9;n&#10;r&#13;"},
      {std::string("\x01x\x1f\x0b\x0c", 5) + std::string(1, '\0'), "x", "x"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "\xEF\xBF\xBD",
       "\xEF\xBF\xBD"},  // U+FFFE, U+FFFF go; U+FFFD stays
      {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(escapeXml(c.in, false), c.text) << c.in;
    EXPECT_EQ(escapeXml(c.in, true), c.attribute) << c.in;
  }
}

TEST(XmlWriter, EmptyElementsAndAttributes) {
  std::ostringstream out;
  {
    XmlWriter xml(out);
    librevenge::RVNGPropertyList attributes;
    attributes.insert("a", "1 & 2");
    xml.startElement("root", attributes);
    xml.startElement("empty", librevenge::RVNGPropertyList());
    xml.endElement("empty");
    xml.text("x");
    xml.endElement("root");
  }
  EXPECT_EQ(out.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root a=\"1 &amp; 2\"><empty/>x</root>");
}

}  // namespace
}  // namespace en4::converter
