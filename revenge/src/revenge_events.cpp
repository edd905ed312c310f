// The document as librevenge sees it:
//  - one page span: the 75-column line between margins of half an inch, its
//    width set by the pitch (75 columns at 10 characters per inch give a
//    7.5-inch line on an 8.5 by 11-inch page);
//  - paragraphs with their alignment, indents and line spacing, their tab
//    stops measured from the paragraph's left indent, and a page break
//    before them when they start on a new page; a page break inside a
//    paragraph ends it there and goes on in a paragraph of the same format
//    that starts on the next page at the paragraph's left indent;
//  - spans in one monospaced face (the documents name no faces, and their
//    positions are columns), at the document's size or, when it gives none,
//    at the size that makes one character one column;
//  - text with spaces that a generator would fold together (a run of them,
//    or one after a tab or at the start of a paragraph) as insertSpace();
//  - date and time fields as insertField() carrying the text they show.
#include "revenge_events.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace en4::revenge {

namespace {

using librevenge::RVNG_INCH;
using librevenge::RVNG_PERCENT;
using librevenge::RVNG_POINT;

constexpr const char *kFace = "Courier New";
constexpr double kPageMarginInches = 0.5;
constexpr double kPageHeightInches = 11.0;
// A monospaced face's characters are 0.6 of its size wide.
constexpr double kAdvancePerPoint = 0.6;
constexpr double kPointsPerInch = 72.0;

const char *alignment(host::Alignment a) {
  switch (a) {
    case host::Alignment::Left: return "left";
    case host::Alignment::Right: return "right";
    case host::Alignment::Centre: return "center";
    case host::Alignment::Justify: return "justify";
  }
  return "left";
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

Pitch::Pitch(double charactersPerInch) : perInch_(charactersPerInch) {
  if (!(charactersPerInch >= 5.0 && charactersPerInch <= 20.0)) {
    throw std::invalid_argument("the pitch must be 5 to 20 characters per inch, not " +
                                std::to_string(charactersPerInch));
  }
}

double Pitch::inches(std::int32_t twips) const {
  return static_cast<double>(twips) / double{SO_TWIPS_PER_COLUMN} / perInch_;
}

double Pitch::pointsPerCharacter() const { return kPointsPerInch / perInch_ / kAdvancePerPoint; }

RevengeEvents::RevengeEvents(librevenge::RVNGTextInterface &document, const Options &options)
    : document_(document), pitch_(options.pitch) {}

void RevengeEvents::startDocument(const host::DocumentProperties &properties) {
  librevenge::RVNGPropertyList meta;
  if (!properties.title.empty()) meta.insert("dc:title", std::string(properties.title).c_str());
  document_.setDocumentMetaData(meta);
  document_.startDocument(librevenge::RVNGPropertyList());

  librevenge::RVNGPropertyList page;
  page.insert("fo:page-width", pitch_.lineInches() + 2 * kPageMarginInches, RVNG_INCH);
  page.insert("fo:page-height", kPageHeightInches, RVNG_INCH);
  page.insert("fo:margin-left", kPageMarginInches, RVNG_INCH);
  page.insert("fo:margin-right", kPageMarginInches, RVNG_INCH);
  page.insert("fo:margin-top", kPageMarginInches, RVNG_INCH);
  page.insert("fo:margin-bottom", kPageMarginInches, RVNG_INCH);
  page.insert("librevenge:num-pages", 1);
  document_.openPageSpan(page);
}

void RevengeEvents::endDocument() {
  document_.closePageSpan();
  document_.endDocument();
}

librevenge::RVNGPropertyList RevengeEvents::paragraphList(const host::ParagraphProperties &paragraph) const {
  librevenge::RVNGPropertyList list;
  list.insert("fo:text-align", alignment(paragraph.alignment));
  list.insert("fo:margin-left", pitch_.inches(paragraph.left), RVNG_INCH);
  list.insert("fo:margin-right", pitch_.inches(paragraph.right), RVNG_INCH);
  list.insert("fo:text-indent", pitch_.inches(paragraph.firstLine), RVNG_INCH);
  list.insert("fo:line-height", paragraph.lineSpacing / double{SO_SINGLE_SPACING}, RVNG_PERCENT);
  if (paragraph.pageBreakBefore) list.insert("fo:break-before", "page");

  std::vector<host::TabStop> stops(paragraph.tabStops.begin(), paragraph.tabStops.end());
  std::stable_sort(stops.begin(), stops.end(),
                   [](const host::TabStop &a, const host::TabStop &b) { return a.position < b.position; });
  librevenge::RVNGPropertyListVector tabs;
  for (const host::TabStop &stop : stops) {
    librevenge::RVNGPropertyList tab;
    tab.insert("style:position", pitch_.inches(stop.position - paragraph.left), RVNG_INCH);
    switch (stop.kind) {
      case host::TabStop::Kind::Left: tab.insert("style:type", "left"); break;
      case host::TabStop::Kind::Centre: tab.insert("style:type", "center"); break;
      case host::TabStop::Kind::Aligned:
        if (stop.character == 0) {
          tab.insert("style:type", "right");
        } else {
          tab.insert("style:type", "char");
          tab.insert("style:char", utf8(stop.character).c_str());
        }
        break;
    }
    // The documents draw no leaders: the space before a stop stays empty.
    tab.insert("style:leader-text", " ");
    tabs.append(tab);
  }
  if (!stops.empty()) list.insert("librevenge:tab-stops", tabs);
  return list;
}

librevenge::RVNGPropertyList RevengeEvents::spanList(const host::SpanProperties &span) const {
  librevenge::RVNGPropertyList list;
  list.insert("style:font-name", kFace);
  list.insert("style:font-pitch", "fixed");
  list.insert("fo:font-size", span.height > 0 ? span.height : pitch_.pointsPerCharacter(), RVNG_POINT);
  if (span.bold()) list.insert("fo:font-weight", "bold");
  if (span.italic()) list.insert("fo:font-style", "italic");
  if (span.underline()) {
    list.insert("style:text-underline-type", "single");
    list.insert("style:text-underline-style", "solid");
  }
  if (span.strikeThrough()) {
    list.insert("style:text-line-through-type", "single");
    list.insert("style:text-line-through-style", "solid");
  }
  if (span.superscript()) list.insert("style:text-position", "super 58%");
  return list;
}

void RevengeEvents::openParagraph(const host::ParagraphProperties &paragraph) {
  paragraph_ = paragraphList(paragraph);
  document_.openParagraph(paragraph_);
  spaceCounts_ = true;
}

void RevengeEvents::closeParagraph() { document_.closeParagraph(); }

void RevengeEvents::openSpan(const host::SpanProperties &span) {
  span_ = spanList(span);
  document_.openSpan(span_);
  spanOpen_ = true;
}

void RevengeEvents::closeSpan() {
  document_.closeSpan();
  spanOpen_ = false;
}

void RevengeEvents::insertText(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ') {
      spaceCounts_ = false;
      continue;
    }
    if (!spaceCounts_) {
      spaceCounts_ = true;  // the first of a run stays in the text
      continue;
    }
    if (i > start)
      document_.insertText(librevenge::RVNGString(std::string(text.substr(start, i - start)).c_str()));
    document_.insertSpace();
    start = i + 1;
  }
  if (start < text.size())
    document_.insertText(librevenge::RVNGString(std::string(text.substr(start)).c_str()));
}

void RevengeEvents::insertTab() {
  document_.insertTab();
  spaceCounts_ = true;
}

void RevengeEvents::insertField(host::FieldKind kind, std::string_view shown) {
  librevenge::RVNGPropertyList field;
  field.insert("librevenge:field-type", kind == host::FieldKind::Date ? "text:date" : "text:time");
  field.insert("librevenge:field-content", std::string(shown).c_str());
  document_.insertField(field);
  spaceCounts_ = false;
}

void RevengeEvents::insertPageBreak() {
  if (spanOpen_) document_.closeSpan();
  document_.closeParagraph();
  librevenge::RVNGPropertyList next = paragraph_;
  next.insert("fo:text-indent", 0.0, RVNG_INCH);
  next.insert("fo:break-before", "page");
  document_.openParagraph(next);
  if (spanOpen_) document_.openSpan(span_);
  spaceCounts_ = true;
}

std::unique_ptr<host::DocumentEvents> makeRevengeEvents(librevenge::RVNGTextInterface &document,
                                                        const Options &options) {
  return std::make_unique<RevengeEvents>(document, options);
}

}  // namespace en4::revenge
