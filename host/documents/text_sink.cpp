// Plain UTF-8 text: every paragraph on a line of its own, ended by one
// newline; tabs as tab characters, fields as their text. A page break is
// written as a form feed, the one control character this output writes on
// purpose. Attributes, fonts and paragraph formats are not shown.
//
// The paragraph model sends the text as it comes (Stream delivery), in runs;
// they are gathered in a block buffer, which is written to the stream when
// it fills and at the end of the document.
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string_view>

#include "en4/host/documents.h"
#include "en4/host/paragraphs.h"

namespace en4::host {

namespace {

class TextEvents final : public DocumentEvents {
 public:
  explicit TextEvents(std::ostream &out) : buffer_(std::make_unique<char[]>(kBlock)), out_(out) {
    pos_ = buffer_.get();
  }

  ~TextEvents() override {
    // Hands on what was gathered of a document that was not finished.
    if (finished_) return;
    try {
      flush();
    } catch (...) {
    }
  }

  void openParagraph(const ParagraphProperties &paragraph) override {
    if (paragraph.pageBreakBefore) put("\f");
  }
  void closeParagraph() override { put("\n"); }
  void insertText(std::string_view utf8) override { put(utf8); }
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
    if (static_cast<std::size_t>(buffer_.get() + kBlock - pos_) < text.size()) [[unlikely]] {
      flush();
      if (text.size() > kBlock) {
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        return;
      }
    }
    std::memcpy(pos_, text.data(), text.size());
    pos_ += text.size();
  }

  void flush() {
    const char *start = buffer_.get();
    if (pos_ != start) out_.write(start, pos_ - start);
    pos_ = buffer_.get();
  }

  char *pos_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::ostream &out_;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<Sink> makeTextSink(std::ostream &out, const DocumentOptions &options) {
  return makeParagraphSink(std::make_unique<TextEvents>(out), options, Delivery::Stream);
}

}  // namespace en4::host
