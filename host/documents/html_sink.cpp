// A standalone HTML page that looks like the document.
//
// The page is laid out on the document's grid of character columns: a
// monospaced face, one column = 1ch, a page 75ch wide. Indents become
// margins and text-indent in ch, alignment a class per paragraph, and line
// spacing a line-height (single spacing is the browser's usual 1.2). A tab
// becomes an empty inline-block whose width moves the next text to its stop
// (column_layout.h says where).
//
// Character attributes are classes on flat spans, one span per run of
// equally styled text, so tags stay balanced however the document ends:
//   a2 bold, a3 underline, a4 italic, a10 bold italic, a11 superscript,
//   a12 struck through.
// Every font id becomes a class f<id> (the document names no faces, so the
// page keeps its monospaced one and a user stylesheet may map the classes);
// a character height becomes a font-size in points.
//
// The page is gathered in blocks of 256 KiB and written to the stream when
// a block fills and at the end of the document.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"
#include "column_layout.h"
#include "en4/host/documents.h"
#include "en4/host/paragraphs.h"
#include "text_out.h"

namespace en4::host {

namespace {

using documents::AppendInteger;
using documents::ByteSet;
using documents::CountCodePoints;
using documents::HeightWeight;
using documents::Piece;
using documents::ValidUtf8;
using namespace std::string_view_literals;

constexpr double kTwipsPerColumn = SO_TWIPS_PER_COLUMN;

constexpr const char *kStyleSheet =
    "body { margin: 2em; background: #fff; color: #000; }\n"
    ".page { width: 75ch; font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", \"Courier New\", "
    "monospace;\n"
    "  font-size: 12pt; line-height: 1.2; }\n"
    ".page p { margin: 0; white-space: pre-wrap; overflow-wrap: break-word; }\n"
    ".align-left { text-align: left; }\n"
    ".align-right { text-align: right; }\n"
    ".align-centre { text-align: center; }\n"
    ".align-justify { text-align: justify; }\n"
    ".tab { display: inline-block; }\n"
    ".page-break { display: block; break-before: page; border-top: 1px dashed #999; }\n"
    ".a2 { font-weight: bold; }\n"
    ".a3 { text-decoration: underline; }\n"
    ".a4 { font-style: italic; }\n"
    ".a10 { font-weight: bold; font-style: italic; }\n"
    ".a11 { vertical-align: super; font-size: smaller; }\n"
    ".a12 { text-decoration: line-through; }\n"
    ".a3.a12 { text-decoration: underline line-through; }\n";

// What a byte of text becomes in the page; empty for the bytes that stay.
constexpr std::string_view Entity(unsigned char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return {};
  }
}

constexpr ByteSet kNeedsEntity = ByteSet::Of({'&', '<', '>', '"', '\''});
static_assert([] {
  for (int b = 0; b < 256; ++b) {
    if (kNeedsEntity.contains(static_cast<unsigned char>(b)) == Entity(static_cast<unsigned char>(b)).empty())
      return false;
  }
  return true;
}());

void Escape(std::string &out, std::string_view text) {
  for (;;) {
    const std::size_t plain = kNeedsEntity.spanWithout(text);
    out.append(text.data(), plain);
    if (plain == text.size()) return;
    out += Entity(static_cast<unsigned char>(text[plain]));
    text.remove_prefix(plain + 1);
  }
}

// A length in ch with at most two decimals, e.g. "4ch", "-2.5ch".
void AppendCh(std::string &out, double columns) {
  if (columns == std::trunc(columns) && std::abs(columns) < 1e15) {
    AppendInteger(out, static_cast<std::int64_t>(columns));  // whole columns, and -0 as 0
  } else {
    char buf[384];  // room for any double with two decimals
    const char *end = std::to_chars(buf, buf + sizeof buf, columns, std::chars_format::fixed, 2).ptr;
    std::string_view digits(buf, static_cast<std::size_t>(end - buf));
    while (digits.back() == '0') digits.remove_suffix(1);
    if (digits.back() == '.') digits.remove_suffix(1);
    if (digits == "-0") digits = "0";
    out += digits;
  }
  out += "ch"sv;
}

// Single spacing is the page's line-height of 1.2; three significant digits.
void AppendLineHeight(std::string &out, std::int32_t spacing) {
  char buf[384];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, 1.2 * spacing / double{SO_SINGLE_SPACING},
                                std::chars_format::general, 3)
                      .ptr);
}

const char *AlignClass(Alignment align) {
  switch (align) {
    case Alignment::Right: return "align-right";
    case Alignment::Centre: return "align-centre";
    case Alignment::Justify: return "align-justify";
    case Alignment::Left: break;
  }
  return "align-left";
}

// The properties a paragraph's opening tag shows.
bool SameTag(const ParagraphProperties &a, const ParagraphProperties &b) {
  return a.alignment == b.alignment && a.left == b.left && a.right == b.right && a.firstLine == b.firstLine &&
         a.lineSpacing == b.lineSpacing;
}

// A paragraph's pieces are kept, with their strings' room, from one
// paragraph to the next; the page goes out in blocks.
class HtmlEvents final : public DocumentEvents {
 public:
  explicit HtmlEvents(std::ostream &out) : out_(out), html_(out_.text) {}

  void startDocument(const DocumentProperties &document) override {
    html_ +=
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"generator\" "
        "content=\"en4\">\n"
        "<title>";
    Escape(html_, ValidUtf8(document.title.empty() ? std::string_view("Document") : document.title));
    html_ += "</title>\n<style>\n"sv;
    html_ += kStyleSheet;
    html_ += "</style>\n</head>\n<body>\n<div class=\"page\">\n"sv;
    out_.complete();
  }

  void openParagraph(const ParagraphProperties &paragraph) override {
    paragraph_ = paragraph;
    if (!std::ranges::equal(paragraph.tabStops, givenStops_)) {
      givenStops_.assign(paragraph.tabStops.begin(), paragraph.tabStops.end());
      stops_ = documents::StopsByPosition(paragraph.tabStops);
    }
    paragraph_.tabStops = {};
    used_ = 0;
    lastTab_ = 0;
  }

  void openSpan(const SpanProperties &span) override { style_ = span; }
  void insertText(std::string_view utf8) override { addText(utf8); }
  void insertField(FieldKind, std::string_view shown) override { addText(shown); }
  void insertTab() override {
    addPiece(Piece::Kind::Tab);
    lastTab_ = used_;
  }
  void insertPageBreak() override { addPiece(Piece::Kind::PageBreak); }
  void closeParagraph() override {
    writeParagraph();
    out_.complete();
  }
  void endDocument() override {
    html_ += "</div>\n</body>\n</html>\n"sv;
    out_.flush();
  }

 private:
  Piece &addPiece(Piece::Kind kind) {
    if (used_ == pieces_.size()) pieces_.emplace_back();
    Piece &piece = pieces_[used_++];
    piece.kind = kind;
    piece.style = style_;
    piece.text.clear();
    return piece;
  }

  void addText(std::string_view utf8) {
    if (used_ == 0 || pieces_[used_ - 1].kind != Piece::Kind::Text || !(pieces_[used_ - 1].style == style_)) {
      addPiece(Piece::Kind::Text);
    }
    pieces_[used_ - 1].text += utf8;
  }

  void writeParagraph() {
    const ParagraphProperties &f = paragraph_;
    const std::int32_t first = f.left + f.firstLine;
    if (!SameTag(f, tagFor_) || tag_.empty()) makeTag();
    html_ += tag_;

    // Where the next character goes, on the first line; followed only as
    // far as the last tab, the one place that needs it.
    double column = first / kTwipsPerColumn;
    if (f.pageBreakBefore) column = pageBreak();
    const std::span<const Piece> pieces(pieces_.data(), used_);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece &piece = pieces[i];
      switch (piece.kind) {
        case Piece::Kind::Text:
          writeText(piece);
          if (i < lastTab_) column += CountCodePoints(piece.text) * HeightWeight(piece.style);
          break;
        case Piece::Kind::PageBreak: column = pageBreak(); break;
        case Piece::Kind::Tab: {
          const double start = documents::TabTarget(stops_, pieces, i + 1, column, HeightWeight);
          html_ += "<span class=\"tab\" style=\"width:"sv;
          AppendCh(html_, start - column);
          html_ += "\"></span>"sv;
          column = start;
          break;
        }
      }
    }
    if (pieces.empty() && !f.pageBreakBefore) html_ += "<br>"sv;
    html_ += "</p>\n"sv;
  }

  // The paragraph's opening tag: a class for the alignment, a style for the
  // indents and the line spacing. Paragraphs of one format share it.
  void makeTag() {
    const ParagraphProperties &f = paragraph_;
    tagFor_ = f;
    tagFor_.tabStops = {};
    tag_ = "<p class=\"";
    tag_ += AlignClass(f.alignment);
    tag_ += '"';
    std::string style;
    auto length = [&](const char *name, std::int32_t twips) {
      if (twips == 0) return;
      style += name;
      AppendCh(style, twips / kTwipsPerColumn);
      style += ';';
    };
    length("margin-left:", f.left);
    length("margin-right:", f.right);
    length("text-indent:", f.firstLine);
    if (f.lineSpacing != SO_SINGLE_SPACING) {
      style += "line-height:"sv;
      AppendLineHeight(style, f.lineSpacing);
      style += ';';
    }
    if (!style.empty()) {
      style.pop_back();
      tag_ += " style=\""sv;
      tag_ += style;
      tag_ += '"';
    }
    tag_ += '>';
  }

  // Writes a page break; the column where the line after it starts.
  double pageBreak() {
    html_ += "<span class=\"page-break\"></span>"sv;
    return paragraph_.left / kTwipsPerColumn;
  }

  void writeText(const Piece &piece) {
    const SpanProperties &style = piece.style;
    if (style.attributes == 0 && style.font < 0 && style.height <= 0) {
      Escape(html_, piece.text);
      return;
    }
    html_ += spanTag(style);
    Escape(html_, piece.text);
    html_ += "</span>"sv;
  }

  // The opening tag of a span of `style`.
  const std::string &spanTag(const SpanProperties &style) {
    return spanTags_.of(style, [&](std::string &tag) {
      tag = "<span"sv;
      if (style.attributes != 0 || style.font >= 0) {
        tag += " class=\""sv;
        bool first = true;
        auto name = [&](char kind, std::int64_t number) {
          if (!first) tag += ' ';
          tag += kind;
          AppendInteger(tag, number);
          first = false;
        };
        for (std::uint32_t bits = style.attributes; bits != 0; bits &= bits - 1)
          name('a', std::countr_zero(bits));
        if (style.font >= 0) name('f', style.font);
        tag += '"';
      }
      if (style.height > 0) {
        tag += " style=\"font-size:"sv;
        AppendInteger(tag, style.height);
        tag += "pt\""sv;
      }
      tag += '>';
    });
  }

  documents::GatheredOutput out_;
  std::string &html_;  // what out_ gathers

  ParagraphProperties paragraph_;    // its tab stops in stops_
  std::vector<TabStop> givenStops_;  // the paragraph's tab stops as given
  std::vector<TabStop> stops_;       // the same by position
  ParagraphProperties tagFor_;       // the format tag_ shows
  std::string tag_;                  // the opening tag of paragraphs in that format
  SpanProperties style_;
  documents::StyleTexts spanTags_;  // opening tags
  std::vector<Piece> pieces_;       // the paragraph's in [0, used_), the rest kept for their room
  std::size_t used_ = 0;
  std::size_t lastTab_ = 0;  // one past the paragraph's last tab; 0 when it has none
};

}  // namespace

std::unique_ptr<Sink> makeHtmlSink(std::ostream &out, const DocumentOptions &options) {
  return makeParagraphSink(std::make_unique<HtmlEvents>(out), options);
}

}  // namespace en4::host
