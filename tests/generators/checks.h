// Checks of generated documents shared by the generator tests.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace en4::test {

// Empty string when every element is closed in order; otherwise what is wrong.
inline std::string TagProblem(const std::string &html) {
  std::vector<std::string> open;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string::npos) {
    const std::size_t close = html.find('>', i);
    if (close == std::string::npos) return "unterminated tag at " + std::to_string(i);
    const std::string tag = html.substr(i + 1, close - i - 1);
    i = close + 1;
    if (tag.empty()) return "empty tag";
    if (tag[0] == '!') continue;
    const bool closing = tag[0] == '/';
    const std::string name =
        tag.substr(closing ? 1 : 0, tag.find_first_of(" />", closing ? 1 : 0) - (closing ? 1 : 0));
    if (name == "meta" || name == "br") continue;
    if (!closing) {
      open.push_back(name);
    } else if (open.empty() || open.back() != name) {
      return "</" + name + "> does not close " +
             (open.empty() ? std::string("anything") : "<" + open.back() + ">");
    } else {
      open.pop_back();
    }
  }
  return open.empty() ? "" : "<" + open.back() + "> left open";
}

// Empty when the text is one group whose braces, escaped ones aside, balance.
inline std::string GroupProblem(const std::string &rtf) {
  int depth = 0;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    const char c = rtf[i];
    if (c == '\\') {
      ++i;  // an escaped character or the first letter of a control word
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth < 0) return "unopened } at " + std::to_string(i);
      if (depth == 0 && rtf.find_first_not_of("\r\n", i + 1) != std::string::npos) {
        return "text after the outer group at " + std::to_string(i);
      }
    }
  }
  return depth == 0 ? "" : std::to_string(depth) + " groups left open";
}

// Widths of the tab spacers , in order.
inline std::vector<std::string> TabWidths(const std::string &html) {
  std::vector<std::string> out;
  const std::regex tab("<span class=\"tab\" style=\"width:([-0-9.]+)ch\"></span>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tab); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

}  // namespace en4::test
