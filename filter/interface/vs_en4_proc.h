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

// Output slots, as VwSetSoRtn maps ids to them.
enum class Slot : int {
  Char = 0,
  SpecialChar = 2,
  CharAttr = 3,
  CharHeight = 4,
  ParaAlign = 5,
  ParaIndents = 6,
  StartTabs = 7,
  EndTabs = 8,
  TabStop = 9,
  Margins = 10,
  Break = 12,
  SectionType = 25,
  FontById = 43,
  ParaSpacing = 45,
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

// Calls the output routine in `slot` with its own arguments, then the user words.
template <typename... Args>
inline std::int32_t Out(Proc *p, Slot slot, Args... args) noexcept {
  using Fn = std::int32_t (*)(Args..., std::uint32_t, std::uint32_t);
  return reinterpret_cast<Fn>(p->SoRtnTable[static_cast<int>(slot)])(args..., p->User1, p->User2);
}

inline std::int32_t OutChar(Proc *p, std::int32_t ch) noexcept { return Out(p, Slot::Char, ch); }
inline void OutSpecial(Proc *p, std::int32_t code) noexcept {
  Out(p, Slot::SpecialChar, code, std::int32_t{1});
}

}  // namespace en4
