// Checkers of the converter's outputs: each returns an empty string when the
// text is well formed, otherwise what is wrong and where.
#pragma once

#include <string>
#include <string_view>

namespace en4::fuzz {

// Valid UTF-8: no stray continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut off.
std::string CheckUtf8(std::string_view text);

// Elements balanced: every start tag closed by the matching end tag in order,
// void elements and self-closing tags excepted; comments, the doctype and the
// raw text of style and script skipped; no '<' outside markup, every '&' an
// entity reference ending in ';'; quoted attribute values closed.
std::string CheckHtml(std::string_view text);

// One group round everything, groups balanced, no bytes below 0x20 but CR
// and LF, none above 0x7E: characters beyond ASCII go as escapes.
std::string CheckRtf(std::string_view text);

// JSON Lines: every line one JSON object with a string member "type"; the
// first is {"type":"format","format":<format>,...}: en4-events for the
// call-by-call JSON, en4-paragraphs for the paragraph JSON.
std::string CheckJsonLines(std::string_view text, std::string_view format);
inline std::string CheckJsonLines(std::string_view text) { return CheckJsonLines(text, "en4-events"); }

}  // namespace en4::fuzz
