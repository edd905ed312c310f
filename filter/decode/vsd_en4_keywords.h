// The percent-command keywords as a compile-time constant: the exported
// table is made from it, and the text run looks into it to tell at once a
// '%' that no keyword can follow.
#pragma once

#include <array>
#include <cstdint>

#include "vs_en4.h"

namespace en4 {

inline constexpr VwKeywordTable kKeywordTable = {
    {0, 0, 3, 6, 5, 0, 6, 2, 1, 0, 1, 1},
    {
        "alt",
        "bin",
        "uni",  //
        "date",
        "fnum",
        "link",
        "lnum",
        "time",
        "vtab",  //
        "lines",
        "pages",
        "pagee",
        "pause",
        "reset",  //
        "control",
        "density",
        "include",
        "linkend",
        "numdate",
        "vcenter",  //
        "gr color",
        "portrait",      //
        "landscape",     //
        "gr portrait",   //
        "gr landscape",  //
        "",              //
    },
};

// Lowers a byte the way keywords are matched: bit 0x20 set.
constexpr std::uint8_t KeywordCase(std::int32_t b) noexcept { return static_cast<std::uint8_t>(b | 0x20); }

// The bytes, lowered, that begin some keyword. A '%' followed by any other
// byte is no command: every keyword compared begins with the first byte read.
inline constexpr std::array<bool, 256> kKeywordInitials = [] {
  std::array<bool, 256> initials{};
  for (const char *keyword : kKeywordTable.keywords)
    if (keyword[0] != '\0') initials[static_cast<std::uint8_t>(keyword[0])] = true;
  return initials;
}();

}  // namespace en4
