// A standalone HTML page that looks like the document.
//
// The page is laid out on the document's grid of character columns: a
// monospaced face, one column = 1ch, a page 75ch wide. Indents become
// margins and text-indent in ch, alignment a class per paragraph, and line
// spacing a line-height (single spacing is the browser's usual 1.2). A tab
// becomes an empty inline-block whose width moves the next text to its stop:
// left stops (types 1 and 2) start the text there, centre stops (type 3)
// centre it on the stop, and stops aligned on a character (type 4) put that
// character, or the end of a text without it, at the stop. Past the last
// stop a tab goes to the next multiple of 8 columns.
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

#include "en4/host/documents.h"
#include "paragraphs.h"

namespace en4::host {

namespace {

using documents::Paragraph;
using documents::Piece;

constexpr double kTwipsPerColumn = so::kTwipsPerColumn;
constexpr double kBasePoints = 12.0;
constexpr int kDefaultTabColumns = 8;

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

const char *AlignClass(std::int32_t align) {
  switch (align) {
    case so::kAlignRight: return "align-right";
    case so::kAlignCentre: return "align-centre";
    case so::kAlignJustify: return "align-justify";
    default: return "align-left";
  }
}

// How many base columns one character of this style takes.
double Weight(const documents::Style &style) { return style.height > 0 ? style.height / kBasePoints : 1.0; }

class HtmlSink final : public documents::ParagraphSink {
 public:
  HtmlSink(std::ostream &out, const DocumentOptions &options) : ParagraphSink(options), out_(out) {
    std::string head =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"generator\" "
        "content=\"en4\">\n"
        "<title>";
    Escape(head, documents::ValidUtf8(options.title.empty() ? std::string("Document") : options.title));
    head += "</title>\n<style>\n";
    head += kStyleSheet;
    head += "</style>\n</head>\n<body>\n<div class=\"page\">\n";
    out_ << head;
  }

 protected:
  void writeParagraph(const Paragraph &paragraph) override {
    const documents::ParaFormat &f = paragraph.format;
    std::string html = "<p class=\"";
    html += AlignClass(f.align);
    html += '"';
    std::string style;
    if (f.left != 0) style += "margin-left:" + Ch(f.left / kTwipsPerColumn) + ";";
    if (f.right != 0) style += "margin-right:" + Ch(f.right / kTwipsPerColumn) + ";";
    if (f.first != f.left) style += "text-indent:" + Ch((f.first - f.left) / kTwipsPerColumn) + ";";
    if (f.spacing != 240) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "line-height:%.3g;", 1.2 * f.spacing / 240.0);
      style += buf;
    }
    if (!style.empty()) {
      style.pop_back();
      html += " style=\"" + style + '"';
    }
    html += '>';

    std::vector<documents::TabStop> stops = f.tabs;
    std::stable_sort(
        stops.begin(), stops.end(),
        [](const documents::TabStop &a, const documents::TabStop &b) { return a.position < b.position; });

    double column = f.first / kTwipsPerColumn;  // where the next character goes, on the first line
    const auto &pieces = paragraph.pieces;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece &piece = pieces[i];
      switch (piece.kind) {
        case Piece::Kind::Text:
          writeText(html, piece);
          column += piece.columns * Weight(piece.style);
          break;
        case Piece::Kind::PageBreak:
          html += "<span class=\"page-break\"></span>";
          column = f.left / kTwipsPerColumn;
          break;
        case Piece::Kind::Tab: {
          const double start = tabTarget(stops, column, pieces, i + 1);
          html += "<span class=\"tab\" style=\"width:" + Ch(start - column) + "\"></span>";
          column = start;
          break;
        }
      }
    }
    if (pieces.empty()) html += "<br>";
    html += "</p>\n";
    out_ << html;
  }

  void writeClosing() override { out_ << "</div>\n</body>\n</html>\n"; }

 private:
  static void writeText(std::string &html, const Piece &piece) {
    std::string classes;
    for (std::int32_t attr = 0; attr < 32; ++attr) {
      if (piece.style.attrs & documents::AttrBit(attr)) classes += " a" + std::to_string(attr);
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

  // The column where the text after a tab starts. `from` is the index of the
  // first piece after the tab; the text runs to the next tab or page break.
  double tabTarget(const std::vector<documents::TabStop> &stops, double column,
                   const std::vector<Piece> &pieces, std::size_t from) const {
    const documents::TabStop *stop = nullptr;
    for (const documents::TabStop &s : stops) {
      if (s.position / kTwipsPerColumn > column + 1e-9) {
        stop = &s;
        break;
      }
    }
    if (stop == nullptr) return (std::floor(column / kDefaultTabColumns) + 1) * kDefaultTabColumns;
    const double position = stop->position / kTwipsPerColumn;

    double width = 0;
    double before = -1;  // width before the alignment character, once found
    char32_t align = 0;
    if (stop->type == 4 && (stop->character & 0xFF) != 0) {
      documents::ForEachCodePoint(codePage().utf8(static_cast<std::uint8_t>(stop->character & 0xFF)),
                                  [&](char32_t cp) {
                                    if (align == 0) align = cp;
                                  });
    }
    for (std::size_t i = from; i < pieces.size() && pieces[i].kind == Piece::Kind::Text; ++i) {
      const double weight = Weight(pieces[i].style);
      documents::ForEachCodePoint(pieces[i].text, [&](char32_t cp) {
        if (before < 0 && align != 0 && cp == align) before = width;
        width += weight;
      });
    }
    double start = position;
    if (stop->type == 3) {
      start = position - width / 2;
    } else if (stop->type == 4) {
      start = position - (before >= 0 ? before : width);
    }
    return std::max(start, column);
  }

  std::ostream &out_;
};

}  // namespace

std::unique_ptr<Sink> makeHtmlSink(std::ostream &out, const DocumentOptions &options) {
  return std::make_unique<HtmlSink>(out, options);
}

}  // namespace en4::host
