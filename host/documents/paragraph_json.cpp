// The paragraph model as JSON Lines. The first line names the format:
//   {"type":"format","format":"en4-paragraphs","version":"..."}
// then one line per paragraph:
//   {"type":"paragraph","alignment":"left","left":0,"right":720,
//    "firstLine":-576,"lineSpacing":240,"pageBreakBefore":false,
//    "tabStops":[{"kind":"left","position":576},
//                {"kind":"aligned","character":".","position":7200}],
//    "spans":[{"text":"Dear ","attributes":[],"font":null,"height":0},
//             {"field":"date","text":"2026-12-22","attributes":["bold"],...}]}
// Lengths are in twips. Each span is one of: a run of text ("text", tabs as
// "\t"), a field ("field": "date" or "time", "text" the text it shows), or a
// page break ("break": "page"); every span has its style: "attributes" (of
// bold, italic, underline, superscript, strikeThrough), "font" (the font
// id, null before the first font change) and "height" (points, 0 for the
// page's own size). The "text" of the spans in order is the paragraph's.
//
// A paragraph's line is made in a buffer of its own, text escaped straight
// into it as it comes, and written to the stream when the paragraph closes.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"
#include "en4/host/documents.h"
#include "en4/host/paragraphs.h"
#include "json_string.h"

namespace en4::host {

namespace {

using documents::EscapedJsonSize;
using documents::EscapeJson;

constexpr std::string_view AlignmentName(Alignment align) {
  switch (align) {
    case Alignment::Right: return "right";
    case Alignment::Centre: return "centre";
    case Alignment::Justify: return "justify";
    case Alignment::Left: break;
  }
  return "left";
}

constexpr std::string_view TabKindName(TabStop::Kind kind) {
  switch (kind) {
    case TabStop::Kind::Centre: return "centre";
    case TabStop::Kind::Aligned: return "aligned";
    case TabStop::Kind::Left: break;
  }
  return "left";
}

// The attributes a span shows, in the order they are listed.
constexpr std::array<std::string_view, 5> kAttributeNames = {"bold", "italic", "underline", "superscript",
                                                             "strikeThrough"};

struct AttributeList {
  std::array<char, 96> text{};
  std::uint8_t size = 0;
};

// `,"attributes":[...],"font":` for each set of shown attributes (bit k:
// kAttributeNames[k]).
constexpr std::array<AttributeList, 32> MakeAttributeLists() {
  std::array<AttributeList, 32> lists{};
  for (unsigned set = 0; set < lists.size(); ++set) {
    AttributeList &list = lists[set];
    std::size_t size = 0;
    const auto add = [&](std::string_view s) {
      for (const char c : s) list.text[size++] = c;
    };
    add(",\"attributes\":[");
    bool first = true;
    for (std::size_t k = 0; k < kAttributeNames.size(); ++k) {
      if ((set >> k & 1u) == 0) continue;
      if (!first) add(",");
      add("\"");
      add(kAttributeNames[k]);
      add("\"");
      first = false;
    }
    add("],\"font\":");
    list.size = static_cast<std::uint8_t>(size);
  }
  return lists;
}

constexpr std::array<AttributeList, 32> kAttributeLists = MakeAttributeLists();

// Bit k set: the span shows kAttributeNames[k].
constexpr unsigned ShownAttributes(const SpanProperties &span) {
  const bool shown[] = {span.bold(), span.italic(), span.underline(), span.superscript(),
                        span.strikeThrough()};
  unsigned set = 0;
  for (unsigned k = 0; k < std::size(shown); ++k) set |= static_cast<unsigned>(shown[k]) << k;
  return set;
}

constexpr std::size_t kNumberSize = 11;  // "-2147483648"

// `v` in decimal at `to`, which has room for kNumberSize bytes; returns the end.
inline char *PutNumber(char *to, std::int32_t v) {
  if (static_cast<std::uint32_t>(v) < 10) {
    *to = static_cast<char>('0' + v);
    return to + 1;
  }
  return std::to_chars(to, to + kNumberSize, v).ptr;
}

// A paragraph's line as it is made: bytes are written at `pos` once room()
// has made room for them.
class Line {
 public:
  Line() { grow(kFirst); }

  char *pos = nullptr;

  void room(std::size_t size) {
    if (static_cast<std::size_t>(end_ - pos) < size) grow(size);
  }
  void put(std::string_view s) {
    room(s.size());
    std::memcpy(pos, s.data(), s.size());
    pos += s.size();
  }
  void put(char c) {
    room(1);
    *pos++ = c;
  }
  void number(std::int32_t v) {
    room(kNumberSize);
    pos = PutNumber(pos, v);
  }
  // `text` escaped, without quotes.
  void escaped(std::string_view text) {
    room(EscapedJsonSize(text.size()));
    pos = EscapeJson(pos, text);
  }
  void string(std::string_view text) {
    put('"');
    escaped(text);
    put('"');
  }
  std::string_view text() const { return {data_.get(), static_cast<std::size_t>(pos - data_.get())}; }
  void clear() { pos = data_.get(); }

 private:
  static constexpr std::size_t kFirst = 4096;

  void grow(std::size_t size) {
    const std::size_t used = data_ ? static_cast<std::size_t>(pos - data_.get()) : 0;
    const std::size_t capacity = std::max(2 * capacity_, used + size);
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (used != 0) std::memcpy(bigger.get(), data_.get(), used);
    data_ = std::move(bigger);
    capacity_ = capacity;
    pos = data_.get() + used;
    end_ = data_.get() + capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  char *end_ = nullptr;
};

class ParagraphJson final : public DocumentEvents {
 public:
  ParagraphJson(std::ostream &out, std::string version) : out_(out), version_(std::move(version)) {}

  void startDocument(const DocumentProperties &) override {
    line_.put(R"({"type":"format","format":"en4-paragraphs","version":)");
    line_.string(version_);
    line_.put("}\n");
    write();
  }

  void openParagraph(const ParagraphProperties &p) override {
    line_.clear();  // what is left of a paragraph that was not closed
    // Paragraphs after a ruler mostly share its format: the head of their
    // lines is written once.
    if (!head_.shows(p)) {
      putHead(p);
      head_.keep(p, line_.text());
    } else {
      line_.put(head_.text);
    }
    spans_ = 0;
  }

  void openSpan(const SpanProperties &span) override { span_ = span; }
  void insertText(std::string_view utf8) override {
    if (!inText_) {
      beginSpan();
      line_.put(R"("text":")");
      inText_ = true;
    }
    line_.escaped(utf8);
  }
  void insertTab() override { insertText("\t"); }
  void insertField(FieldKind kind, std::string_view shown) override {
    endText();
    beginSpan();
    line_.put(kind == FieldKind::Date ? R"("field":"date","text":)" : R"("field":"time","text":)");
    line_.string(shown);
    putStyle();
  }
  void insertPageBreak() override {
    endText();
    beginSpan();
    line_.put(R"("break":"page")");
    putStyle();
  }
  void closeSpan() override { endText(); }
  void closeParagraph() override {
    line_.put("]}\n");
    write();
  }

 private:
  // The line up to its first span: the paragraph's properties.
  void putHead(const ParagraphProperties &p) {
    line_.put(R"({"type":"paragraph","alignment":")");
    line_.put(AlignmentName(p.alignment));
    line_.put(R"(","left":)");
    line_.number(p.left);
    line_.put(R"(,"right":)");
    line_.number(p.right);
    line_.put(R"(,"firstLine":)");
    line_.number(p.firstLine);
    line_.put(R"(,"lineSpacing":)");
    line_.number(p.lineSpacing);
    line_.put(p.pageBreakBefore ? R"(,"pageBreakBefore":true,"tabStops":[)"
                                : R"(,"pageBreakBefore":false,"tabStops":[)");
    for (std::size_t i = 0; i < p.tabStops.size(); ++i) {
      const TabStop &tab = p.tabStops[i];
      line_.put(i == 0 ? R"({"kind":")" : R"(,{"kind":")");
      line_.put(TabKindName(tab.kind));
      line_.put('"');
      if (tab.kind == TabStop::Kind::Aligned) {
        line_.put(R"(,"character":)");
        if (tab.character != 0) {
          std::string utf8;
          documents::AppendUtf8(utf8, tab.character);
          line_.string(utf8);
        } else {
          line_.put("null");
        }
      }
      line_.put(R"(,"position":)");
      line_.number(tab.position);
      line_.put('}');
    }
    line_.put(R"(],"spans":[)");
  }

  void beginSpan() { line_.put(spans_++ != 0 ? ",{" : "{"); }

  // Closes the span's text since its last field or page break.
  void endText() {
    if (!inText_) return;
    line_.put('"');
    putStyle();
    inText_ = false;
  }

  // The span's style and the end of the span, written at once.
  void putStyle() {
    constexpr std::string_view kNull = "null", kHeight = R"(,"height":)";
    const AttributeList &attributes = kAttributeLists[ShownAttributes(span_)];
    line_.room(attributes.text.size() + kNumberSize + kHeight.size() + kNumberSize + 1);
    char *to = line_.pos;
    std::memcpy(to, attributes.text.data(), attributes.text.size());
    to += attributes.size;
    if (span_.font >= 0) {
      to = PutNumber(to, span_.font);
    } else {
      std::memcpy(to, kNull.data(), kNull.size());
      to += kNull.size();
    }
    std::memcpy(to, kHeight.data(), kHeight.size());
    to = PutNumber(to + kHeight.size(), span_.height);
    *to++ = '}';
    line_.pos = to;
  }

  void write() {
    const std::string_view text = line_.text();
    line_.clear();
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  // The head of the last line whose head was written out, and the
  // properties it shows.
  struct Head {
    bool valid = false;
    Alignment alignment = Alignment::Left;
    std::int32_t left = 0, right = 0, firstLine = 0, lineSpacing = 0;
    bool pageBreakBefore = false;
    std::vector<TabStop> tabStops;
    std::string text;

    bool shows(const ParagraphProperties &p) const {
      return valid && p.alignment == alignment && p.left == left && p.right == right &&
             p.firstLine == firstLine && p.lineSpacing == lineSpacing &&
             p.pageBreakBefore == pageBreakBefore &&
             std::equal(p.tabStops.begin(), p.tabStops.end(), tabStops.begin(), tabStops.end());
    }
    void keep(const ParagraphProperties &p, std::string_view written) {
      valid = true;
      alignment = p.alignment;
      left = p.left;
      right = p.right;
      firstLine = p.firstLine;
      lineSpacing = p.lineSpacing;
      pageBreakBefore = p.pageBreakBefore;
      tabStops.assign(p.tabStops.begin(), p.tabStops.end());
      text.assign(written);
    }
  };

  std::ostream &out_;
  const std::string version_;
  Line line_;
  Head head_;
  SpanProperties span_;
  std::size_t spans_ = 0;
  bool inText_ = false;  // the open span's text since its last field or page break has begun
};

}  // namespace

std::unique_ptr<Sink> makeParagraphJsonSink(std::ostream &out, const DocumentOptions &options,
                                            const std::string &version) {
  return makeParagraphSink(std::make_unique<ParagraphJson>(out, version), options);
}

}  // namespace en4::host
