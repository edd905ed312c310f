// Shared pieces of the document reader.
#pragma once

#include <cstdint>

#include "decode/vs_en4_framing.h"
#include "interface/vs_en4_proc.h"
#include "io/vs_en4_stream.h"

namespace en4 {

static_assert(SO_LINE_TWIPS == SO_LINE_COLUMNS * SO_TWIPS_PER_COLUMN);

// The twips of a ruler column, as the host is given positions and indents,
// in 32-bit wrapping arithmetic.
constexpr std::uint32_t ColumnTwips(std::int32_t column) noexcept {
  return static_cast<std::uint32_t>(column) * std::uint32_t{SO_TWIPS_PER_COLUMN};
}

using framing::RecordHeader;

// A record header read from the stream itself, byte by byte: a header that
// the buffer does not hold whole, at most once a buffer (2 KiB) of input,
// kept out of the record loop's path.
[[gnu::cold, gnu::noinline]] inline RecordHeader FetchRecordHeader(CharStream *s) noexcept {
  const std::int32_t lo = Fetch(s), hi = Fetch(s), f1 = Fetch(s), f2 = Fetch(s);
  return framing::DecodeHeader(lo, hi, f1, f2);
}

// Reads one record header through a held position: framing::DecodeHeader
// over the four bytes, spelt out for the bytes the buffer holds.
inline RecordHeader ReadRecordHeader(CharStream *s, HeldPosition &at) noexcept {
  if (at.Holds(4)) [[likely]] {
    // Bytes the buffer holds: none of them lies past the end of the input.
    const std::uint8_t *h = at.next;
    at.next += 4;
    const std::uint16_t length = framing::HeaderLength(h[0], h[1]);
    return {length, static_cast<std::uint8_t>(h[2] & framing::kFlag1Mask),
            static_cast<std::uint8_t>(h[3] & framing::kFlag2Mask), length == framing::kEndMarker};
  }
  Release(s, at);
  const RecordHeader h = FetchRecordHeader(s);
  at = Hold(s);
  return h;
}

inline RecordHeader ReadRecordHeader(CharStream *s) noexcept {
  HeldPosition at = Hold(s);
  const RecordHeader h = ReadRecordHeader(s, at);
  Release(s, at);
  return h;
}

// Reading state of one VwStreamRead call.
struct RunState {
  std::int16_t TabsSeen;
  std::uint16_t IndentActive;
  std::uint16_t AlignOverride;
};

// Decodes one text record's payload from the held position `at` (the stream
// itself is behind it) and returns the position held after it.
HeldPosition ProcessTextRun(CharStream *s, Proc *p, RunState &run, std::uint16_t length,
                            HeldPosition at) noexcept;

// Reads a ruler record whose payload starts at the stream's position, sends
// the paragraph's attributes and leaves the stream at the record's end.
void ReadRulerRecord(CharStream *s, Proc *p, std::uint16_t length) noexcept;

inline void SkipForward(CharStream *s, std::uint32_t n) noexcept {
  VwCharSeek(s, static_cast<std::int32_t>(n), 1);
}

inline void SeekTo(CharStream *s, std::uint32_t pos) noexcept {
  VwCharSeek(s, static_cast<std::int32_t>(pos), 0);
}

// The stream as the byte source of the framing's header check and walk.
struct StreamSource {
  CharStream *s;
  std::int32_t Fetch() noexcept { return en4::Fetch(s); }
  std::uint32_t Tell() const noexcept { return VwCharTell(s); }
  void SeekTo(std::uint32_t pos) noexcept { en4::SeekTo(s, pos); }
  RecordHeader ReadHeader() noexcept { return ReadRecordHeader(s); }
};

}  // namespace en4
