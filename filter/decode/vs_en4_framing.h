// The framing of a document: the header's text start and zero bytes, and the
// body as a sequence of records, each a length word, two flag bytes and the
// payload, ended by the end marker.
//
// Header-only and free of the filter's other parts: the filter's open, section
// scan and record reader use it, and so do the host layer's detection and
// `en4 info`, each compiled with its own copy. Bytes are handed in the way the
// filter's fetch hands them out: 0 to 255, or -1 past the end of the input.
#pragma once

#include <cstdint>

namespace en4::framing {

// Header (file offsets).
inline constexpr std::uint32_t kTextStartAt = 3;  // 16-bit little-endian, signed
inline constexpr std::uint32_t kZeroBytesAt = 6;
inline constexpr std::uint32_t kZeroBytes = 5;
inline constexpr std::uint32_t kFileHeaderSize = kZeroBytesAt + kZeroBytes;  // 11

// Record header: length word (payload bytes only), first and second flag byte.
inline constexpr std::uint32_t kRecordHeaderSize = 4;
inline constexpr std::uint16_t kEndMarker = 0xFFFF;
// Of the first flag byte bit 0x10 never matters; of the second only bits
// 0x02, 0x08, 0x10 and 0x40 do.
inline constexpr std::uint8_t kFlag1Mask = 0xEF;
inline constexpr std::uint8_t kFlag2Mask = 0x5A;

// The most payload bytes a text record may hold and still be read to its
// end: the text run compares its remaining count, less the opening escape, as
// a signed 16-bit number, so a longer record ends its run after the escape
// and the record reader takes its next header from inside the payload.
inline constexpr std::uint16_t kLongestTextPayload = 0x8000;

// The section scan's font table: a record whose masked first flag byte has
// bit 0x80 and whose payload holds at least 16 bytes is a candidate; its
// payload byte 2 is the kind, 9 for the font table.
inline constexpr std::uint8_t kFontTableFlag = 0x80;
inline constexpr std::uint16_t kFontTableMinLength = 16;
inline constexpr std::uint32_t kFontTableKindAt = 2;
inline constexpr std::int32_t kFontTableKind = 9;

enum class RecordKind { Ruler, Text, Spec, Other, Empty, EndMarker };

// A record header: payload length and the two flag bytes, already masked.
struct RecordHeader {
  std::uint16_t length;
  std::uint8_t m1;
  std::uint8_t m2;
  bool atEnd;  // the end marker, or the input ran out inside the header
};

// The length word from its two bytes as fetched, put together the way the
// 16-bit reader does it, so that bytes past the end give what it gives: one
// byte b left reads as 0xFF00 + b (0xFFFF, the end marker, for a lone 0xFF),
// none as 0xFEFF.
constexpr std::uint16_t HeaderLength(std::int32_t lo, std::int32_t hi) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(lo) + (static_cast<std::uint16_t>(hi) << 8));
}

// A header one of whose four bytes lies past the end of the input. It ends the
// body, as the end marker does.
constexpr bool HeaderCut(std::int32_t lo, std::int32_t hi, std::int32_t f1, std::int32_t f2) noexcept {
  return (lo | hi | f1 | f2) < 0;
}

// The header from its four bytes as fetched. (The filter's record reader
// spells the same out over its held position: through this function GCC
// allocated the reader's registers worse, about 1 % more instructions.)
constexpr RecordHeader DecodeHeader(std::int32_t lo, std::int32_t hi, std::int32_t f1,
                                    std::int32_t f2) noexcept {
  const std::uint16_t length = HeaderLength(lo, hi);
  const bool cut = HeaderCut(lo, hi, f1, f2);
  return {length, static_cast<std::uint8_t>(f1 & kFlag1Mask), static_cast<std::uint8_t>(f2 & kFlag2Mask),
          cut || length == kEndMarker};
}

// The flags of a text record: of the first byte at most bit 0x04 (a hard
// end), of the second at most bit 0x10. Such flags can never make a ruler, so
// this test alone tells a text record.
constexpr bool HasTextFlags(const RecordHeader &h) noexcept { return ((h.m1 & ~0x04) | (h.m2 & ~0x10)) == 0; }

// The kind of a record that is neither empty nor the end marker, from its
// masked flag bytes: the tests go in this order and the first that fits
// decides.
constexpr RecordKind KindOfFlags(const RecordHeader &h) noexcept {
  if ((h.m1 & 0x08) && !(h.m2 & 0x02)) return RecordKind::Ruler;
  if (HasTextFlags(h)) return RecordKind::Text;
  if (h.m1 == 0xC0 && h.m2 == 0x48) return RecordKind::Spec;
  return RecordKind::Other;
}

// The kind of a record from its length and its masked flag bytes. The length
// is tested first: a length of 0 is an empty record and 0xFFFF the end marker,
// whatever the flags.
constexpr RecordKind Classify(std::uint16_t length, std::uint8_t m1, std::uint8_t m2) noexcept {
  if (length == 0) return RecordKind::Empty;
  if (length == kEndMarker) return RecordKind::EndMarker;
  return KindOfFlags(RecordHeader{length, m1, m2, false});
}

// The same from the flag bytes as stored.
constexpr RecordKind ClassifyRecord(std::uint16_t length, std::uint8_t flag1, std::uint8_t flag2) noexcept {
  return Classify(length, static_cast<std::uint8_t>(flag1 & kFlag1Mask),
                  static_cast<std::uint8_t>(flag2 & kFlag2Mask));
}

constexpr bool IsFontTableCandidate(const RecordHeader &h) noexcept {
  return (h.m1 & kFontTableFlag) && h.length >= kFontTableMinLength;
}

// Where reading starts for the header's text start word: the word is signed,
// and the position it gives is taken as unsigned 32-bit, so a word of 0x8000
// or more lies past the end of any file.
constexpr std::uint32_t TextStart(std::uint16_t word) noexcept {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(word)));
}

// A byte source for the walks below:
//   std::int32_t Fetch();              the next byte, or -1 past the end
//   std::uint32_t Tell();              the position of the next byte
//   void SeekTo(std::uint32_t pos);
//   RecordHeader ReadHeader();         four fetches through DecodeHeader
// (ReadHeader is the source's own so that a buffered source can take the
// four bytes in one step.)

// Bytes in memory as a byte source.
class BytesSource {
 public:
  BytesSource(const std::uint8_t *bytes, std::uint64_t size) noexcept : bytes_(bytes), size_(size) {}
  std::int32_t Fetch() noexcept { return pos_ < size_ ? bytes_[pos_++] : -1; }
  std::uint32_t Tell() const noexcept { return pos_; }
  void SeekTo(std::uint32_t pos) noexcept { pos_ = pos; }
  RecordHeader ReadHeader() noexcept {
    const std::int32_t lo = Fetch(), hi = Fetch(), f1 = Fetch(), f2 = Fetch();
    return DecodeHeader(lo, hi, f1, f2);
  }

 private:
  const std::uint8_t *bytes_;
  std::uint64_t size_;
  std::uint32_t pos_ = 0;
};

// The header check: the five bytes from offset 6 must be there and be zero.
template <class Source>
bool HeaderFits(Source &src) noexcept {
  src.SeekTo(kZeroBytesAt);
  for (std::uint32_t i = 0; i < kZeroBytes; ++i)
    if (src.Fetch() != 0) return false;
  return true;
}

enum class WalkStop : std::uint8_t {
  EndMarker,   // a length word of 0xFFFF
  EndOfInput,  // a header cut short by the end of the input
  Visitor,     // the visitor asked to stop
};

struct WalkEnd {
  WalkStop stop;
  std::uint32_t offset;  // of the header that ended the walk; with Visitor, of the next header
};

// Walks the records from the source's position, each at the end of the one
// before: the payload's start plus its length, however much of the payload
// the visitor read. `visit(const RecordHeader &, std::uint32_t payload)` is
// called for every record but the end marker and returns false to stop after
// that record; the source is moved to the next header either way.
template <class Source, class Visit>
WalkEnd WalkRecords(Source &src, Visit &&visit) noexcept {
  std::uint32_t at = src.Tell();
  for (;;) {
    const RecordHeader h = src.ReadHeader();
    if (h.atEnd) return {h.length == kEndMarker ? WalkStop::EndMarker : WalkStop::EndOfInput, at};
    const std::uint32_t payload = src.Tell();
    const bool goOn = visit(h, payload);
    at = payload + h.length;
    src.SeekTo(at);
    if (!goOn) return {WalkStop::Visitor, at};
  }
}

}  // namespace en4::framing
