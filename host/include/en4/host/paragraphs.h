// The paragraph model: the document as paragraphs of styled text, above the
// filter's output calls.
//
// Two layers make up the host's generator interface:
//  - Sink (sink.h): the raw calls, one method per output routine of the
//    filter, in the order the filter makes them. The trace and call-by-call
//    JSON outputs sit there.
//  - DocumentEvents (here): the document as a reader sees it: paragraphs
//    with their properties, spans of equally styled text, tabs, fields and
//    page breaks, all text in UTF-8. The text, HTML, RTF and paragraph JSON
//    outputs sit there.
// makeParagraphSink() turns the first into the second. Everything the calls
// mean is decided there, once: the code page, what each special character
// stands for, the texts of date and time fields, where a paragraph ends and
// which format it takes, and hanging indents.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "en4/host/documents.h"
#include "en4/host/export.h"
#include "en4/host/sink.h"

namespace en4::host {

enum class Alignment : std::uint8_t { Left, Right, Centre, Justify };

struct TabStop {
  enum class Kind : std::uint8_t {
    Left,     // the text after the tab starts at the stop
    Centre,   // the text after the tab is centred on the stop
    Aligned,  // `character` of the text after the tab stands at the stop
  };
  Kind kind = Kind::Left;
  // For Aligned: the character put at the stop; 0 when there is none, and
  // then the end of the text stands at the stop (as it does when the text
  // holds no such character).
  char32_t character = 0;
  std::int32_t position = 0;  // twips from the left margin
  bool operator==(const TabStop &) const = default;
};

// Lengths in twips (1/1440 inch; one column of the document's 75-column
// line is 144 twips).
struct ParagraphProperties {
  Alignment alignment = Alignment::Left;
  std::int32_t left = 0;       // from the left margin to where the lines start
  std::int32_t right = 0;      // from the right margin to where the lines end
  std::int32_t firstLine = 0;  // where the first line starts, from `left` (negative: a hanging indent)
  std::int32_t lineSpacing = SO_SINGLE_SPACING;  // per line; SO_SINGLE_SPACING (240) is single spacing
  // In the order the document gives them, which need not be by position.
  std::span<const TabStop> tabStops;
  // The paragraph starts on a new page: its first content was a page break
  // (which is then not sent again as insertPageBreak()).
  bool pageBreakBefore = false;
};

// Character attributes as the document numbers them.
enum class Attribute : std::uint8_t {
  Bold = 2,
  Underline = 3,
  Italic = 4,
  BoldItalic = 10,
  Superscript = 11,
  StrikeThrough = 12,
};

struct SpanProperties {
  std::uint32_t attributes = 0;  // bit n set: attribute n is on
  std::int32_t font = -1;        // font id; -1 before the document's first font change
  std::int32_t height = 0;       // points; 0 for the page's own size

  constexpr bool has(Attribute a) const { return (attributes >> static_cast<unsigned>(a)) & 1u; }
  constexpr bool bold() const { return has(Attribute::Bold) || has(Attribute::BoldItalic); }
  constexpr bool italic() const { return has(Attribute::Italic) || has(Attribute::BoldItalic); }
  constexpr bool underline() const { return has(Attribute::Underline); }
  constexpr bool superscript() const { return has(Attribute::Superscript); }
  constexpr bool strikeThrough() const { return has(Attribute::StrikeThrough); }
  bool operator==(const SpanProperties &) const = default;
};

enum class FieldKind : std::uint8_t { Date, Time };

struct DocumentProperties {
  std::string_view title;  // DocumentOptions::title, as given
};

// The document, event by event. The events come in this order:
//   startDocument
//   then for each paragraph:
//     openParagraph
//       then for each run of equally styled content:
//         openSpan, then insertText / insertTab / insertField /
//         insertPageBreak in any number and order, then closeSpan
//     closeParagraph
//   endDocument
// A paragraph may have no spans (an empty line); a span always has content.
// Views and spans passed to an event are valid during that call only.
class EN4_HOST_API DocumentEvents {
 public:
  virtual ~DocumentEvents();

  virtual void startDocument(const DocumentProperties &document) { (void)document; }
  virtual void endDocument() {}
  virtual void openParagraph(const ParagraphProperties &paragraph) { (void)paragraph; }
  virtual void closeParagraph() {}
  virtual void openSpan(const SpanProperties &span) { (void)span; }
  virtual void closeSpan() {}
  // A run of text, never empty; a span's text may come in several runs.
  virtual void insertText(std::string_view utf8) { (void)utf8; }
  virtual void insertTab() {}
  // `shown`: the field's text (the conversion's date as YYYY-MM-DD and time
  // as HH:MM in local time, or "[date]" and "[time]"; see DocumentOptions).
  virtual void insertField(FieldKind kind, std::string_view shown) { (void)kind, (void)shown; }
  // A page break inside the paragraph: the text after it goes on the next
  // page, its line starting at the paragraph's `left`.
  virtual void insertPageBreak() {}
};

// When the events of a paragraph are sent.
enum class Delivery : std::uint8_t {
  // Each paragraph once it is whole, with its final properties: an indent
  // marker inside a paragraph moves its lines after the first.
  Paragraphs,
  // As the content arrives, in blocks: a paragraph's events may start before
  // it ends, its properties those in force then, so that a long paragraph is
  // not held in memory. For outputs that do not show paragraph properties.
  Stream,
};

// A sink that turns the filter's output calls into `events`:
//  - startDocument() is sent as the sink is made, endDocument() from finish();
//    calls after finish() are ignored.
//  - A paragraph ends with a paragraph break; a document that stops inside
//    a paragraph with content (end of document, or finish()) ends it too.
//  - A paragraph takes the format (indents, alignment, tabs, line spacing)
//    in force when its first content arrives, or at its end when it has
//    none. Later changes apply from the next paragraph on, with one
//    exception: indents sent inside a paragraph (a hanging-indent marker)
//    move the paragraph's later lines and leave its first line where it
//    began. A first-line position below 0 is the form such a marker sends.
//  - A right indent that leaves no room on the 75-column line (before the
//    first ruler, or a right margin left of the left one) becomes 0.
//  - Characters are decoded through options.encoding (see DocumentOptions);
//    a code outside 0 to 255 becomes U+FFFD.
//  - Special characters: 1 is a tab; 4 a page break; 6 a bullet (U+2022);
//    7 the code page's character for the byte 0xC4; 9 and 10 the date and
//    time fields. Others are ignored.
// A sink destroyed before finish() sends what it holds with Stream delivery
// (without closing anything) and drops an unfinished paragraph with
// Paragraphs delivery. Throws std::invalid_argument for an unknown encoding,
// before any event.
EN4_HOST_API std::unique_ptr<Sink> makeParagraphSink(DocumentEvents &events, const DocumentOptions &options,
                                                     Delivery delivery = Delivery::Paragraphs);
// The same, owning `events`.
EN4_HOST_API std::unique_ptr<Sink> makeParagraphSink(std::unique_ptr<DocumentEvents> events,
                                                     const DocumentOptions &options,
                                                     Delivery delivery = Delivery::Paragraphs);

}  // namespace en4::host
