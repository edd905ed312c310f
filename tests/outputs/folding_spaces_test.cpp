// Which spaces an office document would fold, as the ODT writer and the
// librevenge mapping find them: text split into runs kept as they are and
// runs of spaces written as explicit spaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "en4/host/page.h"

namespace en4::host::page {
namespace {

// The pieces of texts given one after the other in a paragraph, a run of
// folding spaces as [n]; a tab between texts as "\t" restarts.
std::string split(const std::vector<std::string> &texts) {
  FoldingSpaces spaces;
  std::string out;
  for (const std::string &text : texts) {
    if (text == "\t") {
      spaces.restart();
      out += "<tab>";
      continue;
    }
    spaces.split(
        text, [&](std::string_view kept) { out += "(" + std::string(kept) + ")"; },
        [&](std::size_t folded) { out += "[" + std::to_string(folded) + "]"; });
  }
  return out;
}

TEST(FoldingSpaces, EverySpaceOfARunButTheFirstAndLeadingOnesFold) {
  struct Case {
    std::vector<std::string> texts;
    std::string pieces;
  };
  const Case cases[] = {
      {{"a b"}, "(a b)"},
      {{"a  b"}, "(a )[1](b)"},
      {{"a    b  c"}, "(a )[3](b )[1](c)"},
      {{"  a"}, "[2](a)"},           // at the start of the paragraph
      {{"a ", " b"}, "(a )[1](b)"},  // a run across two texts
      {{"a", " b"}, "(a)( b)"},
      {{"a", "\t", " b"}, "(a)<tab>[1](b)"},  // after a tab
      {{"a  "}, "(a )[1]"},
      {{"   "}, "[3]"},
  };
  for (const Case &c : cases) {
    std::string joined;
    for (const std::string &t : c.texts) joined += t + "|";
    EXPECT_EQ(split(c.texts), c.pieces) << joined;
  }
}

}  // namespace
}  // namespace en4::host::page
