/*
 * Checks text for well-formedness in four formats: UTF-8, HTML, RTF and JSON Lines. Each checker
 * is independent and keeps no state between calls. It scans from front to back and returns at the
 * first fault it meets, so an empty string means the scan reached the end and what had been opened
 * was closed. Byte offsets in the messages count from 0, JSON line numbers from 1.
 */
#include "well_formed.h"

#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace en4::fuzz {

namespace {

std::string At(std::size_t pos, const std::string &what) {
  return "at byte " + std::to_string(pos) + ": " + what;
}

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a plain char above 0x7F can be.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string CheckUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    // `min` is the smallest code point that needs a sequence of this length; a decoded value below
    // it was written in too many bytes.
    std::uint32_t cp = 0, min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1Fu, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0Fu, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07u, min = 0x10000;
    } else {
      return At(i, "invalid UTF-8 lead byte");
    }
    // i + n is the index of the last byte of the sequence, so it must lie inside the text. For E2
    // 82 at the end, i = 0 and n = 2 reach the size of 2, and the loop below never reads past the
    // text.
    if (i + n >= text.size()) return At(i, "UTF-8 sequence cut off");
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return At(i, "UTF-8 sequence cut off");
      cp = (cp << 6) | (d & 0x3Fu);
    }
    // C0 80 decodes to 0, below the minimum of 0x80 for two bytes. ED A0 80 passes this test with
    // 0xD800 and is caught as a surrogate, and F4 90 80 80 gives 0x110000, beyond the last code
    // point.
    if (cp < min) return At(i, "overlong UTF-8 sequence");
    if (cp >= 0xD800 && cp <= 0xDFFF) return At(i, "UTF-8 encoded surrogate");
    if (cp > 0x10FFFF) return At(i, "code point beyond U+10FFFF");
    i += n + 1;
  }
  return {};
}

std::string CheckHtml(std::string_view text) {
  static const std::set<std::string> kVoid = {"area",  "base", "br",   "col",    "embed", "hr", "img",
                                              "input", "link", "meta", "source", "track", "wbr"};
  // Names of the elements still open, innermost last, in lower case so that <B> and </b> match.
  std::vector<std::string> open;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '&') {
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '#') {
        ++j;
        const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
        if (hex) ++j;
        // Marks where the digits begin, past '#' and an optional x, so that "&#;" and "&#x;" are
        // told from a reference with a value. The value itself is not examined.
        const std::size_t digits = j;
        while (j < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[j]))
                                       : std::isdigit(static_cast<unsigned char>(text[j]))))
          ++j;
        if (j == digits) return At(i, "character reference without digits");
      } else {
        // A name is accepted by its form alone: one or more letters or digits, not looked up in a
        // list of entities.
        const std::size_t name = j;
        while (j < text.size() && std::isalnum(static_cast<unsigned char>(text[j]))) ++j;
        if (j == name) return At(i, "bare '&'");
      }
      if (j >= text.size() || text[j] != ';') return At(i, "entity reference without ';'");
      i = j + 1;
      continue;
    }
    if (c == '>') return At(i, "'>' outside markup");
    if (c != '<') {
      ++i;
      continue;
    }
    // Comments must be tested before "<!", which they also begin with; otherwise each would be
    // reported as a foreign declaration.
    if (text.substr(i, 4) == "<!--") {
      const std::size_t end = text.find("-->", i + 4);
      if (end == std::string_view::npos) return At(i, "comment not closed");
      i = end + 3;
      continue;
    }
    if (text.substr(i, 2) == "<!") {
      // Nine characters are the length of "<!doctype". A shorter rest of the text gives a shorter
      // substring, which simply compares unequal.
      if (Lower(text.substr(i, 9)) != "<!doctype") return At(i, "markup declaration other than the doctype");
      const std::size_t end = text.find('>', i);
      if (end == std::string_view::npos) return At(i, "doctype not closed");
      i = end + 1;
      continue;
    }
    const bool closing = i + 1 < text.size() && text[i + 1] == '/';
    std::size_t j = i + (closing ? 2 : 1);
    const std::size_t nameStart = j;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '-')) ++j;
    if (j == nameStart) return At(i, "'<' that starts no tag");
    const std::string name = Lower(text.substr(nameStart, j - nameStart));
    // Attributes up to the closing '>', quoted values skipped whole.
    bool selfClosing = false;
    for (;;) {
      if (j >= text.size()) return At(i, "tag <" + name + "> not closed");
      const char d = text[j];
      if (d == '"' || d == '\'') {
        // The search is for the same quote character that opened the value, so the other kind may
        // stand inside it. Jumping past the end keeps a '>' in a value, as in title="a>b", from
        // ending the tag.
        const std::size_t end = text.find(d, j + 1);
        if (end == std::string_view::npos) return At(j, "attribute value not closed");
        if (text.substr(j + 1, end - j - 1).find('<') != std::string_view::npos)
          return At(j, "'<' inside an attribute value");
        j = end + 1;
        continue;
      }
      if (d == '<') return At(j, "'<' inside a tag");
      if (d == '>') {
        // A slash directly before '>' marks the tag as self-closing, as in <br/>. An end tag never
        // gets to use this flag.
        selfClosing = j > 0 && text[j - 1] == '/';
        break;
      }
      ++j;
    }
    i = j + 1;
    if (closing) {
      if (open.empty()) return At(nameStart, "end tag </" + name + "> with no element open");
      // Only the innermost element may be closed: in <b><i></b> the top of the stack is i, so the
      // end tag of b is a fault.
      if (open.back() != name) return At(nameStart, "end tag </" + name + "> closes <" + open.back() + ">");
      open.pop_back();
      continue;
    }
    // These are never pushed, so they need no end tag, and an end tag for a void element finds no
    // match on the stack.
    if (selfClosing || kVoid.count(name)) continue;
    if (name == "style" || name == "script") {
      const std::string end = "</" + name;
      // The content of style and script is raw text in which '<' and '&' mean nothing, so it is
      // skipped up to the end tag. Leaving i on that tag lets the next round of the main loop pop
      // the name pushed below.
      std::size_t k = i;
      for (; k + end.size() <= text.size(); ++k)
        if (Lower(text.substr(k, end.size())) == end) break;
      if (k + end.size() > text.size()) return At(i, "<" + name + "> not closed");
      i = k;
    }
    open.push_back(name);
  }
  if (!open.empty()) return "element <" + open.back() + "> not closed at the end";
  return {};
}

std::string CheckRtf(std::string_view text) {
  if (text.substr(0, 5) != "{\\rtf") return "does not start with {\\rtf";
  // Never drops below zero: the text starts with '{', and once the depth is back at 0 only line
  // ends may follow, so no further '}' can be counted.
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      if (i + 1 >= text.size()) return At(i, "'\\' at the end");
      // Skipping this byte keeps \{ and \} out of the depth count: in {\rtf1 a\}b} only the last
      // brace closes the group. The byte is checked here because the tests below no longer see it.
      ++i;  // an escaped brace or backslash, or the first letter of a control word
      const auto e = static_cast<unsigned char>(text[i]);
      if (e < 0x20 && e != '\r' && e != '\n') return At(i, "raw control byte after '\\'");
      if (e > 0x7E) return At(i, "byte beyond ASCII after '\\'");
      continue;
    }
    if (c == '{') ++depth;
    // The document is one group: nothing but line ends follows its close.
    if (c == '}' && --depth == 0 && text.find_first_not_of("\r\n", i + 1) != std::string_view::npos)
      return At(i, "text after the document's group");
    if (c < 0x20 && c != '\r' && c != '\n') return At(i, "raw control byte");
    if (c > 0x7E) return At(i, "byte beyond ASCII");
  }
  if (depth != 0) return "groups not closed at the end: " + std::to_string(depth);
  return {};
}

std::string CheckJsonLines(std::string_view text, std::string_view format) {
  std::size_t start = 0, line = 0;
  if (text.empty()) return "no lines";
  // With a final line end guaranteed, the search in the loop finds one for each line and `end` is
  // never npos.
  if (text.back() != '\n') return "last line not ended";
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view one = text.substr(start, end - start);
    // The last argument turns exceptions off, so bad input comes back as a discarded value. An
    // empty line is bad input too.
    const auto value = nlohmann::json::parse(one, nullptr, false);
    const std::string where = "line " + std::to_string(line + 1) + ": ";
    if (value.is_discarded()) return where + "not JSON";
    if (!value.is_object()) return where + "not an object";
    if (!value.contains("type") || !value["type"].is_string()) return where + "no string \"type\"";
    // Only the first line is held to the format; later ones need just a string "type".
    if (line == 0 && (value["type"] != "format" || value.value("format", "") != format))
      return where + "not the format line";
    start = end + 1;
    ++line;
  }
  return {};
}

}  // namespace en4::fuzz
