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

#include "en4/host/documents.h"
#include "paragraphs.h"

namespace en4::host {

namespace {

using documents::Paragraph;
using documents::Piece;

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

const char *AlignWord(std::int32_t align) {
  switch (align) {
    case so::kAlignRight: return "\\qr";
    case so::kAlignCentre: return "\\qc";
    case so::kAlignJustify: return "\\qj";
    default: return "\\ql";
  }
}

class RtfSink final : public documents::ParagraphSink {
 public:
  RtfSink(std::ostream &out, const DocumentOptions &options) : ParagraphSink(options), out_(out) {
    std::string head =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n"
        "{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}\n";
    if (!options.title.empty()) {
      head += "{\\info{\\title ";
      Escape(head, options.title);
      head += "}}\n";
    }
    head += "\\paperw12240\\paperh15840\\margl720\\margr720\\margt1440\\margb1440\\viewkind4\n";
    out_ << head;
  }

 protected:
  void writeParagraph(const Paragraph &paragraph) override {
    const documents::ParaFormat &f = paragraph.format;
    std::string rtf = "\\pard\\plain";
    rtf += AlignWord(f.align);
    rtf += "\\li" + std::to_string(f.left) + "\\ri" + std::to_string(f.right) + "\\fi" +
           std::to_string(f.first - f.left);
    rtf += "\\sl" + std::to_string(f.spacing) + "\\slmult1";
    for (const documents::TabStop &tab : f.tabs) {
      if (tab.type == 3) {
        rtf += "\\tqc";
      } else if (tab.type == 4 && tab.character == '.') {
        rtf += "\\tqdec";
      }
      rtf += "\\tx" + std::to_string(tab.position);
    }
    rtf += "\\f0\\fs24 ";
    for (const Piece &piece : paragraph.pieces) {
      switch (piece.kind) {
        case Piece::Kind::Text: writeText(rtf, piece); break;
        case Piece::Kind::Tab: rtf += "\\tab "; break;
        case Piece::Kind::PageBreak: rtf += "\\page "; break;
      }
    }
    rtf += "\\par\n";
    out_ << rtf;
  }

  void writeClosing() override { out_ << "}\n"; }

 private:
  static void writeText(std::string &rtf, const Piece &piece) {
    const std::uint32_t a = piece.style.attrs;
    std::string words;
    if (a & (documents::AttrBit(2) | documents::AttrBit(10))) words += "\\b";
    if (a & documents::AttrBit(3)) words += "\\ul";
    if (a & (documents::AttrBit(4) | documents::AttrBit(10))) words += "\\i";
    if (a & documents::AttrBit(11)) words += "\\super";
    if (a & documents::AttrBit(12)) words += "\\strike";
    if (piece.style.height > 0) words += "\\fs" + std::to_string(2 * piece.style.height);
    if (words.empty()) {
      Escape(rtf, piece.text);
      return;
    }
    rtf += '{' + words + ' ';
    Escape(rtf, piece.text);
    rtf += '}';
  }

  std::ostream &out_;
};

}  // namespace

std::unique_ptr<Sink> makeRtfSink(std::ostream &out, const DocumentOptions &options) {
  return std::make_unique<RtfSink>(out, options);
}

}  // namespace en4::host
