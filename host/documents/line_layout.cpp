#include "line_layout.h"

#include <algorithm>
#include <cmath>

#include "code_page.h"

namespace en4::host::documents {

namespace {

constexpr int kPageColumns = 75;

int Columns(std::int32_t twips) { return static_cast<int>(std::lround(twips / double{SO_TWIPS_PER_COLUMN})); }

bool IsSpace(char32_t c) { return c == U' '; }

}  // namespace

void LineLayout::openParagraph(const ParagraphProperties &paragraph) {
  paragraph_ = paragraph;
  stops_ = StopsByPosition(paragraph.tabStops);
  paragraph_.tabStops = {};
  pieces_.clear();
}

void LineLayout::insertText(std::string_view utf8) {
  if (!pieces_.empty() && pieces_.back().kind == Piece::Kind::Text && pieces_.back().style == style_) {
    pieces_.back().text += utf8;
    return;
  }
  pieces_.push_back(Piece{Piece::Kind::Text, style_, std::string(utf8)});
}

void LineLayout::startLine(int column) {
  lineStart_ = column;
  if (!keep_) return;  // only counted: nothing to build
  line_ = ScreenLine{};
  line_.text.assign(static_cast<std::size_t>(column), U' ');
  line_.attributes.assign(static_cast<std::size_t>(column), 0);
}

void LineLayout::put(char32_t c, std::uint32_t attributes) {
  if (!keep_) return;
  line_.text.push_back(c);
  line_.attributes.push_back(attributes);
}

// Ends the line being laid out: its trailing spaces go, and a right or
// centred paragraph's line moves over to the right.
void LineLayout::endLine() {
  ++count_;
  if (!keep_) return;
  while (static_cast<int>(line_.text.size()) > lineStart_ && IsSpace(line_.text.back())) {
    line_.text.pop_back();
    line_.attributes.pop_back();
  }
  const int used = static_cast<int>(line_.text.size());
  int shift = 0;
  if (paragraph_.alignment == Alignment::Right) shift = right_ - used;
  if (paragraph_.alignment == Alignment::Centre) shift = (right_ - used) / 2;
  if (shift > 0) {
    line_.text.insert(static_cast<std::size_t>(lineStart_), static_cast<std::size_t>(shift), U' ');
    line_.attributes.insert(line_.attributes.begin() + lineStart_, static_cast<std::size_t>(shift), 0u);
  }
  lines_.push_back(std::move(line_));
}

void LineLayout::closeParagraph() {
  const ParagraphProperties &f = paragraph_;
  right_ = std::clamp(kPageColumns - Columns(f.right), 1, std::min(width_, kPageColumns * 4));
  if (right_ > width_) right_ = width_;
  left_ = std::clamp(Columns(f.left), 0, right_ - 1);
  const int first = std::clamp(Columns(f.left + f.firstLine), 0, right_ - 1);
  startLine(first);
  int column = first;

  // Text goes a word at a time: a word that does not fit on a line with text
  // already on it starts the next line.
  std::u32string word;
  std::vector<std::uint32_t> wordAttributes;
  int wordLength = 0;  // counted only: the word's length alone
  const auto flushWord = [&] {
    if (!keep_) {
      if (wordLength == 0) return;
      if (column + wordLength > right_ && column > lineStart_) {
        endLine();
        startLine(left_);
        column = left_;
      }
      // A word wider than the line takes lines of its own.
      const int width = right_ - left_;
      while (column + wordLength > right_ && wordLength > 0) {
        wordLength -= right_ - column;
        endLine();
        startLine(left_);
        column = left_;
        if (wordLength <= width) break;
      }
      column += wordLength;
      wordLength = 0;
      return;
    }
    if (word.empty()) return;
    if (column + static_cast<int>(word.size()) > right_ && column > lineStart_) {
      endLine();
      startLine(left_);
      column = left_;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (column >= right_) {
        endLine();
        startLine(left_);
        column = left_;
      }
      put(word[i], wordAttributes[i]);
      ++column;
    }
    word.clear();
    wordAttributes.clear();
  };

  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const Piece &piece = pieces_[i];
    switch (piece.kind) {
      case Piece::Kind::Text:
        ForEachCodePoint(piece.text, [&](char32_t c) {
          if (!IsSpace(c)) {
            if (!keep_) {
              ++wordLength;
              return;
            }
            word.push_back(c < 0x20 ? U'\uFFFD' : c);
            wordAttributes.push_back(piece.style.attributes);
            return;
          }
          flushWord();
          if (column >= right_) {
            endLine();
            startLine(left_);
            column = left_;
            return;  // a space at a line's end is not carried over
          }
          put(c, piece.style.attributes);
          ++column;
        });
        break;
      case Piece::Kind::Tab: {
        flushWord();
        int target = static_cast<int>(std::lround(TabTarget(stops_, pieces_, i + 1, column, UnitWeight)));
        if (target >= right_) {
          endLine();
          startLine(left_);
          column = left_;
          target =
              std::min(static_cast<int>(std::lround(TabTarget(stops_, pieces_, i + 1, column, UnitWeight))),
                       right_ - 1);
        }
        while (column < target) {
          put(U' ', piece.style.attributes);
          ++column;
        }
        break;
      }
      case Piece::Kind::PageBreak:
        flushWord();
        endLine();
        startLine(left_);
        column = left_;
        break;
    }
  }
  flushWord();
  endLine();
  pieces_.clear();
}

}  // namespace en4::host::documents
