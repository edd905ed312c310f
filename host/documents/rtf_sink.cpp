// An RTF document. The page is a US Letter sheet whose text area is the
// document's 75 columns (7.5 inches) in a 10-pitch monospaced face, so one
// column is 144 twips as in the document itself.
//
// Each paragraph is "\pard" with its alignment (\ql \qr \qc \qj), indents
// (\li \ri, and \fi relative to \li), line spacing (\sl..\slmult1) and tab
// stops (\tx left, \tqc centre, \tqdec for a stop aligned on '.', any other
// aligned stop as a left one), then its text and "\par". Character
// attributes are control words in one group per run of equally styled text,
// so groups stay balanced however the document ends:
//   2 \b, 3 \ul, 4 \i, 10 \b\i, 11 \super, 12 \strike; a height is \fs.
// The document names no font faces, so every font id is shown in the one
// monospaced face of the font table. Characters outside printable ASCII are
// written as \uN? from the code page. A page break is \page.
//
// The document is gathered in blocks of 256 KiB and written to the stream
// when a block fills and at the end.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"
#include "en4/host/documents.h"
#include "en4/host/paragraphs.h"
#include "text_out.h"

namespace en4::host {

namespace {

using documents::AppendInteger;
using namespace std::string_view_literals;

// The bytes not written as they are: controls, DEL and all but ASCII, and
// the three characters RTF reserves.
constexpr documents::ByteSet kNeedsEscape = documents::ByteSet::NotAsciiOr(0x20, {0x7F, '\\', '{', '}'});

// One UTF-16 unit as \uN? (N a signed 16-bit value).
void AppendUnit(std::string &out, std::uint32_t unit) {
  out += "\\u"sv;
  AppendInteger(out,
                unit >= 0x8000 ? static_cast<std::int32_t>(unit) - 0x10000 : static_cast<std::int32_t>(unit));
  out += '?';
}

void Escape(std::string &out, std::string_view utf8) {
  for (std::size_t i = 0;;) {
    const std::size_t plain = kNeedsEscape.spanWithout(utf8.substr(i));
    out.append(utf8.data() + i, plain);
    i += plain;
    if (i == utf8.size()) return;
    const char c = utf8[i];
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += c;
      ++i;
      continue;
    }
    const documents::Decoded d = documents::DecodeAt(utf8, i);
    i += d.size;
    // Code points beyond the BMP go as a surrogate pair.
    if (d.cp >= 0x10000) {
      const std::uint32_t v = d.cp - 0x10000;
      AppendUnit(out, 0xD800 + (v >> 10));
      AppendUnit(out, 0xDC00 + (v & 0x3FF));
    } else {
      AppendUnit(out, d.cp);
    }
  }
}

std::string_view AlignWord(Alignment align) {
  switch (align) {
    case Alignment::Right: return "\\qr";
    case Alignment::Centre: return "\\qc";
    case Alignment::Justify: return "\\qj";
    case Alignment::Left: break;
  }
  return "\\ql";
}

void AppendControlWords(std::string &words, const SpanProperties &span) {
  if (span.bold()) words += "\\b"sv;
  if (span.underline()) words += "\\ul"sv;
  if (span.italic()) words += "\\i"sv;
  if (span.superscript()) words += "\\super"sv;
  if (span.strikeThrough()) words += "\\strike"sv;
  if (span.height > 0) {
    words += "\\fs"sv;
    AppendInteger(words, 2 * std::int64_t{span.height});
  }
}

// The properties a paragraph's opening control words show.
bool SameFormat(const ParagraphProperties &a, const ParagraphProperties &b) {
  return a.alignment == b.alignment && a.left == b.left && a.right == b.right && a.firstLine == b.firstLine &&
         a.lineSpacing == b.lineSpacing && std::ranges::equal(a.tabStops, b.tabStops);
}

// A span's text between tabs and page breaks is one group of its control
// words.
class RtfEvents final : public DocumentEvents {
 public:
  explicit RtfEvents(std::ostream &out) : out_(out), rtf_(out_.text) {}

  void startDocument(const DocumentProperties &document) override {
    rtf_ +=
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n"
        "{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}\n"sv;
    if (!document.title.empty()) {
      rtf_ += "{\\info{\\title "sv;
      Escape(rtf_, document.title);
      rtf_ += "}}\n"sv;
    }
    rtf_ += "\\paperw12240\\paperh15840\\margl720\\margr720\\margt1440\\margb1440\\viewkind4\n"sv;
    out_.complete();
  }

  void openParagraph(const ParagraphProperties &f) override {
    if (!formatted_ || !SameFormat(f, formatFor_)) makeFormat(f);
    rtf_ += format_;
    if (f.pageBreakBefore) rtf_ += "\\page "sv;
  }

  void openSpan(const SpanProperties &span) override {
    words_ = &controlWords_.of(span, [&](std::string &words) { AppendControlWords(words, span); });
  }
  void closeSpan() override { closeGroup(); }
  void insertText(std::string_view utf8) override { addText(utf8); }
  void insertField(FieldKind, std::string_view shown) override { addText(shown); }
  void insertTab() override {
    closeGroup();
    rtf_ += "\\tab "sv;
  }
  void insertPageBreak() override {
    closeGroup();
    rtf_ += "\\page "sv;
  }
  void closeParagraph() override {
    rtf_ += "\\par\n"sv;
    out_.complete();
  }
  void endDocument() override {
    rtf_ += "}\n"sv;
    out_.flush();
  }

 private:
  // A paragraph's opening control words; paragraphs of one format share them.
  void makeFormat(const ParagraphProperties &f) {
    formatTabs_.assign(f.tabStops.begin(), f.tabStops.end());
    formatFor_ = f;
    formatFor_.tabStops = formatTabs_;
    formatted_ = true;
    format_ = "\\pard\\plain"sv;
    format_ += AlignWord(f.alignment);
    auto word = [&](std::string_view name, std::int32_t value) {
      format_ += name;
      AppendInteger(format_, value);
    };
    word("\\li"sv, f.left);
    word("\\ri"sv, f.right);
    word("\\fi"sv, f.firstLine);
    word("\\sl"sv, f.lineSpacing);
    format_ += "\\slmult1"sv;
    for (const TabStop &tab : f.tabStops) {
      if (tab.kind == TabStop::Kind::Centre) {
        format_ += "\\tqc"sv;
      } else if (tab.kind == TabStop::Kind::Aligned && tab.character == U'.') {
        format_ += "\\tqdec"sv;
      }
      word("\\tx"sv, tab.position);
    }
    format_ += "\\f0\\fs24 "sv;
  }

  void addText(std::string_view utf8) {
    if (!inGroup_ && words_ != nullptr && !words_->empty()) {
      rtf_ += '{';
      rtf_ += *words_;
      rtf_ += ' ';
      inGroup_ = true;
    }
    Escape(rtf_, utf8);
  }

  void closeGroup() {
    if (!inGroup_) return;
    rtf_ += '}';
    inGroup_ = false;
  }

  documents::GatheredOutput out_;
  std::string &rtf_;  // what out_ gathers
  documents::StyleTexts controlWords_;
  const std::string *words_ = nullptr;  // the open span's control words
  bool inGroup_ = false;

  bool formatted_ = false;         // format_ has been made
  ParagraphProperties formatFor_;  // the format format_ shows, its tab stops in formatTabs_
  std::vector<TabStop> formatTabs_;
  std::string format_;
};

}  // namespace

std::unique_ptr<Sink> makeRtfSink(std::ostream &out, const DocumentOptions &options) {
  return makeParagraphSink(std::make_unique<RtfEvents>(out), options);
}

}  // namespace en4::host
