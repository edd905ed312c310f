/*
 * Turns document events into OpenDocument markup and puts the finished package into a zip. Each
 * paragraph or span event builds a byte key of its format, has a StyleTable give that key a
 * number, and appends a tag naming the style to xml_. Declarations of new styles gather in one
 * scratch file, while the body is deflated into a small package in another. endDocument joins
 * them: declarations first, then the deflated body, then the fixed styles and the metadata. The
 * events must come as startDocument, the paragraphs, endDocument, because the body's entry is
 * opened by the first and closed by the last.
 */
#include "odt_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "en4/host/page.h"
#include "en4/host/paragraphs.h"
#include "en4_version.h"
#include "scratch_file.h"
#include "xml_writer.h"
#include "zip_package.h"

namespace en4::converter {

namespace {

using host::page::Pitch;

// Starts with a space because it is written straight after the root element's name in content.xml,
// styles.xml and meta.xml.
constexpr std::string_view kNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " office:version=\"1.2\"";

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// {}: the media type.
constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\" "
    "manifest:media-type=\"{}\" manifest:version=\"1.2\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
    "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>\n";

// Paragraphs written before content.xml's buffer goes to its scratch file.
constexpr std::size_t kFlushBytes = 64 * 1024;

std::string inches(double value) { return decimal(value, "in"); }

// Appends the bytes of `value` to a style's key.
template <typename T>
void addKey(std::string &key, T value) {
  // Fields are added one at a time, not as a whole struct, so that padding bytes never enter a key
  // and make equal formats look different.
  key.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// 96 bits of a style's key, from two 64-bit lanes fed eight bytes at a
// time; two keys of a document agree on all of them by chance about once in
// 2^65 documents of 65 536 formats.
struct KeyHash {
  std::uint64_t high;
  std::uint32_t low;
};

// Every step can be undone, so different inputs give different results. The mixing spreads each
// bit over the whole word, which matters because find() takes its first slot from the low bits
// alone.
std::uint64_t finalMix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDu;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53u;
  return h ^ (h >> 33);
}

// The length goes into the first lane because the tail is padded with zeros: a key of 9 bytes and
// one of 16 bytes that adds seven zeros to it feed the same two words, and only the length tells
// them apart.
KeyHash hashKey(std::string_view key) {
  std::uint64_t a = 0x9E3779B97F4A7C15u ^ key.size(), b = 0x2545F4914F6CDD1Du;
  const auto mix = [&](std::uint64_t word) {
    a = std::rotl((a ^ word) * 0x87C37B91114253D5u, 31);
    b = std::rotl((b + word) * 0x4CF5AD432745937Fu, 27) ^ a;
  };
  std::size_t at = 0;
  for (; at + 8 <= key.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.data() + at, 8);
    mix(word);
  }
  // One to seven bytes are left over. They are copied into a zeroed word, so nothing past the
  // key's end is read.
  if (at < key.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + at, key.size() - at);
    mix(word);
  }
  return {finalMix(a + std::rotl(b, 17)), static_cast<std::uint32_t>(finalMix(b) >> 32)};
}

// The styles a document uses, each distinct format declared once, as it is
// first met, under a name of its own ("Para1", "Span2"). A format is known
// by the hash of its key, in an open-addressed table of 16 bytes a format,
// so that a document of tens of thousands of formats keeps its table in a
// megabyte or two. Past `bound` distinct formats the table starts afresh: a
// format met again after that is declared once more under a new name.
class StyleTable {
 public:
  // The bound is at least 1: with 0, known_ would step past it at the first format, never equal it
  // again, and the table would grow without limit.
  StyleTable(ScratchFile &declarations, std::size_t bound)
      : declarations_(declarations), bound_(std::max<std::size_t>(bound, 1)), slots_(kFirstSlots) {}

  // The number of the style `key` stands for; declare(number) gives the
  // declaration of a new one.
  template <typename Declare>
  std::uint32_t number(const std::string &key, Declare &&declare) {
    // A run of paragraphs or spans in one format ends here without hashing. The answer holds even
    // after the table started afresh, as the style stays declared.
    if (key == lastKey_) return lastNumber_;
    const KeyHash hash = hashKey(key);
    Slot *slot = find(hash);
    if (slot->number == 0) {
      // Checked before growing, so a full table is emptied at its present size. The slot found
      // earlier belonged to the old contents and is looked up again.
      if (known_ == bound_) {
        std::fill(slots_.begin(), slots_.end(), Slot{});
        known_ = 0;
        slot = find(hash);
      } else if ((known_ + 1) * 8 > slots_.size() * 7) {
        grow();
        slot = find(hash);
      }
      *slot = Slot{hash.high, hash.low, ++count_};
      ++known_;
      // Only a new format calls declare, with the number just given out; a known one costs no
      // formatting.
      declarations_.write(declare(count_));
    }
    lastKey_ = key;
    lastNumber_ = slot->number;
    return lastNumber_;
  }

 private:
  // Doubling keeps the size a power of two, which find() needs to use size - 1 as a mask.
  static constexpr std::size_t kFirstSlots = 256;  // a power of two

  struct Slot {
    std::uint64_t high = 0;
    std::uint32_t low = 0;
    std::uint32_t number = 0;  // 0: empty
  };

  // The slot holding `hash`, or the empty one where it goes.
  Slot *find(const KeyHash &hash) {
    const std::size_t mask = slots_.size() - 1;
    // Linear probing: a taken slot with another hash sends the search to the next one, wrapping
    // from the last to the first. Slots are never freed singly, so an empty one proves that the
    // hash is absent.
    for (std::size_t at = static_cast<std::size_t>(hash.high) & mask;; at = (at + 1) & mask) {
      Slot &slot = slots_[at];
      if (slot.number == 0 || (slot.high == hash.high && slot.low == hash.low)) return &slot;
    }
  }

  // After the swap `old` holds the smaller array and slots_ the empty one of twice the size. The
  // hashes kept in the slots are enough to place each format anew; the keys themselves are not
  // stored.
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot &slot : old) {
      if (slot.number != 0) *find(KeyHash{slot.high, slot.low}) = slot;
    }
  }

  ScratchFile &declarations_;
  std::size_t bound_;
  std::vector<Slot> slots_;
  std::size_t known_ = 0;                         // formats in slots_
  // Not reset when the table starts afresh, so a name already used in the body is never declared a
  // second time.
  std::uint32_t count_ = 0;                       // styles declared
  std::string lastKey_ = std::string(1, '\xFF');  // no key is one byte long
  std::uint32_t lastNumber_ = 0;
};

// The character properties a span shows; spans without any take the page's
// face and size from the paragraph.
bool showsStyle(const host::SpanProperties &span, const Pitch &pitch) {
  // Opening and closing a span both ask this about the same properties, so each start tag gets its
  // end tag.
  return span.bold() || span.italic() || span.underline() || span.strikeThrough() || span.superscript() ||
         pitch.sizedApart(span.height);
}

// Holds the state between events: the open paragraph and the latest span are kept because a page
// break must close and reopen both.
class OdtEvents final : public host::DocumentEvents {
 public:
  OdtEvents(std::ostream &out, Stamp packaged, std::size_t formatBound)
      : zip_(out, packaged),
        body_(bodyFile_.stream(), Stamp{}),
        paragraphs_(styles_, formatBound),
        spans_(styles_, formatBound) {}

  // The mimetype entry has to be the first in the zip. The title is only kept here, since meta.xml
  // is written last.
  void startDocument(const host::DocumentProperties &document) override {
    title_ = host::validUtf8(document.title);
    zip_.addStored("mimetype", kOdtMediaType);
    zip_.startEntry("META-INF/manifest.xml");
    zip_.write(fmt::format(kManifest, kOdtMediaType));
    body_.startEntry("body");
  }

  // Sorting the stops lets two paragraphs that list the same stops in a different order share a
  // style: 2880, 1440 and 1440, 2880 give one key. Stops at the same position keep the order they
  // came in.
  void openParagraph(const host::ParagraphProperties &paragraph) override {
    paragraph_ = paragraph;
    stops_.assign(paragraph.tabStops.begin(), paragraph.tabStops.end());
    std::stable_sort(stops_.begin(), stops_.end(),
                     [](const host::TabStop &a, const host::TabStop &b) { return a.position < b.position; });
    paragraph_.tabStops = stops_;
    startParagraph(paragraph_);
  }

  // The buffer is emptied only between paragraphs, so one very long paragraph stays in memory
  // until it closes.
  void closeParagraph() override {
    xml_ += "</text:p>\n";
    if (xml_.size() >= kFlushBytes) flush();
  }

  void openSpan(const host::SpanProperties &span) override {
    span_ = span;
    startSpan();
  }

  void closeSpan() override {
    if (showsStyle(span_, pitch_)) xml_ += "</text:span>";
  }

  void insertText(std::string_view utf8) override {
    spaces_.split(
        utf8, [&](std::string_view kept) { appendEscapedXml(xml_, kept, false); },
        [&](std::size_t folded) { writeSpaces(folded); });
  }

  // Spaces after a tab are treated as at the start of a paragraph: both restart spaces_.
  void insertTab() override {
    xml_ += "<text:tab/>";
    spaces_.restart();
  }

  // Any kind other than Date is written as a time.
  void insertField(host::FieldKind kind, std::string_view shown) override {
    const std::string_view element = kind == host::FieldKind::Date ? "text:date" : "text:time";
    xml_ += '<';
    xml_ += element;
    xml_ += '>';
    appendEscapedXml(xml_, shown, false);
    xml_ += "</";
    xml_ += element;
    xml_ += '>';
    spaces_.content();
  }

  // The span's tag is closed before the paragraph's and reopened after it, as XML elements must
  // nest. The changes go into a copy, so paragraph_ keeps its first-line indent and a second break
  // starts from the same format. Two breaks in a row leave an empty paragraph that holds the page
  // between them.
  void insertPageBreak() override {
    const bool inSpan = showsStyle(span_, pitch_);
    if (inSpan) xml_ += "</text:span>";
    xml_ += "</text:p>\n";
    host::ParagraphProperties next = paragraph_;
    next.firstLine = 0;
    next.pageBreakBefore = true;
    startParagraph(next);
    if (inSpan) startSpan();
  }

  // These end tags close elements that writeContent opens directly in zip_, so the two must be
  // changed together. The flush comes first because writeContent finishes body_, and the zip is
  // finished after its last entry.
  void endDocument() override {
    xml_ += "</office:text></office:body></office:document-content>\n";
    flush();
    writeContent();
    writeStyles();
    writeMeta();
    zip_.finish();
  }

 private:
  void flush() {
    body_.write(xml_);
    xml_.clear();
  }

  // The styles the body names, then the body, deflated already.
  void writeContent() {
    // The inner package must be finished before the place and size of its deflated entry are asked
    // for.
    body_.finish();
    const ZipPackage::Deflated body = body_.deflated("body");
    const auto toZip = [&](std::string_view bytes) { zip_.write(bytes); };
    zip_.startEntry("content.xml");
    zip_.write(kXmlDeclaration);
    zip_.write("<office:document-content");
    zip_.write(kNamespaces);
    zip_.write("><office:automatic-styles>\n");
    styles_.readBack(toZip);
    zip_.write("</office:automatic-styles><office:body><office:text>\n");
    // The body goes on in the same entry where the markup above stopped. Only the deflated bytes
    // from body.offset on are copied, so the inner package's own zip headers stay out.
    zip_.endEntryWith(body, [&](const std::function<void(std::string_view)> &sink) {
      bodyFile_.readBack(sink, body.offset, body.compressed);
    });
  }

  // A text:s without a count stands for one space; three are written as text:c="3".
  void writeSpaces(std::size_t count) {
    if (count == 1) {
      xml_ += "<text:s/>";
    } else {
      xml_ += "<text:s text:c=\"";
      xml_ += std::to_string(count);
      xml_ += "\"/>";
    }
  }

  // The key must hold every property paragraphStyle reads, the left indent included, since tab
  // stops are written relative to it. A property left out would let two different formats share
  // the style of whichever came first.
  void startParagraph(const host::ParagraphProperties &paragraph) {
    key_.clear();
    addKey(key_, 'P');
    addKey(key_, paragraph.alignment);
    addKey(key_, paragraph.left);
    addKey(key_, paragraph.right);
    addKey(key_, paragraph.firstLine);
    addKey(key_, paragraph.lineSpacing);
    addKey(key_, paragraph.pageBreakBefore);
    for (const host::TabStop &stop : paragraph.tabStops) {
      addKey(key_, stop.kind);
      addKey(key_, stop.character);
      addKey(key_, stop.position);
    }
    const std::uint32_t number =
        paragraphs_.number(key_, [&](std::uint32_t n) { return paragraphStyle(n, paragraph); });
    xml_ += "<text:p text:style-name=\"Para";
    xml_ += std::to_string(number);
    xml_ += "\">";
    spaces_.restart();
  }

  void startSpan() {
    if (!showsStyle(span_, pitch_)) return;
    key_.clear();
    addKey(key_, 'T');
    addKey(key_, span_.bold());
    addKey(key_, span_.italic());
    addKey(key_, span_.underline());
    addKey(key_, span_.strikeThrough());
    addKey(key_, span_.superscript());
    // The size in points goes in, not the raw height, so heights that come to the same size share
    // a style.
    addKey(key_, pitch_.points(span_.height));
    const std::uint32_t number = spans_.number(key_, [&](std::uint32_t n) { return spanStyle(n, span_); });
    xml_ += "<text:span text:style-name=\"Span";
    xml_ += std::to_string(number);
    xml_ += "\">";
  }

  // What differs from a paragraph of Standard: no indents, single spacing,
  // aligned left, the default tab stops.
  std::string paragraphStyle(std::uint32_t number, const host::ParagraphProperties &p) const {
    std::string xml = fmt::format(
        "<style:style style:name=\"Para{}\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
        "<style:paragraph-properties",
        number);
    // A length of zero is left out, as Standard has no indents.
    const auto length = [&](std::string_view property, std::int32_t twips) {
      if (twips != 0) xml += fmt::format(" {}=\"{}\"", property, inches(pitch_.inches(twips)));
    };
    length("fo:margin-left", p.left);
    length("fo:margin-right", p.right);
    length("fo:text-indent", p.firstLine);
    // The height is a percentage of single spacing: twice SO_SINGLE_SPACING comes to 200 percent.
    if (p.lineSpacing != SO_SINGLE_SPACING)
      xml += " fo:line-height=\"" + decimal(100.0 * p.lineSpacing / double{SO_SINGLE_SPACING}, "%") + '"';
    if (p.alignment != host::Alignment::Left)
      xml += fmt::format(" fo:text-align=\"{}\"", host::page::officeAlignment(p.alignment));
    if (p.pageBreakBefore) xml += " fo:break-before=\"page\"";
    if (p.tabStops.empty()) return xml + "/></style:style>\n";
    xml += "><style:tab-stops>";
    for (const host::TabStop &stop : p.tabStops) {
      host::page::OfficeTabStop office = host::page::officeTabStop(stop);
      const std::string character = escapeXml(office.character, true);
      // A character XML cannot hold aligns nothing: the text's end stands at the stop.
      if (office.type == "char" && character.empty()) office.type = "right";
      // Positions count from the left indent: a stop at 2880 twips in a paragraph indented by 720
      // is written as the inches of 2160. One left of the indent comes out negative.
      xml += "<style:tab-stop style:position=\"" + inches(pitch_.inches(stop.position - p.left)) + '"';
      if (office.type != "left") xml += fmt::format(" style:type=\"{}\"", office.type);
      if (office.type == "char") xml += " style:char=\"" + character + '"';
      xml += "/>";
    }
    return xml + "</style:tab-stops></style:paragraph-properties></style:style>\n";
  }

  // Reads the same properties startSpan puts into its key; a new one has to be added in both, and
  // in showsStyle.
  std::string spanStyle(std::uint32_t number, const host::SpanProperties &span) const {
    std::string xml = fmt::format(
        "<style:style style:name=\"Span{}\" style:family=\"text\"><style:text-properties", number);
    if (pitch_.sizedApart(span.height)) xml += fontSize(span.height);
    // OpenDocument keeps weight, slant and size apart for Asian and complex scripts, so each is
    // set three times; otherwise text in those scripts would stay plain.
    if (span.bold())
      xml += " fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" style:font-weight-complex=\"bold\"";
    if (span.italic())
      xml +=
          " fo:font-style=\"italic\" style:font-style-asian=\"italic\" style:font-style-complex=\"italic\"";
    if (span.underline())
      xml +=
          " style:text-underline-style=\"solid\" style:text-underline-type=\"single\""
          " style:text-underline-width=\"auto\" style:text-underline-color=\"font-color\"";
    if (span.strikeThrough())
      xml += " style:text-line-through-style=\"solid\" style:text-line-through-type=\"single\"";
    if (span.superscript()) xml += " style:text-position=\"super 58%\"";
    return xml + "/></style:style>\n";
  }

  std::string fontSize(std::int32_t height) const {
    const double points = pitch_.points(height);
    return fmt::format(
        " fo:font-size=\"{0:.4f}pt\" style:font-size-asian=\"{0:.4f}pt\" "
        "style:font-size-complex=\"{0:.4f}pt\"",
        points);
  }

  // Nothing here comes from the document's events. The same text properties go into the default
  // style and into Standard, the parent of every paragraph style in content.xml, so spans need to
  // state a size only when theirs differs.
  void writeStyles() {
    zip_.startEntry("styles.xml");
    const std::string face(host::page::kFace);
    const std::string textProperties = fmt::format(
        "<style:text-properties style:font-name=\"{0}\" style:font-name-asian=\"{0}\" "
        "style:font-name-complex=\"{0}\"{1}/>",
        face, fontSize(0));
    zip_.write(fmt::format(
        "{}<office:document-styles{}><office:font-face-decls><style:font-face style:name=\"{}\" "
        "svg:font-family=\"&apos;{}&apos;\" style:font-family-generic=\"modern\" style:font-pitch=\"fixed\"/>"
        "</office:font-face-decls><office:styles>\n"
        "<style:default-style style:family=\"paragraph\"><style:paragraph-properties "
        "style:tab-stop-distance=\"{}\"/>{}</style:default-style>\n"
        "<style:style style:name=\"Standard\" style:family=\"paragraph\" "
        "style:class=\"text\">{}</style:style>\n",
        kXmlDeclaration, kNamespaces, face, face,
        inches(pitch_.inches(host::page::kTabColumns * SO_TWIPS_PER_COLUMN)), textProperties,
        textProperties));
    const std::string margin = inches(host::page::kMarginInches);
    // The master page finds its layout by the name "Page", so the two names must stay the same.
    zip_.write(fmt::format(
        "</office:styles><office:automatic-styles><style:page-layout style:name=\"Page\">"
        "<style:page-layout-properties fo:page-width=\"{}\" fo:page-height=\"{}\" fo:margin-top=\"{}\" "
        "fo:margin-bottom=\"{}\" fo:margin-left=\"{}\" fo:margin-right=\"{}\" "
        "style:print-orientation=\"portrait\" "
        "style:writing-mode=\"lr-tb\"/></style:page-layout></office:automatic-styles><office:master-styles>"
        "<style:master-page style:name=\"Standard\" style:page-layout-name=\"Page\"/></office:master-styles>"
        "</office:document-styles>\n",
        inches(pitch_.pageWidthInches()), inches(host::page::kHeightInches), margin, margin, margin, margin));
  }

  void writeMeta() {
    zip_.startEntry("meta.xml");
    std::string xml(kXmlDeclaration);
    xml += "<office:document-meta";
    xml += kNamespaces;
    xml += "><office:meta><meta:generator>en4/";
    xml += kVersion;
    xml += "</meta:generator>";
    // An untitled document gets no title element, not an empty one.
    if (!title_.empty()) {
      xml += "<dc:title>";
      appendEscapedXml(xml, title_, false);
      xml += "</dc:title>";
    }
    xml += "</office:meta></office:document-meta>\n";
    zip_.write(xml);
  }

  ZipPackage zip_;
  ScratchFile styles_;    // the automatic styles of content.xml
  ScratchFile bodyFile_;  // a package of one entry: content.xml's body, deflated before its styles
  ZipPackage body_;
  // The scratch files are declared above body_ and the tables because members are built in that
  // order and these take references to them. Both tables write their declarations into the one
  // styles_ file, where the names Para and Span keep their numbers apart.
  StyleTable paragraphs_, spans_;
  Pitch pitch_;
  std::string title_;
  std::string xml_;                      // content.xml's body, not yet in body_
  std::string key_;                      // the key of the style being looked up
  host::ParagraphProperties paragraph_;  // the open paragraph, its tab stops in stops_
  std::vector<host::TabStop> stops_;     // by position
  host::SpanProperties span_;
  host::page::FoldingSpaces spaces_;
};

}  // namespace

// The options go to the paragraph sink alone, which takes ownership of the events object.
std::unique_ptr<host::Sink> makeOdtSink(std::ostream &out, const host::DocumentOptions &options,
                                        Stamp packaged, std::size_t formatBound) {
  return host::makeParagraphSink(std::make_unique<OdtEvents>(out, packaged, formatBound), options);
}

}  // namespace en4::converter
