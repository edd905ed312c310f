// A small builder of "Enable Word Processor 4.x" documents, for tests,
// benchmarks, fuzz seeds and the bundled examples.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace en4::builder {

using Bytes = std::vector<std::uint8_t>;

// Attribute byte values of the text-run attribute escape.
namespace attr {
inline constexpr std::uint8_t kPlain = 0x10;
inline constexpr std::uint8_t kBit04 = 0x04;  // attribute 2
inline constexpr std::uint8_t kBit08 = 0x08;  // attribute 3
inline constexpr std::uint8_t kBit40 = 0x40;  // attribute 4
inline constexpr std::uint8_t kBit80 = 0x80;  // attribute 11; with 0x40, attribute 10
}  // namespace attr

// The payload of one text record: one line. The first byte of a payload is
// always read as an escape code, so a run starts with its attribute byte.
class Run {
 public:
  explicit Run(std::uint8_t attribute = attr::kPlain) { bytes_.push_back(attribute); }

  Run &text(std::string_view s);                  // plain bytes as they stand
  Run &tab() { return byte(0x09); }               // one tab
  Run &repeat(std::uint8_t n, std::uint8_t ch);   // 0xF4 n ch
  Run &spaces(std::uint8_t n);                    // 0xF5 n
  Run &attribute(std::uint8_t a);                 // 0xF8 a, a in 0x01..0xDF
  Run &font(std::uint8_t index);                  // 0xF8 0xE6 index
  Run &align(std::uint8_t v);                     // 0xF8 0xE7 v: 0 centre, 1 right
  Run &toggle12();                                // 0xF8 0xFD 0x04 0x4F
  Run &indent() { return byte('#'); }             // indent marker
  Run &percent(std::string_view keyword);         // '%' keyword
  Run &special7() { return byte(0xC4); }
  Run &bell() { return byte(0x07); }
  Run &byte(std::uint8_t b) {
    bytes_.push_back(b);
    return *this;
  }
  Run &raw(std::initializer_list<std::uint8_t> bs) {
    bytes_.insert(bytes_.end(), bs);
    return *this;
  }

  const Bytes &bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

enum class LineEnd {
  Paragraph,  // first flag byte 0x04: the paragraph ends
  Soft,       // second flag byte 0x10: joined to the next line by a space
  Plain,      // no flag: ends the paragraph only when short or forced
};

struct Font {
  std::uint16_t id;
  std::int16_t sizeTenths;  // height times 10
};

class Document {
 public:
  // A header whose text start is `textStart` (at least 11).
  explicit Document(std::uint16_t textStart = 16);

  // Any record with the given flag bytes and payload.
  Document &record(std::uint8_t flag1, std::uint8_t flag2, const Bytes &payload);
  Document &text(const Run &run, LineEnd end = LineEnd::Paragraph);
  // A line of plain text with the attribute byte `attribute`.
  Document &line(std::string_view s, LineEnd end = LineEnd::Paragraph, std::uint8_t attribute = attr::kPlain);
  Document &empty();  // a paragraph break
  // A ruler record over `rulerLine` (ruler characters and 0xF4 repeats).
  Document &ruler(std::string_view rulerLine, std::uint8_t checkByte = 0);
  Document &ruler(const Bytes &rulerLine, std::uint8_t checkByte = 0);
  Document &spec(std::uint8_t b1, std::uint8_t b2, std::string_view filler = "");
  Document &lineSpacing(std::string_view value);  // e.g. "1.5" or "2"
  Document &forceBreak() { return spec(8, 12); }
  Document &special4() { return spec(10, 10); }
  Document &fontTable(const std::vector<Font> &fonts);
  Document &other(const Bytes &payload) { return record(0x20, 0x00, payload); }
  Document &bytes(const Bytes &raw);  // raw bytes, outside any record

  // The document so far, ended by the end marker.
  Bytes finish() const;
  // The document so far without an end marker (a truncated body).
  const Bytes &unfinished() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Makes a ruler line with 'L' at column `left`, the given stops, and the
// right margin letter ('R' or 'J') at column `right`. Columns between them are
// filled with repeats of '-', since a plain filler byte takes no column.
struct Stop {
  int column;
  char letter;  // 'T', '^', 'N', 'X' (aligned on `align`), or an indent marker
  char align = 0;
};
Bytes RulerLine(int left, int right, std::span<const Stop> stops, char rightLetter = 'R');
inline Bytes RulerLine(int left, int right, std::initializer_list<Stop> stops = {}, char rightLetter = 'R') {
  return RulerLine(left, right, std::span<const Stop>(stops.begin(), stops.size()), rightLetter);
}

}  // namespace en4::builder
