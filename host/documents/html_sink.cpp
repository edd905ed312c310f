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
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"
#include "column_layout.h"
#include "en4/host/documents.h"
#include "en4/host/paragraphs.h"

namespace en4::host {

namespace {

using documents::CountCodePoints;
using documents::HeightWeight;
using documents::Piece;
using documents::ValidUtf8;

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

void Escape(std::string &out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
}

// A length in ch with at most two decimals, e.g. "4", "-2.5".
std::string Ch(double columns) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", columns);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s + "ch";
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

class HtmlEvents final : public DocumentEvents {
 public:
  explicit HtmlEvents(std::ostream &out) : out_(out) {}

  void startDocument(const DocumentProperties &document) override {
    std::string head =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"generator\" "
        "content=\"en4\">\n"
        "<title>";
    Escape(head, ValidUtf8(document.title.empty() ? std::string_view("Document") : document.title));
    head += "</title>\n<style>\n";
    head += kStyleSheet;
    head += "</style>\n</head>\n<body>\n<div class=\"page\">\n";
    out_ << head;
  }

  void openParagraph(const ParagraphProperties &paragraph) override {
    paragraph_ = paragraph;
    stops_ = documents::StopsByPosition(paragraph.tabStops);
    paragraph_.tabStops = {};
    pieces_.clear();
  }

  void openSpan(const SpanProperties &span) override { style_ = span; }
  void insertText(std::string_view utf8) override { addText(utf8); }
  void insertField(FieldKind, std::string_view shown) override { addText(shown); }
  void insertTab() override { pieces_.push_back(Piece{Piece::Kind::Tab, style_, {}}); }
  void insertPageBreak() override { pieces_.push_back(Piece{Piece::Kind::PageBreak, style_, {}}); }
  void closeParagraph() override { writeParagraph(); }
  void endDocument() override { out_ << "</div>\n</body>\n</html>\n"; }

 private:
  void addText(std::string_view utf8) {
    if (!pieces_.empty() && pieces_.back().kind == Piece::Kind::Text && pieces_.back().style == style_) {
      pieces_.back().text += utf8;
      return;
    }
    pieces_.push_back(Piece{Piece::Kind::Text, style_, std::string(utf8)});
  }

  void writeParagraph() {
    const ParagraphProperties &f = paragraph_;
    const std::int32_t first = f.left + f.firstLine;
    std::string html = "<p class=\"";
    html += AlignClass(f.alignment);
    html += '"';
    std::string style;
    if (f.left != 0) style += "margin-left:" + Ch(f.left / kTwipsPerColumn) + ";";
    if (f.right != 0) style += "margin-right:" + Ch(f.right / kTwipsPerColumn) + ";";
    if (f.firstLine != 0) style += "text-indent:" + Ch(f.firstLine / kTwipsPerColumn) + ";";
    if (f.lineSpacing != SO_SINGLE_SPACING) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "line-height:%.3g;", 1.2 * f.lineSpacing / double{SO_SINGLE_SPACING});
      style += buf;
    }
    if (!style.empty()) {
      style.pop_back();
      html += " style=\"" + style + '"';
    }
    html += '>';

    double column = first / kTwipsPerColumn;  // where the next character goes, on the first line
    if (f.pageBreakBefore) column = pageBreak(html);
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      const Piece &piece = pieces_[i];
      switch (piece.kind) {
        case Piece::Kind::Text:
          writeText(html, piece);
          column += CountCodePoints(piece.text) * HeightWeight(piece.style);
          break;
        case Piece::Kind::PageBreak: column = pageBreak(html); break;
        case Piece::Kind::Tab: {
          const double start = documents::TabTarget(stops_, pieces_, i + 1, column, HeightWeight);
          html += "<span class=\"tab\" style=\"width:" + Ch(start - column) + "\"></span>";
          column = start;
          break;
        }
      }
    }
    if (pieces_.empty() && !f.pageBreakBefore) html += "<br>";
    html += "</p>\n";
    out_ << html;
  }

  // Writes a page break; the column where the line after it starts.
  double pageBreak(std::string &html) const {
    html += "<span class=\"page-break\"></span>";
    return paragraph_.left / kTwipsPerColumn;
  }

  static void writeText(std::string &html, const Piece &piece) {
    std::string classes;
    for (std::uint32_t attr = 0; attr < 32; ++attr) {
      if ((piece.style.attributes >> attr) & 1u) classes += " a" + std::to_string(attr);
    }
    if (piece.style.font >= 0) classes += " f" + std::to_string(piece.style.font);
    const bool sized = piece.style.height > 0;
    if (classes.empty() && !sized) {
      Escape(html, piece.text);
      return;
    }
    html += "<span";
    if (!classes.empty()) html += " class=\"" + classes.substr(1) + '"';
    if (sized) html += " style=\"font-size:" + std::to_string(piece.style.height) + "pt\"";
    html += '>';
    Escape(html, piece.text);
    html += "</span>";
  }

  std::ostream &out_;
  ParagraphProperties paragraph_;  // its tab stops in stops_
  std::vector<TabStop> stops_;     // by position
  SpanProperties style_;
  std::vector<Piece> pieces_;
};

}  // namespace

std::unique_ptr<Sink> makeHtmlSink(std::ostream &out, const DocumentOptions &options) {
  return makeParagraphSink(std::make_unique<HtmlEvents>(out), options);
}

}  // namespace en4::host
