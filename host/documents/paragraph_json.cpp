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
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "code_page.h"
#include "en4/host/documents.h"
#include "en4/host/paragraphs.h"

namespace en4::host {

namespace {

void AppendString(std::string &out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

const char *AlignmentName(Alignment align) {
  switch (align) {
    case Alignment::Right: return "right";
    case Alignment::Centre: return "centre";
    case Alignment::Justify: return "justify";
    case Alignment::Left: break;
  }
  return "left";
}

const char *TabKindName(TabStop::Kind kind) {
  switch (kind) {
    case TabStop::Kind::Centre: return "centre";
    case TabStop::Kind::Aligned: return "aligned";
    case TabStop::Kind::Left: break;
  }
  return "left";
}

void AppendCharacter(std::string &out, char32_t cp) {
  std::string utf8;
  documents::AppendUtf8(utf8, cp);
  AppendString(out, utf8);
}

void AppendStyle(std::string &out, const SpanProperties &span) {
  out += ",\"attributes\":[";
  bool first = true;
  auto name = [&](bool on, const char *attribute) {
    if (!on) return;
    if (!first) out.push_back(',');
    out += attribute;
    first = false;
  };
  name(span.bold(), "\"bold\"");
  name(span.italic(), "\"italic\"");
  name(span.underline(), "\"underline\"");
  name(span.superscript(), "\"superscript\"");
  name(span.strikeThrough(), "\"strikeThrough\"");
  out += "],\"font\":";
  out += span.font >= 0 ? std::to_string(span.font) : "null";
  out += ",\"height\":" + std::to_string(span.height) + '}';
}

class ParagraphJson final : public DocumentEvents {
 public:
  ParagraphJson(std::ostream &out, std::string version) : out_(out), version_(std::move(version)) {}

  void startDocument(const DocumentProperties &) override {
    std::string line = "{\"type\":\"format\",\"format\":\"en4-paragraphs\",\"version\":";
    AppendString(line, version_);
    line += "}\n";
    out_ << line;
  }

  void openParagraph(const ParagraphProperties &p) override {
    line_ = "{\"type\":\"paragraph\",\"alignment\":\"";
    line_ += AlignmentName(p.alignment);
    line_ += "\",\"left\":" + std::to_string(p.left) + ",\"right\":" + std::to_string(p.right) +
             ",\"firstLine\":" + std::to_string(p.firstLine) +
             ",\"lineSpacing\":" + std::to_string(p.lineSpacing) +
             ",\"pageBreakBefore\":" + (p.pageBreakBefore ? "true" : "false") + ",\"tabStops\":[";
    for (std::size_t i = 0; i < p.tabStops.size(); ++i) {
      const TabStop &tab = p.tabStops[i];
      if (i != 0) line_.push_back(',');
      line_ += "{\"kind\":\"";
      line_ += TabKindName(tab.kind);
      line_ += '"';
      if (tab.kind == TabStop::Kind::Aligned) {
        line_ += ",\"character\":";
        if (tab.character != 0) {
          AppendCharacter(line_, tab.character);
        } else {
          line_ += "null";
        }
      }
      line_ += ",\"position\":" + std::to_string(tab.position) + '}';
    }
    line_ += "],\"spans\":[";
    spans_ = 0;
  }

  void openSpan(const SpanProperties &span) override { span_ = span; }
  void insertText(std::string_view utf8) override { text_ += utf8; }
  void insertTab() override { text_.push_back('\t'); }
  void insertField(FieldKind kind, std::string_view shown) override {
    endText();
    beginSpan();
    line_ += kind == FieldKind::Date ? "\"field\":\"date\",\"text\":" : "\"field\":\"time\",\"text\":";
    AppendString(line_, shown);
    AppendStyle(line_, span_);
  }
  void insertPageBreak() override {
    endText();
    beginSpan();
    line_ += "\"break\":\"page\"";
    AppendStyle(line_, span_);
  }
  void closeSpan() override { endText(); }
  void closeParagraph() override {
    line_ += "]}\n";
    out_ << line_;
  }

 private:
  void beginSpan() {
    if (spans_++ != 0) line_.push_back(',');
    line_.push_back('{');
  }

  // The text gathered in the span so far, as one span.
  void endText() {
    if (text_.empty()) return;
    beginSpan();
    line_ += "\"text\":";
    AppendString(line_, text_);
    AppendStyle(line_, span_);
    text_.clear();
  }

  std::ostream &out_;
  const std::string version_;
  std::string line_;  // the paragraph's line
  std::string text_;  // the open span's text since its last field or page break
  SpanProperties span_;
  std::size_t spans_ = 0;
};

}  // namespace

std::unique_ptr<Sink> makeParagraphJsonSink(std::ostream &out, const DocumentOptions &options,
                                            const std::string &version) {
  return makeParagraphSink(std::make_unique<ParagraphJson>(out, version), options);
}

}  // namespace en4::host
