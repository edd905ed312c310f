// A document's paragraphs laid out as lines of a screen of a given width: the
// pager's lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "column_layout.h"
#include "en4/host/pager.h"
#include "en4/host/paragraphs.h"

namespace en4::host::documents {

// Lays each paragraph out on the document's 75-column grid, cut to `width`
// columns where the screen is narrower: the first line starts at the
// paragraph's first-line indent and the others at its left indent, tabs go
// to their stops (column_layout.h), words wrap at the right indent (a word
// wider than the line is cut), right and centred paragraphs are moved over
// line by line, justified ones have the spaces between their words (after
// the last tab of a line) spread to the right indent on every line but the
// last and those a page break ends, and a page break starts a new line. An
// empty paragraph is an empty line. Line spacing shows as empty lines after
// each line: one for double spacing, none for single (the spacing rounded to
// whole lines). Keeps the lines when `keep` is set, else only counts them.
class LineLayout final : public DocumentEvents {
 public:
  LineLayout(int width, bool keep) : width_(width < 1 ? 1 : width), keepWanted_(keep), keep_(keep) {}

  std::size_t count() const { return count_; }
  std::vector<ScreenLine> &lines() { return lines_; }

  // With `keep`: keeps only the lines numbered `first` (lines() then starts
  // with it) up to before `last`; the paragraphs before them are only
  // counted, those after them not laid out at all.
  void keepOnly(std::size_t first, std::size_t last) {
    keepFrom_ = first;
    keepTo_ = last;
  }
  // Every line wanted is laid out.
  bool complete() const { return count_ >= keepTo_; }

  void openParagraph(const ParagraphProperties &paragraph) override;
  void openSpan(const SpanProperties &span) override { style_ = span; }
  void insertText(std::string_view utf8) override;
  void insertField(FieldKind, std::string_view shown) override { insertText(shown); }
  void insertTab() override { pieces_.push_back(Piece{Piece::Kind::Tab, style_, {}}); }
  void insertPageBreak() override { pieces_.push_back(Piece{Piece::Kind::PageBreak, style_, {}}); }
  void closeParagraph() override;

 private:
  void layOut();
  void countText(std::string_view utf8);
  void placeText(const Piece &piece);
  void placeSpace(std::uint32_t attributes);
  void placeTab(std::size_t piece);
  void flushWord();
  void newLine();
  void endLine(bool last);
  void spread(int extra);
  void put(char32_t c, std::uint32_t attributes);
  void startLine(int column);

  int width_;
  const bool keepWanted_;
  bool keep_;  // this paragraph's lines are built
  std::size_t keepFrom_ = 0, keepTo_ = SIZE_MAX;
  std::size_t count_ = 0;
  std::vector<ScreenLine> lines_;

  ParagraphProperties paragraph_;
  std::vector<TabStop> stops_;
  SpanProperties style_;
  std::vector<Piece> pieces_;

  // The paragraph being laid out.
  int left_ = 0, right_ = 0;  // the columns lines start at and end before
  int blankLines_ = 0;        // empty lines after each line, for the line spacing
  // The line being laid out.
  ScreenLine line_;
  int lineStart_ = 0;    // where this line's text starts
  int column_ = 0;       // where the next character goes
  int stretchFrom_ = 0;  // a justified line spreads the spaces from here on
  // The word being gathered: its characters when lines are kept, else only
  // its length.
  std::u32string word_;
  std::vector<std::uint32_t> wordAttributes_;
  int wordLength_ = 0;
};

}  // namespace en4::host::documents
