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
#include <exception>
#include <memory>
#include <ostream>
#include <string>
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
    for (std::size_t code = 0; code < 256; ++code) {
      const std::string &utf8 = codePage.utf8(static_cast<std::uint8_t>(code));
      codes_[code] = utf8;
      length_[code] = utf8.size();
      std::memcpy(&head_[code], utf8.data(), std::min(utf8.size(), sizeof head_[code]));
      longest = std::max(longest, utf8.size());
    }
    // Room past the block's end for one character of any length, and for
    // the whole head that the fast path copies.
    short_ = longest <= sizeof head_[0];
    const std::size_t slack = std::max(longest, sizeof head_[0]);
    buffer_ = std::make_unique<char[]>(kBlock + slack);
    pos_ = buffer_.get();
    lineStart_ = pos_;
    end_ = buffer_.get() + kBlock;
  }

  ~TextSink() override {
    // Hands on what was gathered of a document that was not finished.
    if (finished_ || error_) return;
    try {
      flush();
    } catch (...) {
    }
  }

  CharFunction charFunction() noexcept override { return short_ ? &take<true> : &take<false>; }

  void charOut(std::int32_t ch) override {
    take<false>(*this, ch);
    throwKept();
  }

  void specialChar(std::int32_t code, std::int32_t) override {
    throwKept();
    switch (code) {
      case so::kSpecialTab: put("\t"); break;
      case so::kSpecial4: put("\f"); break;
      case so::kSpecial6: put("\u2022"); break;
      case so::kSpecial7: put(codes_[0xC4]); break;
      case so::kSpecialDate: put(fields_.date); break;
      case so::kSpecialTime: put(fields_.time); break;
      default: break;
    }
  }

  void charAttr(std::int32_t, std::int32_t) override { throwKept(); }

  std::int32_t breakOut(std::int32_t type, std::int32_t) override {
    throwKept();
    if (type == so::kBreakParagraph || (type == so::kBreakDocument && open())) endLine();
    return 0;
  }

  void finish() override {
    throwKept();
    if (finished_) return;
    if (open()) endLine();
    flush();
    finished_ = true;
    // Nothing fits any more: later characters take the slow path and stop there.
    end_ = pos_;
  }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;

  // One character: its UTF-8 bytes from the table into the block. `Short`:
  // no code's form is longer than its head, as in every common code page.
  template <bool Short>
  static std::int32_t take(Sink &sink, std::int32_t ch) noexcept {
    auto &self = static_cast<TextSink &>(sink);
    const auto code = static_cast<std::uint32_t>(ch);
    if (code < 256 && self.pos_ < self.end_) [[likely]] {
      const std::size_t n = self.length_[code];
      if (Short || n <= sizeof self.head_[code]) [[likely]] {
        std::memcpy(self.pos_, &self.head_[code], sizeof self.head_[code]);
        self.pos_ += n;
        return 0;
      }
    }
    self.takeSlowly(code);
    return 0;
  }

  // A character when the block is full, after finish(), outside the 8-bit
  // range, or longer than its head. What it throws is kept for the next other call.
  [[gnu::noinline]] void takeSlowly(std::uint32_t code) noexcept {
    if (error_) return;
    try {
      put(code < 256 ? std::string_view(codes_[code]) : std::string_view("\uFFFD"));
    } catch (...) {
      error_ = std::current_exception();
      end_ = pos_;  // every later character comes here, and is dropped
    }
  }

  void throwKept() {
    if (error_) std::rethrow_exception(error_);
  }

  // Whether the paragraph has content: something shown since the line
  // began in the block, or before the block was last written.
  bool open() const { return open_ || pos_ != lineStart_; }

  void flush() {
    const char *start = buffer_.get();
    open_ = open();
    if (pos_ != start) out_.write(start, pos_ - start);
    pos_ = buffer_.get();
    lineStart_ = pos_;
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
    lineStart_ = pos_;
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

  // What every character touches first.
  char *pos_ = nullptr;
  char *end_ = nullptr;        // the block's end; the buffer holds some slack past it
  char *lineStart_ = nullptr;  // where the paragraph's text in the block begins
  bool open_ = false;          // the paragraph has content before lineStart_

  bool finished_ = false;
  bool short_ = true;             // no code's form is longer than its head
  std::uint64_t head_[256] = {};  // the first bytes of each code's UTF-8 form
  std::size_t length_[256] = {};  // the length of each code's UTF-8 form
  std::unique_ptr<char[]> buffer_;
  std::ostream &out_;
  documents::FieldTexts fields_;
  std::string codes_[256];    // each code's UTF-8 form
  std::exception_ptr error_;  // thrown while taking a character, not yet passed on
};

}  // namespace

std::unique_ptr<Sink> makeTextSink(std::ostream &out, const DocumentOptions &options) {
  return std::make_unique<TextSink>(out, options);
}

}  // namespace en4::host
