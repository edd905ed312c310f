// What the HTML and RTF generators write their text with: the sets of bytes
// that need an escape (byte_set.h), integers in decimal, the texts of recent
// styles, and the output gathered in blocks.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "byte_set.h"
#include "en4/host/paragraphs.h"

namespace en4::host::documents {

inline void AppendInteger(std::string &out, std::int64_t value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// What a generator writes for a style (a span's opening tag, say), kept in
// a table of 128 places by a hash of the style, one style a place: a
// document's spans take turns among a handful of styles, and rarely among
// more than a few dozen.
class StyleTexts {
 public:
  // The text for `style`, made by make(text) when it is not kept.
  template <typename Make>
  const std::string &of(const SpanProperties &style, Make &&make) {
    Entry &entry = entries_[placeOf(style)];
    if (!entry.made || !(entry.style == style)) {
      entry.style = style;
      entry.made = true;
      entry.text.clear();
      make(entry.text);
    }
    return entry.text;
  }

 private:
  static constexpr std::size_t kPlaces = 128;

  static constexpr std::size_t placeOf(const SpanProperties &style) {
    const std::uint32_t h = style.attributes * 0x9E3779B1u ^
                            static_cast<std::uint32_t>(style.font) * 0x85EBCA77u ^
                            static_cast<std::uint32_t>(style.height) * 0xC2B2AE3Du;
    return (h ^ (h >> 15)) % kPlaces;
  }

  struct Entry {
    SpanProperties style;
    bool made = false;
    std::string text;
  };
  std::array<Entry, kPlaces> entries_;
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
