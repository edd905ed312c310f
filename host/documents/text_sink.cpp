// Plain UTF-8 text: every paragraph on a line of its own, ended by one
// newline; tabs as tab characters. A page break (special character 4) is
// written as a form feed, the one control character this output writes on
// purpose. Attributes, fonts and paragraph formats are not shown.
#include <ostream>

#include "en4/host/documents.h"
#include "paragraphs.h"

namespace en4::host {

namespace {

class TextSink final : public documents::ParagraphSink {
 public:
  TextSink(std::ostream &out, const DocumentOptions &options) : ParagraphSink(options), out_(out) {}

 protected:
  void writeParagraph(const documents::Paragraph &paragraph) override {
    for (const documents::Piece &piece : paragraph.pieces) {
      switch (piece.kind) {
        case documents::Piece::Kind::Text: out_ << piece.text; break;
        case documents::Piece::Kind::Tab: out_ << '\t'; break;
        case documents::Piece::Kind::PageBreak: out_ << '\f'; break;
      }
    }
    // The last line of a document that stops without a paragraph end still
    // gets its newline, so that the file ends with one.
    out_ << '\n';
  }

  void writeClosing() override {}

 private:
  std::ostream &out_;
};

}  // namespace

std::unique_ptr<Sink> makeTextSink(std::ostream &out, const DocumentOptions &options) {
  return std::make_unique<TextSink>(out, options);
}

}  // namespace en4::host
