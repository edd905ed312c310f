// The document as librevenge sees it:
//  - one page span, laid out as en4/host/page.h says;
//  - paragraphs with their alignment, indents and line spacing, their tab
//    stops measured from the paragraph's left indent, and a page break
//    before them when they start on a new page; a page break inside a
//    paragraph ends it there and goes on in a paragraph of the same format
//    that starts on the next page at the paragraph's left indent;
//  - spans in the page's monospaced face and size;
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

using host::page::kMarginInches;

}  // namespace

RevengeEvents::RevengeEvents(librevenge::RVNGTextInterface &document, const Options &options)
    : document_(document), pitch_(options.pitch) {}

void RevengeEvents::startDocument(const host::DocumentProperties &properties) {
  librevenge::RVNGPropertyList meta;
  if (!properties.title.empty()) meta.insert("dc:title", std::string(properties.title).c_str());
  document_.setDocumentMetaData(meta);
  document_.startDocument(librevenge::RVNGPropertyList());

  librevenge::RVNGPropertyList page;
  page.insert("fo:page-width", pitch_.pageWidthInches(), RVNG_INCH);
  page.insert("fo:page-height", host::page::kHeightInches, RVNG_INCH);
  page.insert("fo:margin-left", kMarginInches, RVNG_INCH);
  page.insert("fo:margin-right", kMarginInches, RVNG_INCH);
  page.insert("fo:margin-top", kMarginInches, RVNG_INCH);
  page.insert("fo:margin-bottom", kMarginInches, RVNG_INCH);
  page.insert("librevenge:num-pages", 1);
  document_.openPageSpan(page);
}

void RevengeEvents::endDocument() {
  document_.closePageSpan();
  document_.endDocument();
}

librevenge::RVNGPropertyList RevengeEvents::paragraphList(const host::ParagraphProperties &paragraph) const {
  librevenge::RVNGPropertyList list;
  list.insert("fo:text-align", std::string(host::page::officeAlignment(paragraph.alignment)).c_str());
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
    const host::page::OfficeTabStop office = host::page::officeTabStop(stop);
    tab.insert("style:type", std::string(office.type).c_str());
    if (!office.character.empty()) tab.insert("style:char", office.character.c_str());
    // The documents draw no leaders: the space before a stop stays empty.
    tab.insert("style:leader-text", " ");
    tabs.append(tab);
  }
  if (!stops.empty()) list.insert("librevenge:tab-stops", tabs);
  return list;
}

librevenge::RVNGPropertyList RevengeEvents::spanList(const host::SpanProperties &span) const {
  librevenge::RVNGPropertyList list;
  list.insert("style:font-name", std::string(host::page::kFace).c_str());
  list.insert("style:font-pitch", "fixed");
  list.insert("fo:font-size", pitch_.points(span.height), RVNG_POINT);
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
  spaces_.restart();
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
  spaces_.split(
      text,
      [&](std::string_view kept) { document_.insertText(librevenge::RVNGString(std::string(kept).c_str())); },
      [&](std::size_t folded) {
        for (std::size_t n = 0; n < folded; ++n) document_.insertSpace();
      });
}

void RevengeEvents::insertTab() {
  document_.insertTab();
  spaces_.restart();
}

void RevengeEvents::insertField(host::FieldKind kind, std::string_view shown) {
  librevenge::RVNGPropertyList field;
  field.insert("librevenge:field-type", kind == host::FieldKind::Date ? "text:date" : "text:time");
  field.insert("librevenge:field-content", std::string(shown).c_str());
  document_.insertField(field);
  spaces_.content();
}

void RevengeEvents::insertPageBreak() {
  if (spanOpen_) document_.closeSpan();
  document_.closeParagraph();
  librevenge::RVNGPropertyList next = paragraph_;
  next.insert("fo:text-indent", 0.0, RVNG_INCH);
  next.insert("fo:break-before", "page");
  document_.openParagraph(next);
  if (spanOpen_) document_.openSpan(span_);
  spaces_.restart();
}

std::unique_ptr<host::DocumentEvents> makeRevengeEvents(librevenge::RVNGTextInterface &document,
                                                        const Options &options) {
  return std::make_unique<RevengeEvents>(document, options);
}

}  // namespace en4::revenge
