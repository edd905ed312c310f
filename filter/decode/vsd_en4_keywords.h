// The percent-command keywords as a compile-time constant, from which the
// exported table is made, and an index of them for matching a byte at a time.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>

#include "vs_en4.h"

namespace en4 {

// clang-format off
inline constexpr VwKeywordTable kKeywordTable = {
    {0, 0, 3, 6, 5, 0, 6, 2, 1, 0, 1, 1},
    {
        "alt", "bin", "uni",
        "date", "fnum", "link", "lnum", "time", "vtab",
        "lines", "pages", "pagee", "pause", "reset",
        "control", "density", "include", "linkend", "numdate", "vcenter",
        "gr color", "portrait",
        "landscape",
        "gr portrait",
        "gr landscape",
        "",
    },
};
// clang-format on

inline constexpr int kMaxKeyword = 12;
inline constexpr int kKeywordSlots = 26;
static_assert(std::size(kKeywordTable.keywords) == kKeywordSlots && kKeywordSlots <= 32, "a slot is a bit");

// Lowers a byte the way keywords are matched: bit 0x20 set.
constexpr std::uint8_t KeywordCase(std::int32_t b) noexcept { return static_cast<std::uint8_t>(b | 0x20); }

// The keyword table turned inside out: for each position and lowered byte,
// the slots of the keywords of any length that have that byte there, as
// bits; and for each length, the slots of the keywords of that length (each
// group of the table compared over its own length, as the table lays them
// out).
struct KeywordIndex {
  std::array<std::array<std::uint32_t, 256>, kMaxKeyword> at{};
  std::array<std::uint32_t, kMaxKeyword + 1> ofLength{};
  std::uint32_t time = 0;  // the slot of "time"
  std::uint32_t date = 0;  // those of "date" and "numdate"
};

constexpr bool SameText(const char *a, const char *b) noexcept {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

constexpr KeywordIndex MakeKeywordIndex() noexcept {
  KeywordIndex index;
  int slot = 0;
  for (int length = 1; length <= kMaxKeyword; ++length) {
    for (int n = 0; n < kKeywordTable.counts[length - 1]; ++n, ++slot) {
      const char *keyword = kKeywordTable.keywords[slot];
      const std::uint32_t bit = std::uint32_t{1} << slot;
      for (int pos = 0; pos < length; ++pos) index.at[pos][static_cast<std::uint8_t>(keyword[pos])] |= bit;
      index.ofLength[length] |= bit;
      if (SameText(keyword, "time")) index.time |= bit;
      if (SameText(keyword, "date") || SameText(keyword, "numdate")) index.date |= bit;
    }
  }
  return index;
}

inline constexpr KeywordIndex kKeywordIndex = MakeKeywordIndex();
static_assert(kKeywordIndex.time != 0 && kKeywordIndex.date != 0);

// Whether a byte after a '%' may begin a keyword: every keyword compared
// begins with the first byte read, so a '%' followed by any other is no
// command.
constexpr bool MayBeginKeyword(std::int32_t b) noexcept { return kKeywordIndex.at[0][KeywordCase(b)] != 0; }

}  // namespace en4
