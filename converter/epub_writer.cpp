/*
 * Builds an EPUB 3 book from paragraph events while they arrive. Text and markup gather in xml_,
 * and flush moves them to the zip entry that is open, so xml_ must be flushed before another entry
 * starts. Chapters are cut by size at paragraph starts. The navigation files and the package
 * document need the final chapter count and the digest of all the text, so endDocument writes them
 * after the last chapter.
 */
#include "epub_writer.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "book_identity.h"
#include "en4/host/page.h"
#include "en4/host/paragraphs.h"
#include "en4_version.h"
#include "xml_writer.h"
#include "zip_package.h"

namespace en4::converter {

namespace {

using host::page::Pitch;

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The path here must match the entry writePackage starts, since a reading system finds the book
// through it.
constexpr std::string_view kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
    "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
    "</rootfiles></container>\n";

// Single spacing, as browsers space lines.
constexpr double kLineHeight = 1.2;

// Classes of the attributes' spans: b bold, i italic, u underline, s struck
// through, sup superscript.
constexpr std::string_view kStyleSheetRules =
    ".b { font-weight: bold; }\n"
    ".i { font-style: italic; }\n"
    ".u { text-decoration: underline; }\n"
    ".s { text-decoration: line-through; }\n"
    ".u.s { text-decoration: underline line-through; }\n"
    ".sup { vertical-align: super; font-size: 58%; }\n";

// Relative to OEBPS; chapters lie one directory deeper and reach it with "../".
constexpr std::string_view kStyleSheet = "styles/stylesheet.css";

// Paragraphs written before a chapter's buffer goes to the zip.
constexpr std::size_t kFlushBytes = 64 * 1024;

std::string inches(double value) { return decimal(value, "in"); }

// Relative to OEBPS, like the links that use it. Chapter 7 is sections/section0007.xhtml; the four
// digits are a minimum, so chapter 12345 keeps all five.
std::string chapterName(std::uint32_t number) { return fmt::format("sections/section{:04}.xhtml", number); }

class EpubEvents final : public host::DocumentEvents {
 public:
  EpubEvents(std::ostream &out, Stamp packaged) : zip_(out, packaged), packaged_(packaged.when) {}

  void startDocument(const host::DocumentProperties &document) override {
    // The fallback title is only shown. The digest takes the title as given, so an untitled
    // document and one titled "Document" get different identifiers.
    title_ = document.title.empty() ? std::string("Document") : host::validUtf8(document.title);
    digest_.add(document.title);
    // The EPUB container format requires this entry to be first and uncompressed, so it precedes
    // the stylesheet.
    zip_.addStored("mimetype", kEpubMediaType);
    zip_.startEntry(fmt::format("OEBPS/{}", kStyleSheet));
    // pre-wrap keeps the runs of spaces and the tab characters that insertText and insertTab write
    // as they are; HTML would otherwise collapse them.
    zip_.write(
        fmt::format("body {{ font-family: \"{}\", monospace; font-size: {}; }}\n"
                    "p {{ margin: 0; line-height: {}; white-space: pre-wrap; overflow-wrap: break-word; }}\n",
                    host::page::kFace, decimal(pitch_.pointsPerCharacter(), "pt"), decimal(kLineHeight, "")));
    zip_.write(kStyleSheetRules);
  }

  void openParagraph(const host::ParagraphProperties &paragraph) override {
    // The size is what the entry already holds plus what still waits in xml_. It is tested only
    // here, so a paragraph is never split between chapters, and a long one can carry its chapter
    // past the limit.
    if (chapters_ == 0 || zip_.entrySize() + xml_.size() >= kChapterBytes) startChapter();
    paragraph_ = paragraph;
    paragraph_.tabStops = {};
    startParagraph(paragraph_);
  }

  void closeParagraph() override {
    // A paragraph without content would collapse to no height; the break gives it one line.
    if (empty_) xml_ += "<br/>";
    xml_ += "</p>\n";
    if (xml_.size() >= kFlushBytes) flush();
  }

  void openSpan(const host::SpanProperties &span) override {
    span_ = span;
    startSpan();
  }

  void closeSpan() override {
    // A span without attributes or a size of its own wrote no start tag, so it must not get an end
    // tag either.
    if (spanElement_) xml_ += "</span>";
    spanElement_ = false;
  }

  void insertText(std::string_view utf8) override {
    // The digest takes the text before escaping, so the identifier does not depend on how the
    // markup is written.
    digest_.add(utf8);
    appendEscapedXml(xml_, utf8, false);
    empty_ = false;
  }

  void insertTab() override {
    xml_ += '\t';
    empty_ = false;
  }

  // The shown text enters the digest too, so a field that shows the current time changes the
  // book's identifier from run to run.
  void insertField(host::FieldKind, std::string_view shown) override { insertText(shown); }

  void insertPageBreak() override {
    // Read before closeSpan clears it. The paragraph is closed and continued in a new one that
    // starts a page, without a second first-line indent, and the span is opened again from span_.
    // The chapter stays the same.
    const bool inSpan = spanElement_;
    closeSpan();
    closeParagraph();
    // A copy, so that paragraph_ keeps the properties the paragraph was opened with, for a further
    // break in it.
    host::ParagraphProperties next = paragraph_;
    next.firstLine = 0;
    next.pageBreakBefore = true;
    startParagraph(next);
    if (inSpan) startSpan();
  }

  void endDocument() override {
    if (chapters_ == 0) startChapter();  // a book has at least one page
    endChapter();
    // The digest is complete only now. The NCX and the package must carry the same identifier, so
    // it is made once and passed to both.
    const std::string identifier = "urn:uuid:" + digest_.uuid();
    writeNavigation();
    writeNcx(identifier);
    writePackage(identifier);
    zip_.startEntry("META-INF/container.xml");
    zip_.write(kContainer);
    zip_.finish();
  }

 private:
  void flush() {
    zip_.write(xml_);
    xml_.clear();
  }

  std::string escaped(std::string_view text) const { return escapeXml(text, true); }

  void startChapter() {
    // The previous chapter's end must reach its own entry before startEntry opens the next one.
    if (chapters_ > 0) endChapter();
    ++chapters_;
    zip_.startEntry("OEBPS/" + chapterName(chapters_));
    xml_ = kXmlDeclaration;
    xml_ += fmt::format(
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
        "xmlns:epub=\"http://www.idpf.org/2007/ops\" "
        "xml:lang=\"en\" lang=\"en\"><head><meta charset=\"utf-8\"/><title>{}</title>"
        "<link href=\"../{}\" rel=\"stylesheet\" type=\"text/css\"/></head><body>\n",
        escaped(title_), kStyleSheet);
  }

  void endChapter() {
    xml_ += "</body></html>\n";
    flush();
  }

  // The style text is kept from one paragraph to the next and built again only when the format
  // changes, as neighbouring paragraphs are often alike.
  void startParagraph(const host::ParagraphProperties &p) {
    if (!sameFormat(p)) {
      format_ = p;
      // What differs from the stylesheet's paragraph: no indents, single
      // spacing, aligned left.
      style_.clear();
      const auto length = [&](std::string_view property, std::int32_t twips) {
        if (twips != 0) style_ += fmt::format("{}:{};", property, inches(pitch_.inches(twips)));
      };
      length("margin-left", p.left);
      length("margin-right", p.right);
      length("text-indent", p.firstLine);
      // Spacing of one and a half times SO_SINGLE_SPACING gives 1.2 * 1.5, a line-height of 1.8.
      if (p.lineSpacing != SO_SINGLE_SPACING)
        style_ += "line-height:" + decimal(kLineHeight * p.lineSpacing / double{SO_SINGLE_SPACING}, "") + ';';
      if (p.alignment != host::Alignment::Left)
        style_ += fmt::format("text-align:{};", host::page::officeAlignment(p.alignment));
      // The older property is for readers that do not know break-before.
      if (p.pageBreakBefore) style_ += "page-break-before:always;break-before:page;";
      // Each declaration above ends in a semicolon; the last one is dropped.
      if (!style_.empty()) style_.pop_back();
      haveFormat_ = true;
    }
    if (style_.empty()) {
      xml_ += "<p>";
    } else {
      xml_ += "<p style=\"";
      xml_ += style_;
      xml_ += "\">";
    }
    empty_ = true;
  }

  // Must compare every property that startParagraph puts into style_; one left out here would let
  // a paragraph take over the previous one's style. Tab stops are absent because they do not reach
  // the style.
  bool sameFormat(const host::ParagraphProperties &p) const {
    return haveFormat_ && p.alignment == format_.alignment && p.left == format_.left &&
           p.right == format_.right && p.firstLine == format_.firstLine &&
           p.lineSpacing == format_.lineSpacing && p.pageBreakBefore == format_.pageBreakBefore;
  }

  void startSpan() {
    std::string classes;
    if (span_.bold()) classes += " b";
    if (span_.italic()) classes += " i";
    if (span_.underline()) classes += " u";
    if (span_.strikeThrough()) classes += " s";
    if (span_.superscript()) classes += " sup";
    // A size is written only where pitch_ sets the height apart; other text keeps the stylesheet's
    // size.
    const bool sized = pitch_.sizedApart(span_.height);
    spanElement_ = !classes.empty() || sized;
    if (!spanElement_) return;
    xml_ += "<span";
    // Each class is added with a space before it, and the first space is cut: bold and underlined
    // text gives " b u" and so class="b u".
    if (!classes.empty()) xml_ += fmt::format(" class=\"{}\"", std::string_view(classes).substr(1));
    if (sized) xml_ += " style=\"font-size:" + decimal(pitch_.points(span_.height), "pt") + '"';
    xml_ += '>';
  }

  // The EPUB 3 table of contents. Its links come from chapterName, as the entries' names do, so
  // the two agree.
  void writeNavigation() {
    zip_.startEntry("OEBPS/toc.xhtml");
    zip_.write(fmt::format(
        "{}<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
        "xmlns:epub=\"http://www.idpf.org/2007/ops\" "
        "xml:lang=\"en\" lang=\"en\"><head><meta charset=\"utf-8\"/><title>{}</title></head><body>"
        "<nav epub:type=\"toc\" id=\"toc\"><h1>{}</h1><ol>\n",
        kXmlDeclaration, escaped(title_), escaped(title_)));
    // Chapters count from 1, because startChapter raises the number before using it; chapters_ is
    // thus also the last chapter's number.
    for (std::uint32_t n = 1; n <= chapters_; ++n)
      zip_.write(fmt::format("<li><a href=\"{}\">Section {}</a></li>\n", chapterName(n), n));
    zip_.write("</ol></nav></body></html>\n");
  }

  // The same contents in the older NCX form, for EPUB 2 readers; its dtb:uid has to equal the
  // package's identifier.
  void writeNcx(const std::string &identifier) {
    zip_.startEntry("OEBPS/toc.ncx");
    zip_.write(fmt::format(
        "{}<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\"><head>"
        "<meta name=\"dtb:uid\" content=\"{}\"/><meta name=\"dtb:depth\" content=\"1\"/>"
        "<meta name=\"dtb:totalPageCount\" content=\"0\"/><meta name=\"dtb:maxPageNumber\" content=\"0\"/>"
        "</head><docTitle><text>{}</text></docTitle><navMap>\n",
        kXmlDeclaration, identifier, escaped(title_)));
    for (std::uint32_t n = 1; n <= chapters_; ++n) {
      zip_.write(
          fmt::format("<navPoint id=\"section{0}\" playOrder=\"{0}\"><navLabel><text>Section {0}</text>"
                      "</navLabel><content src=\"{1}\"/></navPoint>\n",
                      n, chapterName(n)));
    }
    zip_.write("</navMap></ncx>\n");
  }

  // Lists the book's files and their reading order. The ids tie the parts together:
  // unique-identifier names the dc:identifier element, the spine's toc names the NCX item, and
  // each itemref names a chapter's manifest item. A new file in the book needs an item here.
  void writePackage(const std::string &identifier) {
    zip_.startEntry("OEBPS/content.opf");
    zip_.write(fmt::format(
        "{}<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"book-id\" "
        "xml:lang=\"en\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:identifier id=\"book-id\">{}</dc:identifier><dc:title>{}</dc:title><dc:language>en</dc:language>"
        "<meta property=\"dcterms:modified\">{}</meta><meta name=\"generator\" content=\"en4/{}\"/>"
        "</metadata><manifest>\n"
        "<item id=\"stylesheet\" href=\"{}\" media-type=\"text/css\"/>\n"
        "<item id=\"toc\" href=\"toc.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n",
        kXmlDeclaration, identifier, escaped(title_), utcTime(packaged_), kVersion, kStyleSheet));
    for (std::uint32_t n = 1; n <= chapters_; ++n) {
      zip_.write(fmt::format("<item id=\"section{}\" href=\"{}\" media-type=\"application/xhtml+xml\"/>\n", n,
                             chapterName(n)));
    }
    zip_.write("</manifest><spine toc=\"ncx\">\n");
    for (std::uint32_t n = 1; n <= chapters_; ++n)
      zip_.write(fmt::format("<itemref idref=\"section{}\"/>\n", n));
    zip_.write("</spine></package>\n");
  }

  ZipPackage zip_;
  std::time_t packaged_;
  Pitch pitch_;
  std::string title_;
  BookDigest digest_;
  std::uint32_t chapters_ = 0;
  std::string xml_;                      // the chapter's XHTML, not yet in the zip
  host::ParagraphProperties paragraph_;  // the open paragraph (its tab stops are not shown)
  host::ParagraphProperties format_;     // the one style_ shows
  bool haveFormat_ = false;
  std::string style_;
  bool empty_ = true;  // the open paragraph shows nothing yet
  // Kept after the span closes, so that insertPageBreak can open it again.
  host::SpanProperties span_;
  // Whether a span start tag in xml_ still waits for its end tag.
  bool spanElement_ = false;
};

}  // namespace

// `out` must outlive the sink, which writes to it up to the end of the document.
std::unique_ptr<host::Sink> makeEpubSink(std::ostream &out, const host::DocumentOptions &options,
                                         Stamp packaged) {
  return host::makeParagraphSink(std::make_unique<EpubEvents>(out, packaged), options);
}

}  // namespace en4::converter
