// The floor: the least any decoder that makes one output call per input byte
// can do. Kept apart from the routine it calls.
#include "harness.h"

namespace en4::bench {

std::int64_t FloorPass(const std::uint8_t *data, std::size_t size) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += g_floorTarget(data[i], kUser1, kUser2);
  return sum;
}

}  // namespace en4::bench
