// Plain UTF-8 text: every paragraph on a line of its own, ended by one
// newline; tabs as tab characters. A page break (special character 4) is
// written as a form feed, the one control character this output writes on
// purpose. Attributes, fonts and paragraph formats are not shown.
//
// Text needs none of the paragraph model the other generators build: each
// character's UTF-8 bytes go straight into a block buffer, which is written
// to the stream when it fills and at finish(). The bytes are the ones the
// paragraph model would give: a paragraph has content once a character or
// a shown special character arrives, and a document that ends inside a
// paragraph with content still ends its line.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string_view>

#include "code_page.h"
#include "en4/host/documents.h"
#include "paragraphs.h"

namespace en4::host {

namespace {

class TextSink final : public Sink {
 public:
  TextSink(std::ostream &out, const DocumentOptions &options)
      : out_(out), fields_(documents::MakeFieldTexts(options)) {
    const documents::CodePage codePage(options.encoding);
    std::size_t longest = 0;
    for (int code = 0; code < 256; ++code) {
      const std::string &utf8 = codePage.utf8(static_cast<std::uint8_t>(code));
      Code &entry = codes_[static_cast<std::size_t>(code)];
      entry.text = utf8;
      entry.length = utf8.size();
      std::memcpy(entry.head, utf8.data(), std::min(utf8.size(), sizeof entry.head));
      longest = std::max(longest, utf8.size());
    }
    // Room past the block's end for one character of any length, and for
    // the whole head that the fast path copies.
    const std::size_t slack = std::max(longest, sizeof(Code::head));
    buffer_ = std::make_unique<char[]>(kBlock + slack);
    pos_ = buffer_.get();
    end_ = buffer_.get() + kBlock;
  }

  ~TextSink() override {
    // Hands on what was gathered of a document that was not finished.
    if (finished_) return;
    try {
      flush();
    } catch (...) {
    }
  }

  void charOut(std::int32_t ch) override {
    const auto code = static_cast<std::uint32_t>(ch);
    if (code < 256 && pos_ < end_) [[likely]] {
      const Code &entry = codes_[code];
      std::memcpy(pos_, entry.head, sizeof entry.head);
      if (entry.length > sizeof entry.head) [[unlikely]]
        std::memcpy(pos_, entry.text.data(), entry.length);
      pos_ += entry.length;
      open_ = true;
      return;
    }
    if (code < 256) {
      put(codes_[code].text);
    } else {
      put("\uFFFD");
    }
  }

  void specialChar(std::int32_t code, std::int32_t) override {
    switch (code) {
      case so::kSpecialTab: put("\t"); break;
      case so::kSpecial4: put("\f"); break;
      case so::kSpecial6: put("\u2022"); break;
      case so::kSpecial7: put(codes_[0xC4].text); break;
      case so::kSpecialDate: put(fields_.date); break;
      case so::kSpecialTime: put(fields_.time); break;
      default: break;
    }
  }

  std::int32_t breakOut(std::int32_t type, std::int32_t) override {
    if (type == so::kBreakParagraph || (type == so::kBreakDocument && open_)) endLine();
    return 0;
  }

  void finish() override {
    if (finished_) return;
    if (open_) endLine();
    flush();
    finished_ = true;
    // Nothing fits any more: later calls take the slow path and stop there.
    end_ = pos_;
  }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;

  struct Code {
    char head[8] = {};       // the first bytes of `text`, copied whole
    std::size_t length = 0;  // of `text`
    std::string text;        // UTF-8
  };

  void flush() {
    const char *start = buffer_.get();
    if (pos_ != start) out_.write(start, pos_ - start);
    pos_ = buffer_.get();
  }

  // Adds content to the paragraph.
  void put(std::string_view text) {
    if (finished_) return;
    append(text);
    open_ = true;
  }

  void endLine() {
    if (finished_) return;
    append("\n");
    open_ = false;
  }

  void append(std::string_view text) {
    // pos_ may stand past the block's end, in the slack.
    if (end_ - pos_ < static_cast<std::ptrdiff_t>(text.size())) {
      flush();
      if (text.size() > kBlock) {
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        return;
      }
    }
    std::memcpy(pos_, text.data(), text.size());
    pos_ += text.size();
  }

  std::ostream &out_;
  documents::FieldTexts fields_;
  Code codes_[256];
  std::unique_ptr<char[]> buffer_;
  char *pos_ = nullptr;
  char *end_ = nullptr;  // the block's end; the buffer holds some slack past it
  bool open_ = false;    // the paragraph has content
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<Sink> makeTextSink(std::ostream &out, const DocumentOptions &options) {
  return std::make_unique<TextSink>(out, options);
}

}  // namespace en4::host
