// Plain UTF-8 text: every paragraph on a line of its own, ended by one
// newline; tabs as tab characters, fields as their text. A page break is
// written as a form feed, the one control character this output writes on
// purpose. Attributes, fonts and paragraph formats are not shown.
//
// The text is gathered in a block buffer that the paragraph model writes the
// characters into (BufferedText), and written to the stream when it fills
// and at the end of the document.
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string_view>

#include "buffered_text.h"
#include "en4/host/documents.h"

namespace en4::host {

namespace {

class TextEvents final : public documents::BufferedText {
 public:
  explicit TextEvents(std::ostream &out)
      : buffer_(std::make_unique_for_overwrite<char[]>(kBlock + kSlack)), out_(out) {
    pos = buffer_.get();
    end = pos + kBlock;
  }

  ~TextEvents() override {
    // Hands on what was gathered of a document that was not finished.
    if (finished_) return;
    try {
      flush();
    } catch (...) {
    }
  }

  void makeRoom(std::size_t) override { flush(); }

  void openParagraph(const ParagraphProperties &paragraph) override {
    if (paragraph.pageBreakBefore) put("\f");
  }
  void closeParagraph() override { put("\n"); }
  void insertTab() override { put("\t"); }
  void insertField(FieldKind, std::string_view shown) override { put(shown); }
  void insertPageBreak() override { put("\f"); }
  void endDocument() override {
    flush();
    finished_ = true;
  }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;

  void put(std::string_view text) {
    // pos may stand past end, in the slack.
    if (end - pos < static_cast<std::ptrdiff_t>(text.size())) [[unlikely]] {
      flush();
      if (text.size() > kBlock) {
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        return;
      }
    }
    std::memcpy(pos, text.data(), text.size());
    pos += text.size();
  }

  void flush() {
    const char *start = buffer_.get();
    if (pos != start) out_.write(start, pos - start);
    pos = buffer_.get();
  }

  std::unique_ptr<char[]> buffer_;
  std::ostream &out_;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<Sink> makeTextSink(std::ostream &out, const DocumentOptions &options) {
  return documents::makeBufferedTextSink(std::make_unique<TextEvents>(out), options);
}

}  // namespace en4::host
