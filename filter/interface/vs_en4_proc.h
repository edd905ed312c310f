// The per-document record: reading state, output slots and user words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vs_en4.h"

namespace en4 {

inline constexpr int kFontSlots = 100;
inline constexpr int kFontsLoaded = 99;
inline constexpr int kTabSlots = 60;
inline constexpr int kOutputSlots = 65;

struct FontEntry {
  std::uint16_t id;
  std::int16_t height;
};

struct TabEntry {
  std::uint16_t type;
  std::uint8_t character;
  std::int32_t column;
};

// The part of the reading state that the host saves and restores.
struct ProcSave {
  std::int32_t SeekPos;  // saved stream position; the text start after open
  std::uint8_t DefAlign;
  std::uint16_t CurFont;
  std::uint16_t LeftCol;
  std::uint16_t RightCol;
  std::uint8_t Attr;
  std::uint8_t HasIndentTab;
  std::int32_t RulerPos;
  std::uint16_t CurHeight;
  std::uint16_t ForceBreak;
  std::uint16_t Toggle12;
  FontEntry Fonts[kFontSlots];
};

struct StreamData {
  ProcSave Save;
  CharStream *InStream;
  std::uint16_t TabCount;
  TabEntry Tabs[kTabSlots];
};

// The output slot VwSetSoRtn keeps the routine of `id` in: ids 14, 15 and
// 16 are rotated among slots 13 to 15, the others take slot id - 1.
constexpr int SlotForId(int id) noexcept {
  switch (id) {
    case 14: return 15;
    case 15: return 13;
    case 16: return 14;
    default: return id - 1;
  }
}

// One output routine: its slot and its function type.
template <std::int32_t Id>
struct Routine;

#define EN4_INT_ARGUMENT(name) std::int32_t,
#define EN4_TAB_ARGUMENT(name) const TabStopOut *,
#define EN4_ROUTINE(ID, id, Name, event, arguments)                            \
  template <>                                                                  \
  struct Routine<ID> {                                                         \
    static constexpr int kSlot = SlotForId(id);                                \
    using Function = std::int32_t (*)(arguments std::uint32_t, std::uint32_t); \
  };
VS_EN4_OUTPUT_ROUTINES(EN4_ROUTINE, EN4_INT_ARGUMENT, EN4_TAB_ARGUMENT)
#undef EN4_ROUTINE
#undef EN4_TAB_ARGUMENT
#undef EN4_INT_ARGUMENT

// The routines by name, for Out(): Slot::Char, Slot::Break, ...
struct Slot {
#define EN4_SLOT(ID, id, Name, event, arguments) static constexpr Routine<ID> Name{};
  VS_EN4_OUTPUT_ROUTINES(EN4_SLOT, , )
#undef EN4_SLOT
};

}  // namespace en4

struct Proc {
  en4::StreamData Data;
  SoRtn SoRtnTable[en4::kOutputSlots];
  std::uint32_t User1;
  std::uint32_t User2;
  std::uint32_t Spare;
};

static_assert(sizeof(en4::ProcSave) == 428, "the save area is 428 bytes everywhere");
static_assert(offsetof(en4::StreamData, InStream) >= sizeof(en4::ProcSave));
static_assert(sizeof(void *) != 4 || sizeof(en4::StreamData) == 916, "stream data is 916 bytes");
static_assert(sizeof(void *) != 4 || sizeof(Proc) == 1188, "Proc is 1188 bytes");
static_assert(sizeof(void *) != 4 || offsetof(Proc, Spare) == 1184, "the fields take 1184 bytes");
static_assert(sizeof(VwOverlayId) == 44);
static_assert(sizeof(VwKeywordTable) == 388);

namespace en4 {

inline ProcSave &Save(Proc *p) noexcept { return p->Data.Save; }

// Calls an output routine with its own arguments, then the user words; the
// arguments must convert to the routine's parameters.
template <std::int32_t Id, typename... Args>
inline std::int32_t Out(Proc *p, Routine<Id>, Args... args) noexcept {
  using Function = typename Routine<Id>::Function;
  return reinterpret_cast<Function>(p->SoRtnTable[Routine<Id>::kSlot])(args..., p->User1, p->User2);
}

inline std::int32_t OutChar(Proc *p, std::int32_t ch) noexcept { return Out(p, Slot::Char, ch); }
inline void OutSpecial(Proc *p, std::int32_t code) noexcept {
  Out(p, Slot::SpecialChar, code, std::int32_t{1});
}

}  // namespace en4
