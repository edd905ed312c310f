// Constant tables shared inside the filter.
#pragma once

#include <cstdint>

#include "vs_en4.h"

namespace en4 {

inline constexpr char kBuildDate[12] = "Oct 12 1995";
inline constexpr char kBuildTime[9] = "16:51:32";
inline constexpr std::uint16_t kFileInfoType = 120;

}  // namespace en4
