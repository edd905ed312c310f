// Text and numbers as the packages' XML entries write them.
//
// Text and attribute values are escaped here, and characters that XML 1.0
// cannot hold at all (controls other than tab, line feed and carriage
// return; U+FFFE and U+FFFF) are left out, so the result is well formed
// whatever text the document held.
#pragma once

#include <string>
#include <string_view>

namespace en4::converter {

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
