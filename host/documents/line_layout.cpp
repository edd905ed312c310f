#include "line_layout.h"

#include <algorithm>
#include <cmath>

#include "code_page.h"

namespace en4::host::documents {

namespace {

constexpr int kPageColumns = 75;
constexpr int kMostBlankLines = 9;  // the widest spacing a document can give is 9.9 lines

int Columns(std::int32_t twips) { return static_cast<int>(std::lround(twips / double{SO_TWIPS_PER_COLUMN})); }

int BlankLinesAfter(std::int32_t spacing) {
  const long lines = std::lround(spacing / double{SO_SINGLE_SPACING});
  return static_cast<int>(std::clamp(lines - 1, 0L, long{kMostBlankLines}));
}

// The columns `utf8` takes: one per code point.
int ColumnsOf(std::string_view utf8) {
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) return CountCodePoints(utf8);
  }
  return static_cast<int>(utf8.size());
}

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
  column_ = column;
  stretchFrom_ = column;
  if (!keep_) return;  // only counted: nothing to build
  line_ = ScreenLine{};
  line_.text.reserve(static_cast<std::size_t>(right_));
  line_.attributes.reserve(static_cast<std::size_t>(right_));
  line_.text.assign(static_cast<std::size_t>(column), U' ');
  line_.attributes.assign(static_cast<std::size_t>(column), 0);
}

void LineLayout::put(char32_t c, std::uint32_t attributes) {
  line_.text.push_back(c);
  line_.attributes.push_back(attributes);
}

// Ends the line being laid out (`last`: the paragraph's last, or one a page
// break ends): its trailing spaces go, and the line is moved over or spread
// as the paragraph is aligned. The empty lines of the line spacing follow.
void LineLayout::endLine(bool last) {
  const std::size_t number = count_;
  count_ += 1 + static_cast<std::size_t>(blankLines_);
  if (!keep_) return;
  while (static_cast<int>(line_.text.size()) > lineStart_ && line_.text.back() == U' ') {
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
  if (paragraph_.alignment == Alignment::Justify && !last) spread(right_ - used);
  for (std::size_t n = number; n < count_; ++n) {
    if (n < keepFrom_ || n >= keepTo_) continue;
    lines_.push_back(n == number ? std::move(line_) : ScreenLine{});
  }
}

// Widens the gaps between the words of the line (those after stretchFrom_)
// by `extra` columns in all, evenly, the first gaps taking one more where
// they do not divide evenly.
void LineLayout::spread(int extra) {
  const std::u32string &text = line_.text;
  const std::size_t from = static_cast<std::size_t>(std::max(stretchFrom_, lineStart_));
  std::vector<std::size_t> gaps;  // where each run of spaces after a word starts
  for (std::size_t i = from + 1; i < text.size(); ++i) {
    if (text[i] == U' ' && text[i - 1] != U' ') gaps.push_back(i);
  }
  if (extra <= 0 || gaps.empty()) return;
  const std::size_t each = static_cast<std::size_t>(extra) / gaps.size();
  const std::size_t more = static_cast<std::size_t>(extra) % gaps.size();
  // In place, from the end: each character moves right by the spaces added
  // before it.
  std::u32string &out = line_.text;
  std::vector<std::uint32_t> &attributes = line_.attributes;
  std::size_t to = out.size() + static_cast<std::size_t>(extra);
  std::size_t i = out.size();
  out.resize(to);
  attributes.resize(to);
  for (std::size_t gap = gaps.size(); gap-- > 0;) {
    while (i > gaps[gap]) {
      --i, --to;
      out[to] = out[i];
      attributes[to] = attributes[i];
    }
    for (std::size_t n = each + (gap < more ? 1 : 0); n > 0; --n) {
      --to;
      out[to] = U' ';
      attributes[to] = attributes[i];
    }
  }
}

void LineLayout::newLine() {
  endLine(false);
  startLine(left_);
}

// Places the word gathered: on the next line when it does not fit on one
// with text on it already; a word wider than the line takes lines of its
// own.
void LineLayout::flushWord() {
  if (!keep_) {
    if (wordLength_ == 0) return;
    if (column_ + wordLength_ > right_ && column_ > lineStart_) newLine();
    const int width = right_ - left_;
    while (column_ + wordLength_ > right_ && wordLength_ > 0) {
      wordLength_ -= right_ - column_;
      newLine();
      if (wordLength_ <= width) break;
    }
    column_ += wordLength_;
    wordLength_ = 0;
    return;
  }
  if (word_.empty()) return;
  if (column_ + static_cast<int>(word_.size()) > right_ && column_ > lineStart_) newLine();
  for (std::size_t at = 0; at < word_.size();) {
    if (column_ >= right_) newLine();
    const std::size_t n = std::min(word_.size() - at, static_cast<std::size_t>(right_ - column_));
    line_.text.append(word_, at, n);
    line_.attributes.insert(line_.attributes.end(), wordAttributes_.begin() + static_cast<std::ptrdiff_t>(at),
                            wordAttributes_.begin() + static_cast<std::ptrdiff_t>(at + n));
    column_ += static_cast<int>(n);
    at += n;
  }
  word_.clear();
  wordAttributes_.clear();
}

void LineLayout::placeSpace(std::uint32_t attributes) {
  flushWord();
  if (column_ >= right_) {
    newLine();
    return;  // a space at a line's end is not carried over
  }
  if (keep_) put(U' ', attributes);
  ++column_;
}

// Counting only: the words' lengths, a space at a time.
void LineLayout::countText(std::string_view utf8) {
  for (;;) {
    const std::size_t space = utf8.find(' ');
    wordLength_ += ColumnsOf(utf8.substr(0, space));
    if (space == std::string_view::npos) return;
    placeSpace(0);
    utf8.remove_prefix(space + 1);
  }
}

void LineLayout::placeText(const Piece &piece) {
  const std::uint32_t attributes = piece.style.attributes;
  std::string_view utf8 = piece.text;
  for (;;) {
    const std::string_view part = utf8.substr(0, utf8.find(' '));
    const bool ascii = ColumnsOf(part) == static_cast<int>(part.size());  // the bytes are the code points
    const int n = static_cast<int>(part.size());
    if (ascii && word_.empty() && part.size() < utf8.size() && column_ + n <= right_) {
      // A whole word that fits: straight onto the line.
      const std::size_t at = line_.text.size();
      line_.text.resize(at + part.size());
      for (std::size_t i = 0; i < part.size(); ++i) {
        const auto c = static_cast<unsigned char>(part[i]);
        line_.text[at + i] = c < 0x20 ? kReplacement : c;
      }
      line_.attributes.resize(line_.text.size(), attributes);
      column_ += n;
    } else {
      const auto take = [&](char32_t c) { word_.push_back(c < 0x20 ? kReplacement : c); };
      if (ascii) {
        for (const char c : part) take(static_cast<unsigned char>(c));
      } else {
        ForEachCodePoint(part, take);
      }
      wordAttributes_.resize(word_.size(), attributes);
    }
    if (part.size() == utf8.size()) return;
    placeSpace(attributes);
    utf8.remove_prefix(part.size() + 1);
  }
}

void LineLayout::placeTab(std::size_t piece) {
  flushWord();
  const auto targetFrom = [&](int column) {
    return static_cast<int>(std::lround(TabTarget(stops_, pieces_, piece + 1, column, UnitWeight)));
  };
  int target = targetFrom(column_);
  if (target >= right_) {
    newLine();
    target = std::min(targetFrom(column_), right_ - 1);
  }
  const std::uint32_t attributes = pieces_[piece].style.attributes;
  while (column_ < target) {
    if (keep_) put(U' ', attributes);
    ++column_;
  }
  stretchFrom_ = column_;
}

void LineLayout::closeParagraph() {
  if (keepWanted_ && count_ >= keepTo_) {
    pieces_.clear();
    return;
  }
  if (keepWanted_ && count_ < keepFrom_) {
    // Counted first: built only when it reaches the lines kept.
    const std::size_t before = count_;
    keep_ = false;
    layOut();
    keep_ = true;
    if (count_ <= keepFrom_) {
      pieces_.clear();
      return;
    }
    count_ = before;
  }
  layOut();
  pieces_.clear();
}

void LineLayout::layOut() {
  const ParagraphProperties &f = paragraph_;
  right_ = std::clamp(kPageColumns - Columns(f.right), 1, std::min(width_, kPageColumns * 4));
  if (right_ > width_) right_ = width_;
  left_ = std::clamp(Columns(f.left), 0, right_ - 1);
  blankLines_ = BlankLinesAfter(f.lineSpacing);
  startLine(std::clamp(Columns(f.left + f.firstLine), 0, right_ - 1));

  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const Piece &piece = pieces_[i];
    switch (piece.kind) {
      case Piece::Kind::Text:
        if (keep_) {
          placeText(piece);
        } else {
          countText(piece.text);
        }
        break;
      case Piece::Kind::Tab: placeTab(i); break;
      case Piece::Kind::PageBreak:
        flushWord();
        endLine(true);
        startLine(left_);
        break;
    }
  }
  flushWord();
  endLine(true);
}

}  // namespace en4::host::documents
