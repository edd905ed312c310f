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

// The fetch's read position held in registers by a decoding loop that makes
// output calls between fetches, which would otherwise reload the position
// from the stream after every call. Hold takes it from the stream and Release
// gives it back; only output calls may come between them, no other stream
// operation. The held position hands out the bytes from `next` up to `limit`,
// which Hold sets to the end of what the buffer holds.
struct HeldPosition {
  const std::uint8_t *next;
  const std::uint8_t *limit;

  // Hands out no more than `n` further bytes.
  void Limit(std::int32_t n) noexcept {
    if (n < limit - next) limit = next + (n > 0 ? n : 0);
  }
  bool Empty() const noexcept { return next == limit; }
  bool Holds(std::int32_t n) const noexcept { return limit - next >= n; }
  std::int32_t Peek() const noexcept { return *next; }
  // The next byte, which must be held.
  std::int32_t Take() noexcept { return *next++; }
};

inline HeldPosition Hold(const CharStream *s) noexcept {
  return {s->NextByte, s->NextByte + (s->Remaining > 0 ? s->Remaining : 0)};
}

inline void Release(CharStream *s, HeldPosition at) noexcept {
  const auto taken = static_cast<std::int32_t>(at.next - s->NextByte);
  s->Remaining = static_cast<std::int16_t>(s->Remaining - taken);
  s->NextByte += taken;
}

// The fetch over a held position: the next byte while the buffer has one;
// otherwise the stream's own fetch, which refills, and the position held anew.
inline std::int32_t Fetch(CharStream *s, HeldPosition &at) noexcept {
  if (!at.Empty()) [[likely]]
    return at.Take();
  Release(s, at);
  const std::int32_t b = Fetch(s);
  at = Hold(s);
  return b;
}

inline void Skip(CharStream *s, int n) noexcept {
  while (n-- > 0) Fetch(s);
}

}  // namespace en4
