// Shared pieces of the document reader.
#pragma once

#include <cstdint>

#include "interface/vs_en4_proc.h"
#include "io/vs_en4_stream.h"

namespace en4 {

inline constexpr std::uint16_t kEndMarker = 0xFFFF;
inline constexpr std::int32_t kColumnTwips = 144;
inline constexpr std::int32_t kLineColumns = 75;
inline constexpr std::int32_t kLineTwips = kLineColumns * kColumnTwips;  // 10800

// A record header: payload length and the two flag bytes, already masked.
struct RecordHeader {
  std::uint16_t length;
  std::uint8_t m1;
  std::uint8_t m2;
  bool atEnd;  // the end marker, or the input ran out inside the header
};

// Reads one record header through a held position. The length is put
// together as GetInt does, so a length fetched past the end of the input
// reads as GetInt would give it.
inline RecordHeader ReadRecordHeader(CharStream *s, HeldPosition &at) noexcept {
  std::int32_t lo, hi, f1, f2;
  if (at.Holds(4)) [[likely]] {
    lo = at.Take();
    hi = at.Take();
    f1 = at.Take();
    f2 = at.Take();
  } else {
    lo = Fetch(s, at);
    hi = Fetch(s, at);
    f1 = Fetch(s, at);
    f2 = Fetch(s, at);
  }
  const auto length = static_cast<std::uint16_t>(static_cast<std::uint16_t>(lo) +
                                                 (static_cast<std::uint16_t>(hi) << 8));
  const bool eof = (lo | hi | f1 | f2) < 0;
  return {length, static_cast<std::uint8_t>(f1 & 0xEF), static_cast<std::uint8_t>(f2 & 0x5A),
          eof || length == kEndMarker};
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

inline void SkipForward(CharStream *s, std::uint32_t n) noexcept {
  VwCharSeek(s, static_cast<std::int32_t>(n), 1);
}

inline void SeekTo(CharStream *s, std::uint32_t pos) noexcept {
  VwCharSeek(s, static_cast<std::int32_t>(pos), 0);
}

}  // namespace en4
