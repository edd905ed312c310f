/*
 * Assembles documents as plain byte vectors. A Run gathers the payload of one line, and a Document
 * appends such payloads, rulers, specs and font tables behind its header, with record() putting
 * the length and two flag bytes in front. The calls return their own object, so they chain, and
 * their order is the order of the bytes. RulerLine stands apart and makes the bytes that ruler()
 * wraps.
 */
#include "en4/builder.h"

#include <stdexcept>

namespace en4::builder {

namespace {

// Low byte first, whatever the host's own byte order: 0x0123 goes out as 23 01.
void Put16(Bytes &out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Append(Bytes &out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

}  // namespace

Run &Run::text(std::string_view s) {
  Append(bytes_, s);
  return *this;
}

Run &Run::repeat(std::uint8_t n, std::uint8_t ch) { return raw({0xF4, n, ch}); }
Run &Run::spaces(std::uint8_t n) { return raw({0xF5, n}); }
Run &Run::attribute(std::uint8_t a) { return raw({0xF8, a}); }
Run &Run::font(std::uint8_t index) { return raw({0xF8, 0xE6, index}); }
Run &Run::align(std::uint8_t v) { return raw({0xF8, 0xE7, v}); }
Run &Run::toggle12() { return raw({0xF8, 0xFD, 0x04, 0x4F}); }

Run &Run::percent(std::string_view keyword) {
  bytes_.push_back('%');
  return text(keyword);
}

Document::Document(std::uint16_t textStart) {
  if (textStart < 11) throw std::invalid_argument("text start must be 11 or more");
  bytes_.assign(textStart, 0);
  bytes_[0] = 'E';
  bytes_[1] = 'W';
  bytes_[2] = '4';
  bytes_[3] = static_cast<std::uint8_t>(textStart & 0xFF);
  bytes_[4] = static_cast<std::uint8_t>(textStart >> 8);
}

Document &Document::record(std::uint8_t flag1, std::uint8_t flag2, const Bytes &payload) {
  // A length of 0xFFFF is kept out because finish() writes those two bytes, where a length would
  // stand, as the end marker. The longest payload is 0xFFFE bytes.
  if (payload.size() >= 0xFFFF) throw std::invalid_argument("record payload too long");
  Put16(bytes_, static_cast<std::uint16_t>(payload.size()));
  bytes_.push_back(flag1);
  bytes_.push_back(flag2);
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  return *this;
}

Document &Document::text(const Run &run, LineEnd end) {
  switch (end) {
    case LineEnd::Paragraph: return record(0x04, 0x00, run.bytes());
    case LineEnd::Soft: return record(0x00, 0x10, run.bytes());
    case LineEnd::Plain: break;
  }
  return record(0x00, 0x00, run.bytes());
}

Document &Document::line(std::string_view s, LineEnd end, std::uint8_t attribute) {
  return text(Run(attribute).text(s), end);
}

Document &Document::empty() { return record(0x00, 0x00, {}); }

Document &Document::ruler(std::string_view rulerLine, std::uint8_t checkByte) {
  return ruler(Bytes(rulerLine.begin(), rulerLine.end()), checkByte);
}

Document &Document::ruler(const Bytes &rulerLine, std::uint8_t checkByte) {
  Bytes payload;
  Put16(payload, static_cast<std::uint16_t>(rulerLine.size()));
  payload.insert(payload.end(), rulerLine.begin(), rulerLine.end());
  payload.push_back(0);
  payload.push_back(0);
  payload.push_back(checkByte);
  return record(0x08, 0x00, payload);
}

Document &Document::spec(std::uint8_t b1, std::uint8_t b2, std::string_view filler) {
  Bytes payload;
  std::string fill(filler.empty() ? std::string_view("x") : filler);
  // The count is one less than the filler's size. An empty filler would wrap it to 0xFFFF, so "x"
  // stands in and gives 0.
  Put16(payload, static_cast<std::uint16_t>(fill.size() - 1));
  Append(payload, fill);
  payload.push_back(b1);
  payload.push_back(b2);
  return record(0xC0, 0x48, payload);
}

Document &Document::lineSpacing(std::string_view value) {
  // The spacing is found as text: after the first space, after the next
  // space, two bytes on.
  std::string fill = " LS xx";
  // For "1.5" the filler is " LS xx1.5": the spaces are at 0 and 3, and two bytes further on the
  // value starts at 6.
  fill += value;
  return spec(6, 13, fill);
}

Document &Document::fontTable(const std::vector<Font> &fonts) {
  Bytes payload = {0, 0, 9, 0, 0};
  Put16(payload, static_cast<std::uint16_t>(fonts.size()));
  // An entry takes 13 bytes, 6 of values and 7 zeros. One font makes 7 + 13 = 20 bytes, so the
  // padding to 16 acts on an empty table only.
  for (const Font &f : fonts) {
    Put16(payload, f.id);
    Put16(payload, 0);
    Put16(payload, static_cast<std::uint16_t>(f.sizeTenths));
    payload.insert(payload.end(), 7, 0);
  }
  while (payload.size() < 16) payload.push_back(0);
  return record(0x80, 0x00, payload);
}

Document &Document::bytes(const Bytes &raw) {
  bytes_.insert(bytes_.end(), raw.begin(), raw.end());
  return *this;
}

Bytes Document::finish() const {
  // Works on a copy, so the document can be extended and finished again.
  Bytes out = bytes_;
  out.insert(out.end(), {0xFF, 0xFF, 0x00, 0x00});
  return out;
}

Bytes RulerLine(int left, int right, std::span<const Stop> stops, char rightLetter) {
  Bytes line;
  int col = 0;
  auto fillTo = [&](int target) {
    // A mark takes a column itself: after 'L' at 8 the next free column is 9, and a stop at 8
    // throws.
    if (target < col) throw std::invalid_argument("ruler columns must increase");
    while (target - col > 0) {
      // The repeat count is one byte, so a wide gap is split: 600 columns become 255, 255 and 90.
      const int gap = target - col > 255 ? 255 : target - col;
      line.insert(line.end(), {0xF4, static_cast<std::uint8_t>(gap), '-'});
      col += gap;
    }
  };
  auto mark = [&](int column, char letter) {
    fillTo(column);
    line.push_back(static_cast<std::uint8_t>(letter));
    ++col;
  };
  mark(left, 'L');
  for (const Stop &s : stops) {
    mark(s.column, s.letter);
    // The align character follows its 'X' without moving col, so later columns do not shift.
    if (s.letter == 'X') line.push_back(static_cast<std::uint8_t>(s.align));
  }
  mark(right, rightLetter);
  return line;
}

}  // namespace en4::builder
