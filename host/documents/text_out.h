// What the HTML and RTF generators write their text with: a set of byte
// values kept as a table, with the scan for the first byte of the set in a
// text (so that a run of bytes that need no escape is found in one pass and
// copied in one piece), integers in decimal, the texts of recent styles, and
// the output gathered in blocks.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "en4/host/paragraphs.h"

namespace en4::host::documents {

class ByteSet {
 public:
  // The bytes b for which in(b) holds.
  template <typename Predicate>
  static constexpr ByteSet Of(Predicate in) {
    ByteSet set;
    for (std::size_t b = 0; b < 256; ++b) set.table_[b] = in(static_cast<unsigned char>(b)) ? 1 : 0;
    return set;
  }

  constexpr bool contains(unsigned char b) const { return table_[b] != 0; }

  // The number of bytes at the start of `text` that are not in the set.
  constexpr std::size_t spanWithout(std::string_view text) const {
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Eight lookups at a time and one branch on their union.
    for (; i + 8 <= n; i += 8) {
      if ((at(text, i) | at(text, i + 1) | at(text, i + 2) | at(text, i + 3) | at(text, i + 4) |
           at(text, i + 5) | at(text, i + 6) | at(text, i + 7)) != 0)
        break;
    }
    while (i < n && at(text, i) == 0) ++i;
    return i;
  }

 private:
  constexpr std::uint8_t at(std::string_view text, std::size_t i) const {
    return table_[static_cast<unsigned char>(text[i])];
  }

  std::array<std::uint8_t, 256> table_{};
};

inline void AppendInteger(std::string &out, std::int64_t value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// What a generator writes for a style (a span's opening tag, say), kept for
// the few styles met last: a document's spans take turns among a handful.
class StyleTexts {
 public:
  // The text for `style`, made by make(text) when it is not kept.
  template <typename Make>
  const std::string &of(const SpanProperties &style, Make &&make) {
    for (std::size_t i = 0; i < used_; ++i) {
      if (entries_[i].style == style) return entries_[i].text;
    }
    Entry &entry = used_ < entries_.size() ? entries_[used_++] : entries_[next_++ % entries_.size()];
    entry.style = style;
    entry.text.clear();
    make(entry.text);
    return entry.text;
  }

 private:
  struct Entry {
    SpanProperties style;
    std::string text;
  };
  std::array<Entry, 8> entries_;
  std::size_t used_ = 0;
  std::size_t next_ = 0;  // the next to make way, once all are used
};

// A generator's output, gathered in `text` and written to the stream a block
// at a time.
class GatheredOutput {
 public:
  static constexpr std::size_t kBlock = 256 * 1024;

  explicit GatheredOutput(std::ostream &out) : out_(out) { text.reserve(kBlock + kBlock / 4); }
  // Hands on what is complete (of a document that was not finished).
  ~GatheredOutput() {
    try {
      write(complete_);
    } catch (...) {
    }
  }
  GatheredOutput(const GatheredOutput &) = delete;
  GatheredOutput &operator=(const GatheredOutput &) = delete;

  std::string text;  // appended to by the generator

  // All of `text` is complete (a whole paragraph, say): written once it
  // fills a block.
  void complete() {
    complete_ = text.size();
    if (complete_ >= kBlock) write(complete_);
  }
  // Writes all of `text` (the end of the document).
  void flush() { write(text.size()); }

 private:
  void write(std::size_t size) {
    if (size != 0) out_.write(text.data(), static_cast<std::streamsize>(size));
    text.erase(0, size);
    complete_ = 0;
  }

  std::ostream &out_;
  std::size_t complete_ = 0;  // the bytes of `text` that are complete
};

}  // namespace en4::host::documents
