// The layout of a Proc as a host sees it: the stream data (its size told by
// VwGetInfo id 2), then the 65 output slots, then the two user words. The
// model below follows the documented field list with the platform's natural
// alignment; where references are 32-bit it gives 916 and 1188 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vs_en4.h"

namespace en4::test {

inline constexpr std::size_t kSaveSize = 428;
inline constexpr int kOutputSlots = 65;

struct ModelStreamData {
  std::int32_t seekPos;  // the save area starts with a 32-bit field
  std::uint8_t restOfSave[kSaveSize - 4];
  CharStream *inStream;
  std::uint16_t tabCount;
  struct {
    std::uint16_t type;
    std::uint8_t character;
    std::int32_t column;
  } tabs[60];
};

struct ModelProc {
  ModelStreamData data;
  SoRtn slots[kOutputSlots];
  std::uint32_t user1, user2;
};

inline constexpr std::size_t kStreamDataSize = sizeof(ModelStreamData);
// The bytes a Proc must at least hold: all its fields, and on 32-bit
// platforms the full 1188-byte record.
inline constexpr std::size_t kProcBytes = sizeof(void *) == 4 ? 1188 : offsetof(ModelProc, user2) + 4;

static_assert(sizeof(void *) != 4 || kStreamDataSize == 916);
static_assert(sizeof(void *) != 4 || offsetof(ModelProc, user2) + 4 == 1184);

// The size of the stream data as the filter tells it; the output slots follow.
inline std::size_t StreamDataSize() {
  std::uint16_t size = 0;
  VwGetInfo(&size, 2, 0);
  return size;
}

inline unsigned char *ProcBytes(Proc *proc) { return reinterpret_cast<unsigned char *>(proc); }

inline SoRtn SlotOf(Proc *proc, int slot) {
  SoRtn r;
  std::memcpy(&r, ProcBytes(proc) + StreamDataSize() + static_cast<std::size_t>(slot) * sizeof(SoRtn),
              sizeof r);
  return r;
}

// User word 1 or 2, stored after the slots.
inline std::uint32_t UserWord(Proc *proc, int which) {
  std::uint32_t w;
  const std::size_t at = StreamDataSize() + kOutputSlots * sizeof(SoRtn) + (which == 1 ? 0 : 4);
  std::memcpy(&w, ProcBytes(proc) + at, sizeof w);
  return w;
}

inline SoRtn Dummy() { return reinterpret_cast<SoRtn>(&SODummy); }

}  // namespace en4::test
