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
#include <ostream>
#include <string>
#include <string_view>

#include "code_page.h"
#include "en4/host/documents.h"
#include "en4/host/paragraphs.h"

namespace en4::host {

namespace {

void Escape(std::string &out, std::string_view utf8) {
  documents::ForEachCodePoint(utf8, [&](char32_t cp) {
    if (cp == '\\' || cp == '{' || cp == '}') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (cp >= 0x20 && cp < 0x7F) {
      out.push_back(static_cast<char>(cp));
    } else {
      // \u takes a signed 16-bit value; code points beyond the BMP go as a
      // surrogate pair.
      auto unit = [&](std::uint32_t u) {
        out += "\\u" +
               std::to_string(u >= 0x8000 ? static_cast<std::int32_t>(u) - 0x10000
                                          : static_cast<std::int32_t>(u)) +
               "?";
      };
      if (cp >= 0x10000) {
        const std::uint32_t v = cp - 0x10000;
        unit(0xD800 + (v >> 10));
        unit(0xDC00 + (v & 0x3FF));
      } else {
        unit(cp);
      }
    }
  });
}

const char *AlignWord(Alignment align) {
  switch (align) {
    case Alignment::Right: return "\\qr";
    case Alignment::Centre: return "\\qc";
    case Alignment::Justify: return "\\qj";
    case Alignment::Left: break;
  }
  return "\\ql";
}

std::string ControlWords(const SpanProperties &span) {
  std::string words;
  if (span.bold()) words += "\\b";
  if (span.underline()) words += "\\ul";
  if (span.italic()) words += "\\i";
  if (span.superscript()) words += "\\super";
  if (span.strikeThrough()) words += "\\strike";
  if (span.height > 0) words += "\\fs" + std::to_string(2 * span.height);
  return words;
}

// A paragraph is gathered into one string and written at its end; a span's
// text between tabs and page breaks is one group of its control words.
class RtfEvents final : public DocumentEvents {
 public:
  explicit RtfEvents(std::ostream &out) : out_(out) {}

  void startDocument(const DocumentProperties &document) override {
    std::string head =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n"
        "{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}\n";
    if (!document.title.empty()) {
      head += "{\\info{\\title ";
      Escape(head, document.title);
      head += "}}\n";
    }
    head += "\\paperw12240\\paperh15840\\margl720\\margr720\\margt1440\\margb1440\\viewkind4\n";
    out_ << head;
  }

  void openParagraph(const ParagraphProperties &f) override {
    rtf_ = "\\pard\\plain";
    rtf_ += AlignWord(f.alignment);
    rtf_ += "\\li" + std::to_string(f.left) + "\\ri" + std::to_string(f.right) + "\\fi" +
            std::to_string(f.firstLine);
    rtf_ += "\\sl" + std::to_string(f.lineSpacing) + "\\slmult1";
    for (const TabStop &tab : f.tabStops) {
      if (tab.kind == TabStop::Kind::Centre) {
        rtf_ += "\\tqc";
      } else if (tab.kind == TabStop::Kind::Aligned && tab.character == U'.') {
        rtf_ += "\\tqdec";
      }
      rtf_ += "\\tx" + std::to_string(tab.position);
    }
    rtf_ += "\\f0\\fs24 ";
    if (f.pageBreakBefore) rtf_ += "\\page ";
  }

  void openSpan(const SpanProperties &span) override { words_ = ControlWords(span); }
  void closeSpan() override { closeGroup(); }
  void insertText(std::string_view utf8) override { addText(utf8); }
  void insertField(FieldKind, std::string_view shown) override { addText(shown); }
  void insertTab() override {
    closeGroup();
    rtf_ += "\\tab ";
  }
  void insertPageBreak() override {
    closeGroup();
    rtf_ += "\\page ";
  }
  void closeParagraph() override {
    rtf_ += "\\par\n";
    out_ << rtf_;
  }
  void endDocument() override { out_ << "}\n"; }

 private:
  void addText(std::string_view utf8) {
    if (!inGroup_ && !words_.empty()) {
      rtf_ += '{' + words_ + ' ';
      inGroup_ = true;
    }
    Escape(rtf_, utf8);
  }

  void closeGroup() {
    if (!inGroup_) return;
    rtf_ += '}';
    inGroup_ = false;
  }

  std::ostream &out_;
  std::string rtf_;    // the paragraph
  std::string words_;  // the open span's control words
  bool inGroup_ = false;
};

}  // namespace

std::unique_ptr<Sink> makeRtfSink(std::ostream &out, const DocumentOptions &options) {
  return makeParagraphSink(std::make_unique<RtfEvents>(out), options);
}

}  // namespace en4::host
