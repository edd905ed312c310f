// Laying a paragraph out on the document's grid of character columns, as the
// HTML page and the pager's screen lines do: where a tab moves the text after
// it. Left stops start the text at the stop, centre stops centre it on the
// stop, and stops aligned on a character put that character, or the end of a
// text without it, at the stop. Past the last stop a tab goes to the next
// multiple of 8 columns. A tab never moves the text back.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "en4/host/paragraphs.h"

namespace en4::host::documents {

// A paragraph's content as it is laid out: runs of equally styled text
// between tabs and page breaks.
struct Piece {
  enum class Kind { Text, Tab, PageBreak };
  Kind kind = Kind::Text;
  SpanProperties style;
  std::string text;  // UTF-8, for Kind::Text
};

// How many columns one character of a style takes.
using Weight = double (*)(const SpanProperties &style);
// Characters of a height of their own are that much wider than the page's.
double HeightWeight(const SpanProperties &style);
// Every character one column.
double UnitWeight(const SpanProperties &style);

// The tab stops in order of position (stops at one position keep their order).
std::vector<TabStop> StopsByPosition(std::span<const TabStop> stops);

// The column where the text after a tab starts, the tab standing at
// `column`. `from` is the index of the first piece after the tab; the text
// the stop aligns runs to the next tab or page break.
double TabTarget(std::span<const TabStop> byPosition, std::span<const Piece> pieces, std::size_t from,
                 double column, Weight weight);

}  // namespace en4::host::documents
