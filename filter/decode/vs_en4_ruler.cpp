// Ruler records: margins, alignment and tab stops, and their announcement.
#include "decode/vs_en4_decode.h"

namespace {

using en4::Fetch;
using en4::PushBack;

constexpr std::int32_t kRepeat = 0xF4;

constexpr bool IsPrintable(std::int32_t y) noexcept { return y >= 32 && y <= 126; }

constexpr bool IsIndentMarker(std::int32_t x) noexcept {
  return x == 'a' || x == 'A' || x == 'i' || x == 'I' || x == '1';
}

constexpr bool IsRejectingCheckByte(std::int32_t b) noexcept { return b >= 20 && b <= 23; }

// One pass over a ruler line: the column counter c and the consumed byte
// count k. The line is read through a held position, given back to the
// stream by Finish.
struct RulerReader {
  Proc *proc;
  CharStream *s;
  en4::HeldPosition at = en4::Hold(s);
  std::uint16_t c = 0;
  std::uint16_t k = 0;

  std::int32_t Next() noexcept {
    ++k;
    return Fetch(s, at);
  }
  void GiveBack() noexcept {
    en4::Release(s, at);
    PushBack(s);
    at = en4::Hold(s);
    --k;
  }
  void Finish() noexcept { en4::Release(s, at); }

  // Adds a stop; stops beyond the table are dropped. A negative character
  // leaves the entry's character as it was.
  void AddStop(std::uint16_t type, std::int32_t character, std::int32_t column) noexcept {
    std::uint16_t &count = proc->Data.TabCount;
    if (count >= en4::kTabSlots) return;
    en4::TabEntry &tab = proc->Data.Tabs[count++];
    tab.type = type;
    if (character >= 0) tab.character = static_cast<std::uint8_t>(character);
    tab.column = column;
  }

  // A type-4 stop whose character is the next byte when printable.
  void AlignedStop(std::int32_t column, std::uint16_t typeWithout) noexcept {
    const std::int32_t y = Next();
    if (IsPrintable(y)) {
      AddStop(4, y, column);
    } else {
      GiveBack();
      AddStop(typeWithout, 0, column);
    }
  }

  void Character(std::int32_t x) noexcept {
    en4::ProcSave &save = en4::Save(proc);
    switch (x) {
      case 'T': AddStop(1, 0, c); break;
      case '^': AddStop(3, 0, c); break;
      case 'N': AddStop(4, '.', c); break;
      case 'X': AlignedStop(c, 4); break;
      case 'L': save.LeftCol = c; break;
      case 'R':
      case 'r':
        save.RightCol = c;
        save.DefAlign = SO_ALIGN_LEFT;
        break;
      case 'J':
      case 'j':
        save.RightCol = c;
        save.DefAlign = SO_ALIGN_JUSTIFY;
        break;
      case 20: AddStop(1, -1, c); break;
      case kRepeat: Repeat(); return;
      default:
        if (!IsIndentMarker(x)) return;  // spaces and the rest do not move the column
        AddStop(1, -1, c);
        save.HasIndentTab = 1;
        break;
    }
    ++c;
  }

  void Repeat() noexcept {
    const std::int32_t mByte = Next();
    const std::int32_t z = Next();
    const std::uint16_t m = mByte < 0 ? 0 : static_cast<std::uint16_t>(mByte);
    const auto atM = static_cast<std::uint16_t>(c + m);
    switch (z) {
      case 'T':
        for (std::uint16_t i = 0; i < m; ++i) AddStop(1, 0, static_cast<std::uint16_t>(c + i));
        c = atM;
        return;
      case '^':
        AddStop(3, 0, std::int32_t{c} + m / 2);
        ++c;
        return;
      case 'N': {
        const std::int32_t y = Next();
        AddStop(4, y == '-' ? '.' : (y & 0xFF), atM);
        break;
      }
      case 'X': AlignedStop(atM, 2); break;
      default:
        if (!IsIndentMarker(z)) {
          c = atM;
          return;
        }
        AddStop(1, -1, std::int32_t{c} + 2 * std::int32_t{m} - 1);
        en4::Save(proc).HasIndentTab = 1;
        break;
    }
    c = static_cast<std::uint16_t>(atM + 1);
  }
};

}  // namespace

extern "C" {

VW_API int32_t ProcessRuler(Proc *proc) {
  CharStream *s = proc->Data.InStream;
  proc->Data.TabCount = 0;
  en4::Save(proc).HasIndentTab = 0;

  const auto n = static_cast<std::uint16_t>(GetInt(proc));
  const std::uint32_t p = VwCharTell(s);
  en4::SkipForward(s, std::uint32_t{n} + 2);
  if (IsRejectingCheckByte(Fetch(s))) return 0;

  en4::SeekTo(s, p);
  RulerReader reader{proc, s};
  while (reader.k < n) reader.Character(reader.Next());
  reader.Finish();
  return 0;
}

VW_API int32_t SetParaAttributes(Proc *proc) {
  const en4::ProcSave &save = en4::Save(proc);
  const std::int32_t left = std::int32_t{save.LeftCol} * SO_TWIPS_PER_COLUMN;
  const std::int32_t right = (SO_LINE_COLUMNS - std::int32_t{save.RightCol}) * SO_TWIPS_PER_COLUMN;
  en4::Out(proc, en4::Slot::ParaIndents, left, right, left);
  en4::Out(proc, en4::Slot::ParaAlign, std::int32_t{save.DefAlign});
  en4::Out(proc, en4::Slot::StartTabs);
  const std::uint16_t count = proc->Data.TabCount;
  for (std::uint16_t i = 0; i < count && i < en4::kTabSlots; ++i) {
    const en4::TabEntry &tab = proc->Data.Tabs[i];
    TabStopOut out{};
    out.type = static_cast<std::int16_t>(tab.type);
    out.character = tab.type == 4 ? std::int16_t{tab.character} : std::int16_t{0};
    out.reserved = 0;
    out.position = static_cast<std::int32_t>(en4::ColumnTwips(tab.column));
    en4::Out(proc, en4::Slot::TabStop, static_cast<const TabStopOut *>(&out));
  }
  en4::Out(proc, en4::Slot::EndTabs);
  return 0;
}

}  // extern "C"
