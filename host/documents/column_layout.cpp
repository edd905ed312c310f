/*
 * Works out the column at which text after a tab begins. TabTarget picks the first stop beyond the
 * current column, measures the following text with the caller's Weight function if the stop needs
 * it, and shifts the start accordingly. It relies on the stops being in the order StopsByPosition
 * gives.
 */
#include "column_layout.h"

#include <algorithm>
#include <cmath>

#include "code_page.h"
#include "en4/host/page.h"

namespace en4::host::documents {

namespace {

constexpr double kTwipsPerColumn = SO_TWIPS_PER_COLUMN;
constexpr double kBasePoints = 12.0;
constexpr int kDefaultTabColumns = page::kTabColumns;

}  // namespace

double HeightWeight(const SpanProperties &style) {
  // A height of 18 points gives 1.5 columns per character; zero or less means no height of its
  // own.
  return style.height > 0 ? style.height / kBasePoints : 1.0;
}

double UnitWeight(const SpanProperties &) { return 1.0; }

std::vector<TabStop> StopsByPosition(std::span<const TabStop> stops) {
  std::vector<TabStop> sorted(stops.begin(), stops.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TabStop &a, const TabStop &b) { return a.position < b.position; });
  return sorted;
}

double TabTarget(std::span<const TabStop> byPosition, std::span<const Piece> pieces, std::size_t from,
                 double column, Weight weight) {
  const TabStop *stop = nullptr;
  for (const TabStop &s : byPosition) {
    // The small margin keeps rounding from choosing a stop the text already stands on, which would
    // leave the tab without effect.
    if (s.position / kTwipsPerColumn > column + 1e-9) {
      stop = &s;
      break;
    }
  }
  // From column 10 this gives 16, and from exactly 8 also 16, so the tab always advances.
  if (stop == nullptr) return (std::floor(column / kDefaultTabColumns) + 1) * kDefaultTabColumns;
  const double position = stop->position / kTwipsPerColumn;
  if (stop->kind == TabStop::Kind::Left)
    return std::max(position, column);  // the text after it is not measured

  double width = 0;
  double before = -1;  // width before the alignment character, once found
  const char32_t align = stop->kind == TabStop::Kind::Aligned ? stop->character : 0;
  for (std::size_t i = from; i < pieces.size() && pieces[i].kind == Piece::Kind::Text; ++i) {
    const double w = weight(pieces[i].style);
    ForEachCodePoint(pieces[i].text, [&](char32_t cp) {
      // Only the first match counts, and 0 is a valid result when the text begins with that
      // character, hence -1 for "not found".
      if (before < 0 && align != 0 && cp == align) before = width;
      width += w;
    });
  }
  double start = position;
  if (stop->kind == TabStop::Kind::Centre) {
    start = position - width / 2;
  } else if (stop->kind == TabStop::Kind::Aligned) {
    // With the stop at 30 and '.' as the character, "12.50" at one column each starts at 28;
    // without a '.' five such characters would start at 25.
    start = position - (before >= 0 ? before : width);
  }
  return std::max(start, column);
}

}  // namespace en4::host::documents
