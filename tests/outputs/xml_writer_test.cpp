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
  // Each also inside longer text, which is scanned sixteen bytes at a time:
  // at the start, across a block's end and in the last bytes.
  for (const std::size_t before : {0, 7, 16, 29}) {
    const std::string pad = std::string("x \xC3\xA9\x7F").substr(0, before % 5) + std::string(before, 'p');
    for (const Case &c : cases) {
      const std::string after(before / 2 + 3, 'q');
      EXPECT_EQ(escapeXml(pad + c.in + after, false), pad + c.text + after) << c.in;
      EXPECT_EQ(escapeXml(pad + c.in + after, true), pad + c.attribute + after) << c.in;
    }
  }
  // Every other byte stays as it is, 0x80 to 0xFF among them.
  std::string others;
  for (int b = 0x20; b < 0x100; ++b) {
    if (b != '&' && b != '<' && b != '>' && b != '"' && b != 0xEF) others += static_cast<char>(b);
  }
  EXPECT_EQ(escapeXml(others, true), others);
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
