// What the benchmark cases share: the counting output routines and one pass
// of the filter over a document in memory (the host layer's MemoryFile)
// through its C interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vs_en4.h"

namespace en4::bench {

// The user words every case passes.
inline constexpr std::uint32_t kUser1 = 0x45344231;
inline constexpr std::uint32_t kUser2 = 0x00C0FFEE;

// Every call of a counting routine adds one here.
extern std::uint64_t g_calls;

// The character routine, the floor's target. It is defined in another
// translation unit than its callers and reached through a volatile pointer,
// so the compiler can neither inline nor drop the call.
using CharRoutine = std::int32_t (*)(std::int32_t, std::uint32_t, std::uint32_t);
extern CharRoutine volatile g_floorTarget;

// One indirect call per byte with the byte and the two user words; the sum
// of the answers.
std::int64_t FloorPass(const std::uint8_t *data, std::size_t size);

// Reads the whole document with every output slot on a counting routine.
// Returns false when the filter refuses the document or cannot allocate.
bool FilterPass(const std::uint8_t *data, std::size_t size);

}  // namespace en4::bench
