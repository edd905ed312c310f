// The buffered character stream: record layout and the inline byte fetch.
#pragma once

#include <cstdint>

#include "vs_en4.h"

inline constexpr std::uint32_t kStreamBufferSize = 2048;

struct CharStream {
  std::int16_t Remaining;  // bytes of Buffer not yet handed out; negative: used up
  std::uint32_t BufCount;  // valid bytes in Buffer
  std::uint32_t BufStart;  // file position of Buffer[0]
  std::uint8_t Buffer[kStreamBufferSize];
  std::uint8_t *NextByte;  // next byte to hand out while Remaining >= 0
  BlockFile *File;
};

namespace en4 {

inline constexpr std::int32_t kEof = -1;

// Next byte 0 to 255, or -1 at the end of the file. Remaining is held at its
// lowest value once the end has been fetched past that often, so it never
// wraps over to a positive count.
inline std::int32_t Fetch(CharStream *s) noexcept {
  const std::int32_t left = s->Remaining - 1;
  if (left >= 0) [[likely]] {
    s->Remaining = static_cast<std::int16_t>(left);
    return *s->NextByte++;
  }
  s->Remaining = static_cast<std::int16_t>(left < INT16_MIN ? INT16_MIN : left);
  return vxfilbuf(s);
}

// Steps back over the byte just fetched.
inline void PushBack(CharStream *s) noexcept {
  ++s->Remaining;
  if (s->NextByte > s->Buffer) --s->NextByte;
}

inline void Skip(CharStream *s, int n) noexcept {
  while (n-- > 0) Fetch(s);
}

}  // namespace en4
