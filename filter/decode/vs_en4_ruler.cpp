// Ruler records: margins, alignment and tab stops, and their announcement.
#include <array>
#include <cstddef>
#include <cstring>

#include "decode/vs_en4_decode.h"

namespace {

using en4::Fetch;
using en4::PushBack;

constexpr std::int32_t kRepeat = 0xF4;
constexpr std::int32_t kAligned = 'X';

constexpr bool IsPrintable(std::int32_t y) noexcept { return y >= 32 && y <= 126; }

constexpr bool IsIndentMarker(std::int32_t x) noexcept {
  return x == 'a' || x == 'A' || x == 'i' || x == 'I' || x == '1';
}

constexpr bool IsRejectingCheckByte(std::int32_t b) noexcept { return b >= 20 && b <= 23; }

// A tab entry as one word, its bytes as they lie in memory: the type in
// bits 0 to 15, the character in 16 to 23, the column in 32 to 63.
using EntryWord = std::uint64_t;
static_assert(sizeof(en4::TabEntry) == sizeof(EntryWord) && offsetof(en4::TabEntry, type) == 0 &&
              offsetof(en4::TabEntry, character) == 2 && offsetof(en4::TabEntry, column) == 4);

// The bits of an entry a stop leaves as they were: the byte after the
// character, and the character itself when the stop keeps it.
constexpr EntryWord KeptBits(bool keepsCharacter) noexcept {
  return EntryWord{0xFF000000u} | (keepsCharacter ? EntryWord{0x00FF0000u} : 0u);
}

// Which margin a byte sets: the index of the reader's margin columns.
enum class Margin : std::uint8_t { None = 0, Left = 1, Right = 2 };

// What a byte of a ruler line does when it stands alone (not the letter of a
// repeat). A repeat and an aligned stop read further bytes and are decoded
// apart; every other byte is applied without a test of which byte it is.
struct RulerCode {
  bool readsOn;          // a repeat or an aligned stop
  std::uint8_t advance;  // columns the byte takes: 0 or 1
  std::uint8_t stop;     // 1 when it adds a stop at the column
  Margin margin;         // the margin the column becomes
  std::uint8_t align;    // the alignment, with the right margin
  std::uint8_t indent;   // 1 for an indent marker
  EntryWord stopBits;    // the stop's type and character
  EntryWord keptBits;    // the entry's bits the stop leaves as they were
};

constexpr RulerCode Idle() noexcept { return {}; }
constexpr RulerCode Column() noexcept {
  RulerCode code{};
  code.advance = 1;
  return code;
}
constexpr RulerCode Stop(std::uint16_t type, std::uint8_t character, bool keepsCharacter = false) noexcept {
  RulerCode code = Column();
  code.stop = 1;
  code.stopBits = EntryWord{type} | EntryWord{character} << 16;
  code.keptBits = KeptBits(keepsCharacter);
  return code;
}
constexpr RulerCode KeptStop() noexcept { return Stop(1, 0, true); }
constexpr RulerCode MarginColumn(Margin margin, std::uint8_t align = 0) noexcept {
  RulerCode code = Column();
  code.margin = margin;
  code.align = align;
  return code;
}

constexpr RulerCode RulerCodeOf(std::int32_t x) noexcept {
  switch (x) {
    case 'T': return Stop(1, 0);
    case '^': return Stop(3, 0);
    case 'N': return Stop(4, '.');
    case kAligned:
    case kRepeat: {
      RulerCode code{};
      code.readsOn = true;
      return code;
    }
    case 'L': return MarginColumn(Margin::Left);
    case 'R':
    case 'r': return MarginColumn(Margin::Right, SO_ALIGN_LEFT);
    case 'J':
    case 'j': return MarginColumn(Margin::Right, SO_ALIGN_JUSTIFY);
    case 20: return KeptStop();
    default:
      if (!IsIndentMarker(x)) return Idle();  // spaces and the rest do not move the column
      RulerCode code = KeptStop();
      code.indent = 1;
      return code;
  }
}

constexpr std::array<RulerCode, 256> kRulerCodes = [] {
  std::array<RulerCode, 256> codes{};
  for (std::size_t x = 0; x < codes.size(); ++x) codes[x] = RulerCodeOf(static_cast<std::int32_t>(x));
  return codes;
}();

// A ruler line read through the stream: a held position that the stream's
// fetch refills, given back to the stream by Finish.
class StreamBytes {
 public:
  explicit StreamBytes(CharStream *s) noexcept : s_(s), at_(en4::Hold(s)) {}
  std::int32_t Next() noexcept { return Fetch(s_, at_); }
  void GiveBack() noexcept {
    en4::Release(s_, at_);
    PushBack(s_);
    at_ = en4::Hold(s_);
  }
  void Finish() noexcept { en4::Release(s_, at_); }

 private:
  CharStream *s_;
  en4::HeldPosition at_;
};

// A ruler line whose bytes, and the three after it, the buffer holds: read
// without any stream operation.
class BufferBytes {
 public:
  explicit BufferBytes(const std::uint8_t *next) noexcept : next_(next) {}
  std::int32_t Next() noexcept { return *next_++; }
  void GiveBack() noexcept { --next_; }
  void Finish() noexcept {}

 private:
  const std::uint8_t *next_;
};

// One pass over a ruler line: the column counter c and the consumed byte
// count k. The margins, the alignment and the stop count are kept here and
// stored by Finish.
template <class Bytes>
struct RulerReader {
  RulerReader(Proc *p, Bytes b) noexcept : proc(p), bytes(b) {
    const en4::ProcSave &save = en4::Save(proc);
    margins[1] = save.LeftCol;
    margins[2] = save.RightCol;
    aligns[1] = save.DefAlign;
  }

  Proc *proc;
  Bytes bytes;
  en4::TabEntry *tabs = proc->Data.Tabs;
  std::uint16_t count = 0;
  std::uint8_t indent = 0;
  std::uint16_t c = 0;
  std::uint16_t k = 0;
  std::array<std::uint16_t, 3> margins{};  // by Margin; None takes the writes of other bytes
  std::array<std::uint8_t, 2> aligns{};    // [1] the alignment; [0] takes the writes of other bytes

  std::int32_t Next() noexcept {
    ++k;
    return bytes.Next();
  }
  void GiveBack() noexcept {
    bytes.GiveBack();
    --k;
  }
  void Finish() noexcept {
    bytes.Finish();
    en4::ProcSave &save = en4::Save(proc);
    proc->Data.TabCount = count;
    save.LeftCol = margins[1];
    save.RightCol = margins[2];
    save.DefAlign = aligns[1];
    save.HasIndentTab = indent;
  }

  // Adds a stop; stops beyond the table are dropped. A negative character
  // leaves the entry's character as it was. Plain() keeps the same rule
  // without branches; this form, with them, serves repeats and aligned stops,
  // whose runs of stops it predicts well (Plain's form there cost 7 % more
  // instructions on a document of rulers, and was slower).
  void AddStop(std::uint16_t type, std::int32_t character, std::int32_t column) noexcept {
    if (count >= en4::kTabSlots) return;
    en4::TabEntry &tab = tabs[count++];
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

  // A byte that reads no further, applied without a branch on which byte it
  // is. The entry after the last (the last, with the table full) is read and
  // written back: with the new stop when the byte adds one, else as it was.
  void Plain(const RulerCode &code) noexcept {
    const std::uint16_t adds = code.stop & static_cast<std::uint16_t>(count < en4::kTabSlots);
    en4::TabEntry &tab = tabs[count < en4::kTabSlots ? count : en4::kTabSlots - 1];
    EntryWord was;
    std::memcpy(&was, &tab, sizeof was);
    const EntryWord stop = (was & code.keptBits) | code.stopBits | EntryWord{c} << 32;
    const EntryWord word = was ^ ((was ^ stop) & (EntryWord{0} - EntryWord{adds}));
    std::memcpy(&tab, &word, sizeof word);
    count = static_cast<std::uint16_t>(count + adds);
    margins[static_cast<std::size_t>(code.margin)] = c;
    aligns[static_cast<std::size_t>(code.margin) >> 1] = code.align;
    indent = static_cast<std::uint8_t>(indent | code.indent);
    c = static_cast<std::uint16_t>(c + code.advance);
  }

  void Character(std::int32_t x) noexcept {
    const RulerCode &code = kRulerCodes[static_cast<std::uint8_t>(x)];
    if (!code.readsOn) [[likely]] {
      Plain(code);
    } else if (x == kRepeat) {
      Repeat();
    } else {
      AlignedStop(c, 4);
      ++c;
    }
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
      case kAligned: AlignedStop(atM, 2); break;
      default:
        if (!IsIndentMarker(z)) {
          c = atM;
          return;
        }
        AddStop(1, -1, std::int32_t{c} + 2 * std::int32_t{m} - 1);
        indent = 1;
        break;
    }
    c = static_cast<std::uint16_t>(atM + 1);
  }
};

// Decodes the n bytes of a ruler line from `bytes`.
template <class Bytes>
void DecodeRulerLine(Proc *proc, Bytes bytes, std::uint16_t n) noexcept {
  RulerReader<Bytes> reader{proc, bytes};
  while (reader.k < n) reader.Character(reader.Next());
  reader.Finish();
}

void StartRuler(Proc *proc) noexcept {
  proc->Data.TabCount = 0;
  en4::Save(proc).HasIndentTab = 0;
}

}  // namespace

namespace en4 {

// Out of line, and hot: its one caller, the record loop's function for the
// rare records, is cold, and GCC would otherwise compile it for size.
[[gnu::noinline, gnu::hot]] void ReadRulerRecord(CharStream *s, Proc *p, std::uint16_t length) noexcept {
  ProcSave &save = Save(p);
  save.RulerPos = static_cast<std::int32_t>(VwCharTell(s));
  const HeldPosition at = Hold(s);
  // Whether the buffer holds the line's length word, the line, the two bytes
  // after it and the check byte: then the record is read from the buffer,
  // where ProcessRuler's reads and seeks would all stay inside it, and the
  // stream is moved once, to the record's end.
  const std::uint16_t n = at.Holds(2) ? framing::HeaderLength(at.next[0], at.next[1]) : 0;
  if (!at.Holds(std::int32_t{n} + 5)) {
    ProcessRuler(p);
    SetParaAttributes(p);
    SeekTo(s, static_cast<std::uint32_t>(save.RulerPos));
    SkipForward(s, length);
    return;
  }
  StartRuler(p);
  if (!IsRejectingCheckByte(at.next[std::size_t{n} + 4])) DecodeRulerLine(p, BufferBytes{at.next + 2}, n);
  SetParaAttributes(p);
  if (at.Holds(std::int32_t{length} + 1)) {
    s->NextByte += length;
    s->Remaining = static_cast<std::int16_t>(s->Remaining - length);
  } else {
    SeekTo(s, static_cast<std::uint32_t>(save.RulerPos) + length);
  }
}

}  // namespace en4

extern "C" {

VW_API int32_t ProcessRuler(Proc *proc) {
  CharStream *s = proc->Data.InStream;
  StartRuler(proc);

  const auto n = static_cast<std::uint16_t>(GetInt(proc));
  const std::uint32_t p = VwCharTell(s);
  en4::SkipForward(s, std::uint32_t{n} + 2);
  if (IsRejectingCheckByte(Fetch(s))) return 0;

  en4::SeekTo(s, p);
  DecodeRulerLine(proc, StreamBytes{s}, n);
  return 0;
}

VW_API int32_t SetParaAttributes(Proc *proc) {
  const en4::ProcSave &save = en4::Save(proc);
  const std::int32_t left = std::int32_t{save.LeftCol} * SO_TWIPS_PER_COLUMN;
  const std::int32_t right = (SO_LINE_COLUMNS - std::int32_t{save.RightCol}) * SO_TWIPS_PER_COLUMN;
  en4::Out(proc, en4::Slot::ParaIndents, left, right, left);
  en4::Out(proc, en4::Slot::ParaAlign, std::int32_t{save.DefAlign});
  en4::Out(proc, en4::Slot::StartTabs);
  const std::uint16_t stored = proc->Data.TabCount;
  const std::uint16_t count = stored < en4::kTabSlots ? stored : std::uint16_t{en4::kTabSlots};
  for (std::uint16_t i = 0; i < count; ++i) {
    const en4::TabEntry &tab = proc->Data.Tabs[i];
    // Only a type-4 stop sends its character: a mask, not a branch, as the
    // types of a ruler's stops follow no pattern.
    const auto onlyAligned = static_cast<std::uint16_t>(0u - std::uint16_t{tab.type == 4});
    TabStopOut out{};
    out.type = static_cast<std::int16_t>(tab.type);
    out.character = static_cast<std::int16_t>(tab.character & onlyAligned);
    out.reserved = 0;
    out.position = static_cast<std::int32_t>(en4::ColumnTwips(tab.column));
    en4::Out(proc, en4::Slot::TabStop, static_cast<const TabStopOut *>(&out));
  }
  en4::Out(proc, en4::Slot::EndTabs);
  return 0;
}

}  // extern "C"
