// The document laid on a printed page, as the office outputs (ODT, EPUB and
// librevenge's generators) show it: the 75-column line between margins of
// half an inch, its width set by the pitch (75 columns at 10 characters per
// inch give a 7.5-inch line on an 8.5 by 11-inch page), in one monospaced
// face (the documents name no faces, and their positions are columns) at the
// document's size or, when it gives none, at the size that makes one
// character one column.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "en4/host/paragraphs.h"
#include "en4/host/sink.h"

namespace en4::host::page {

inline constexpr std::string_view kFace = "Courier New";
inline constexpr double kMarginInches = 0.5;
inline constexpr double kHeightInches = 11.0;
inline constexpr double kDefaultPitch = 10.0;  // characters per inch
// A monospaced face's characters are 0.6 of its size wide.
inline constexpr double kAdvancePerPoint = 0.6;
inline constexpr double kPointsPerInch = 72.0;
// Past a paragraph's last tab stop, a tab goes to the next multiple of this
// many columns.
inline constexpr std::int32_t kTabColumns = 8;

// The document's lengths, from twips of its 75-column line to inches at a
// pitch.
class Pitch {
 public:
  // Throws std::invalid_argument outside 5 to 20 characters per inch.
  explicit Pitch(double charactersPerInch = kDefaultPitch) : perInch_(charactersPerInch) {
    if (!(charactersPerInch >= 5.0 && charactersPerInch <= 20.0)) {
      throw std::invalid_argument("the pitch must be 5 to 20 characters per inch, not " +
                                  std::to_string(charactersPerInch));
    }
  }

  double inches(std::int32_t twips) const {
    return static_cast<double>(twips) / double{SO_TWIPS_PER_COLUMN} / perInch_;
  }
  // The width of the line between the margins, and of the page.
  double lineInches() const { return inches(SO_LINE_TWIPS); }
  double pageWidthInches() const { return lineInches() + 2 * kMarginInches; }
  // The monospaced face's size at which one column is one character.
  double pointsPerCharacter() const { return kPointsPerInch / perInch_ / kAdvancePerPoint; }
  // The size a span is shown at: its own height, else one character a column.
  double points(std::int32_t height) const { return height > 0 ? height : pointsPerCharacter(); }
  // Whether a span of `height` is shown at a size other than the page's.
  bool sizedApart(std::int32_t height) const { return points(height) != pointsPerCharacter(); }

 private:
  double perInch_;
};

// An alignment as ODF's fo:text-align and CSS's text-align name it.
constexpr std::string_view officeAlignment(Alignment a) {
  switch (a) {
    case Alignment::Left: break;
    case Alignment::Right: return "right";
    case Alignment::Centre: return "center";
    case Alignment::Justify: return "justify";
  }
  return "left";
}

// A tab stop as ODF (and librevenge) types it: "left", "center", "right"
// (the end of the text at the stop) or "char" with the character, in UTF-8,
// that stands at the stop.
struct OfficeTabStop {
  std::string_view type;
  std::string character;
};

inline OfficeTabStop officeTabStop(const TabStop &stop) {
  switch (stop.kind) {
    case TabStop::Kind::Left: return {"left", {}};
    case TabStop::Kind::Centre: return {"center", {}};
    case TabStop::Kind::Aligned: break;
  }
  const char32_t c = stop.character;
  if (c == 0) return {"right", {}};
  std::string utf8;
  if (c < 0x80) {
    utf8 += static_cast<char>(c);
  } else if (c < 0x800) {
    utf8 += static_cast<char>(0xC0 | (c >> 6));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (c >> 12));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    utf8 += static_cast<char>(0xF0 | (c >> 18));
    utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  }
  return {"char", utf8};
}

// Which spaces of a paragraph's text an office document would fold into the
// one before them: every space of a run but the first, and a space at the
// start of the paragraph or after a tab. Such spaces have to be written as
// explicit spaces (ODF's text:s, librevenge's insertSpace()).
class FoldingSpaces {
 public:
  // At the start of a paragraph, and after a tab: a space folds.
  void restart() { folds_ = true; }
  // After something that is no space (a field's text, say).
  void content() { folds_ = false; }
  // Goes through `text`: calls kept(run) for each run of it that stays as
  // it is and folded(count) for each run of spaces that fold, in order.
  template <typename Kept, typename Folded>
  void split(std::string_view text, Kept &&kept, Folded &&folded) {
    if (text.empty()) return;
    // Where the next run of folding spaces starts, looking from `at`: at
    // the second space of two.
    const auto nextRun = [&](std::size_t at) {
      const std::size_t pair = text.find("  ", at);
      return pair == std::string_view::npos ? text.size() : pair + 1;
    };
    std::size_t from = 0;  // not yet handed on
    for (std::size_t at = folds_ && text[0] == ' ' ? 0 : nextRun(0); at < text.size(); at = nextRun(from)) {
      std::size_t end = at;
      while (end < text.size() && text[end] == ' ') ++end;
      if (at > from) kept(text.substr(from, at - from));
      folded(end - at);
      from = end;
    }
    if (from < text.size()) kept(text.substr(from));
    folds_ = text.back() == ' ';
  }

 private:
  bool folds_ = true;
};

}  // namespace en4::host::page
