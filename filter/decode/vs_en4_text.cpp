// Text runs: characters, tabs, repeats, spaces, indent markers, percent
// commands and escapes; and the attribute byte turned into attribute calls.
#include <array>

#include "decode/vs_en4_decode.h"
#include "decode/vsd_en4_keywords.h"

namespace {

using en4::Fetch;
using en4::Out;
using en4::OutChar;
using en4::OutSpecial;
using en4::Slot;

enum class Code : std::uint8_t {
  Plain,     // sent, and the next byte is read at once
  Char,      // sent as a character
  Bell,      // special character 6
  Tab,       // special character 1
  Indent,    // '#'
  Percent,   // '%'
  Special7,  // 0xC4
  Repeat,    // 0xF4 count char
  Spaces,    // 0xF5 count
  Escape,    // 0xF8 code ...
};

constexpr std::uint8_t kEscapeByte = 0xF8;

constexpr std::array<Code, 256> MakeCodeTable() {
  std::array<Code, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = (b >= 0x20 && b <= 0x7E) ? Code::Plain : Code::Char;
  t[0x07] = Code::Bell;
  t[0x09] = Code::Tab;
  t[0x23] = Code::Indent;
  t[0x25] = Code::Percent;
  t[0x2D] = Code::Char;
  t[0xC4] = Code::Special7;
  t[0xF4] = Code::Repeat;
  t[0xF5] = Code::Spaces;
  t[kEscapeByte] = Code::Escape;
  return t;
}

constexpr std::array<Code, 256> kCodes = MakeCodeTable();

// Attribute numbers for the bits of the attribute byte.
constexpr std::int32_t kAttrBit04 = 2;
constexpr std::int32_t kAttrBit08 = 3;
constexpr std::int32_t kAttrBit40 = 4;
constexpr std::int32_t kAttrBits40And80 = 10;
constexpr std::int32_t kAttrBit80 = 11;

// The attribute calls an attribute byte makes, in order, as `count` bytes
// packed from the low end of `calls`: the attribute number, with bit 0x80
// set for "on".
struct AttributeCalls {
  std::uint32_t calls;
  std::uint32_t count;

  constexpr void Add(std::int32_t attr, bool on) noexcept {
    calls |= static_cast<std::uint32_t>(attr | (on ? 0x80 : 0)) << (8 * count);
    ++count;
  }
};

// Setting a byte's attributes: 0x40 with 0x80 is one attribute of its own,
// and 0x80 alone another.
constexpr AttributeCalls OnCalls(std::uint8_t a) noexcept {
  AttributeCalls c{};
  if (a & 0x04) c.Add(kAttrBit04, true);
  if (a & 0x08) c.Add(kAttrBit08, true);
  if (a & 0x40) c.Add((a & 0x80) ? kAttrBits40And80 : kAttrBit40, true);
  if ((a & 0x80) && !(a & 0x40)) c.Add(kAttrBit80, true);
  return c;
}

// Ending them: bit 0x80 ends attribute 11 even beside 0x40.
constexpr AttributeCalls OffCalls(std::uint8_t a) noexcept {
  AttributeCalls c{};
  if (a & 0x04) c.Add(kAttrBit04, false);
  if (a & 0x08) c.Add(kAttrBit08, false);
  if (a & 0x40) c.Add((a & 0x80) ? kAttrBits40And80 : kAttrBit40, false);
  if (a & 0x80) c.Add(kAttrBit80, false);
  return c;
}

template <AttributeCalls (*Calls)(std::uint8_t)>
constexpr std::array<AttributeCalls, 256> MakeAttributeTable() noexcept {
  std::array<AttributeCalls, 256> t{};
  for (int a = 0; a < 256; ++a) t[a] = Calls(static_cast<std::uint8_t>(a));
  return t;
}

constexpr std::array<AttributeCalls, 256> kOnCalls = MakeAttributeTable<OnCalls>();
constexpr std::array<AttributeCalls, 256> kOffCalls = MakeAttributeTable<OffCalls>();

// Makes the packed attribute call in the low byte of `calls`.
void SendAttributeCall(Proc *p, std::uint64_t calls) noexcept {
  const auto call = static_cast<std::int32_t>(calls & 0xFF);
  en4::Out(p, en4::Slot::CharAttr, call & 0x7F, call >> 7);
}

// Makes `count` packed attribute calls, from the low end of `calls`.
void SendAttributeCalls(Proc *p, std::uint64_t calls, std::uint32_t count) noexcept {
  for (; count > 0; --count, calls >>= 8) SendAttributeCall(p, calls);
}

constexpr std::int32_t kTab = 0x09;
constexpr std::int32_t kSpace = 0x20;

// The bits of an attribute byte that make attribute calls: a byte without
// any of them neither starts nor ends an attribute.
constexpr std::uint8_t kAttributeBits = 0x04 | 0x08 | 0x40 | 0x80;

constexpr bool AttributeBitsMakeTheCalls() noexcept {
  for (int a = 0; a < 256; ++a) {
    const bool calls = kOnCalls[a].count != 0 || kOffCalls[a].count != 0;
    if (calls != ((a & kAttributeBits) != 0)) return false;
  }
  return true;
}
static_assert(AttributeBitsMakeTheCalls());

// Ends the attributes of the old attribute byte and starts those of the new
// one, as one list of calls: a word in bold between plain ones changes twice,
// one call each time, which is made without the list. Most lines change from
// one byte without attributes to another, which is only stored.
[[gnu::always_inline]] inline void ChangeAttributes(Proc *p, std::uint8_t code) noexcept {
  en4::ProcSave &save = p->Data.Save;
  const std::uint8_t old = save.Attr;
  save.Attr = code;
  if (((old | code) & kAttributeBits) == 0) [[likely]]
    return;
  const AttributeCalls off = kOffCalls[old];
  const AttributeCalls on = kOnCalls[code];
  const std::uint32_t count = off.count + on.count;
  if (count == 1) [[likely]]
    SendAttributeCall(p, off.calls | on.calls);
  else
    SendAttributeCalls(p, off.calls | (std::uint64_t{on.calls} << (8 * off.count)), count);
}

void SendTab(Proc *p, en4::RunState &run) noexcept {
  OutSpecial(p, SO_SPECIAL_TAB);
  ++run.TabsSeen;
}

constexpr bool IsAttributeCode(std::int32_t code) noexcept { return code >= 0x01 && code <= 0xDF; }
constexpr bool IsPlain(std::int32_t b) noexcept {
  return kCodes[static_cast<std::uint8_t>(b)] == Code::Plain;
}

// A text record's payload decoded straight from the buffer, which holds all
// of it (`q` to `end`) and opens with an attribute code: the position stands
// for the count, and no byte needs a test of the buffer's end. Returns `end`
// when the payload is done, else the position just past a code that reads
// the stream itself (a repeat, spaces, an indent marker, a font or alignment
// escape, a percent command), which is left to TextRun: a line that needs
// none of those makes no TextRun, whose members would be stored per line.
const std::uint8_t *DecodeInBuffer(Proc *const proc, en4::RunState &run, const std::uint8_t *q,
                                   const std::uint8_t *const end) noexcept {
  ChangeAttributes(proc, *q++);
  while (q < end) {
    std::int32_t b = *q++;
    if (q == end) break;  // the payload's last byte, after a code: dropped
    if (IsPlain(b)) {
      // Plain characters: the payload's last byte is sent as it stands
      // after one, a tab excepted.
      OutChar(proc, b);
      while (q + 1 < end && IsPlain(*q)) OutChar(proc, *q++);
      b = *q++;
      if (q == end) {
        if (b != kTab) OutChar(proc, b);
        break;
      }
      if (b == kEscapeByte && IsAttributeCode(*q)) {  // a word in bold: told from the byte itself
        ChangeAttributes(proc, *q++);
        continue;
      }
    }
    const Code code = kCodes[static_cast<std::uint8_t>(b)];
    if (code == Code::Escape && IsAttributeCode(*q)) {  // an escape after another code: tested first
      ChangeAttributes(proc, *q++);
      continue;
    }
    switch (code) {
      case Code::Plain:  // not after the loop above
      case Code::Char: OutChar(proc, b); break;
      case Code::Tab: SendTab(proc, run); break;
      case Code::Percent:
        if (!en4::MayBeginKeyword(*q)) {
          OutChar(proc, b);
          break;
        }
        return q;
      default: return q;
    }
  }
  return end;
}

// The decoder of one text record's payload. `count` is the number of payload
// bytes not yet read; operands may read past the payload into what follows.
struct TextRun {
  CharStream *s;
  Proc *p;
  en4::RunState &run;
  std::uint16_t count;

  std::int32_t Next() noexcept {
    --count;
    return Fetch(s);
  }

  void Tab() noexcept { SendTab(p, run); }

  void Indent() noexcept {
    const en4::ProcSave &save = p->Data.Save;
    const std::int32_t n = run.TabsSeen;
    if (n > 0 && n < en4::kTabSlots) {
      const en4::TabEntry *tabs = p->Data.Tabs;
      using en4::ColumnTwips;
      const auto left = static_cast<std::int32_t>(ColumnTwips(tabs[n - 1].column));
      const auto right = static_cast<std::int32_t>(ColumnTwips(SO_LINE_COLUMNS - save.RightCol));
      const auto first = static_cast<std::int32_t>(0u - ColumnTwips(tabs[n].column - save.LeftCol + 1));
      Out(p, Slot::ParaIndents, left, right, first);
    }
    run.IndentActive = 1;
    if (Fetch(s) == kSpace)
      --count;
    else
      VwCharSeek(s, -1, 1);
  }

  void Percent() noexcept {
    const std::uint32_t pos = VwCharTell(s);
    const std::int32_t k = CheckPercentCommands(s, count, p);
    if (k != 0) {
      count = static_cast<std::uint16_t>(count - (k + 1));
    } else {
      OutChar(p, 0x25);
      en4::SeekTo(s, pos);
    }
  }

  void Repeat() noexcept {
    const std::int32_t times = Next();
    const std::int32_t ch = Next();
    if (ch < 0) return;
    for (std::int32_t i = 0; i < times; ++i) {
      if (ch == kTab)
        Tab();
      else
        OutChar(p, ch);
    }
  }

  void Spaces() noexcept {
    const std::int32_t times = Next();
    if (p->Data.Save.HasIndentTab || run.IndentActive) return;
    for (std::int32_t i = 0; i < times; ++i) OutChar(p, kSpace);
  }

  void FontChange() noexcept {
    en4::ProcSave &save = p->Data.Save;
    const std::int32_t i = Next();
    if (i < 0 || i == save.CurFont || i >= en4::kFontsLoaded) return;
    save.CurFont = static_cast<std::uint16_t>(i);
    const en4::FontEntry &font = save.Fonts[i];
    Out(p, Slot::FontById, std::int32_t{font.id});
    Out(p, Slot::CharHeight, std::int32_t{font.height});
    save.CurHeight = static_cast<std::uint16_t>(font.height);
  }

  void AlignOverride() noexcept {
    const std::int32_t v = Next();
    run.AlignOverride = 1;
    if (v == 0) Out(p, Slot::ParaAlign, std::int32_t{SO_ALIGN_CENTRE});
    if (v == 1) Out(p, Slot::ParaAlign, std::int32_t{SO_ALIGN_RIGHT});
  }

  void Toggle12() noexcept {
    const std::uint32_t pos = VwCharTell(s);
    const std::int32_t b1 = Next();
    const std::int32_t b2 = Next();
    if (b1 != 0x04 || b2 != 0x4F) {
      en4::SeekTo(s, pos);
      count = static_cast<std::uint16_t>(count + 2);
      return;
    }
    std::uint16_t &state = p->Data.Save.Toggle12;
    state = state ? 0 : 1;
    Out(p, Slot::CharAttr, std::int32_t{12}, std::int32_t{state});
  }

  void ChangeAttributes(std::uint8_t code) noexcept { ::ChangeAttributes(p, code); }

  void EscapeCode(std::int32_t code) noexcept {
    if (code == 0x00) {
      const std::uint32_t pos = VwCharTell(s);
      if (Next() != 0x04) {
        en4::SeekTo(s, pos);
        ++count;
      }
    } else if (code <= 0xDF) {
      ChangeAttributes(static_cast<std::uint8_t>(code));
    } else if (code <= 0xE5 || code == 0xEA) {
      Next();
    } else if (code == 0xE6) {
      FontChange();
    } else if (code == 0xE7) {
      AlignOverride();
    } else if (code == 0xF0) {
      Next();
      Next();
    } else if (code == 0xFD) {
      Toggle12();
    }
  }

  // Acts, on the stream itself, on a code that Decode does not decode in its
  // loop: special characters and codes that read operands or look ahead.
  void ActOnStream(Code code, std::int32_t b) noexcept {
    switch (code) {
      case Code::Bell: OutSpecial(p, SO_SPECIAL_BULLET); break;
      case Code::Special7: OutSpecial(p, SO_SPECIAL_BYTE_C4); break;
      case Code::Indent:
        if (p->Data.Save.HasIndentTab)
          Indent();
        else
          OutChar(p, b);
        break;
      case Code::Percent: Percent(); break;
      case Code::Repeat: Repeat(); break;
      case Code::Spaces: Spaces(); break;
      default: break;  // the other codes are decoded in Decode
    }
  }

  // An escape read through the held position: an attribute byte needs only
  // output calls; other codes act on the stream itself.
  [[gnu::always_inline]] void Escape(en4::HeldPosition &at) noexcept {
    --count;
    const std::int32_t code = en4::Fetch(s, at);
    if (IsAttributeCode(code)) {
      ChangeAttributes(static_cast<std::uint8_t>(code));
    } else if (code >= 0) {
      en4::Release(s, at);
      EscapeCode(code);
      at = en4::Hold(s);
    }
  }

  // Sends the plain characters that follow in the buffer, short of the
  // payload's last byte.
  void SendPlainRun(en4::HeldPosition &at) noexcept {
    en4::HeldPosition plain = at;
    plain.Limit(count - 1);
    while (!plain.Empty()) {
      const std::int32_t b = plain.Peek();
      if (kCodes[static_cast<std::uint8_t>(b)] != Code::Plain) break;
      plain.Take();
      OutChar(p, b);
    }
    count = static_cast<std::uint16_t>(count - (plain.next - at.next));
    at.next = plain.next;
  }

  // The loop holds the read position in registers; codes that read further
  // operands or seek act on the stream itself. The count is compared as a
  // signed 16-bit number, which bounds the records read to their end.
  static_assert(static_cast<std::int16_t>(en4::framing::kLongestTextPayload - 1) > 0 &&
                static_cast<std::int16_t>(en4::framing::kLongestTextPayload) < 0);
  en4::HeldPosition Decode(en4::HeldPosition at) noexcept {
    Escape(at);  // a payload opens with the code of an escape: the line's attribute byte
    return DecodeRest(at);
  }

  // Goes on after DecodeInBuffer stopped at a code that reads the stream,
  // `q` just past it, `end` just past the payload.
  en4::HeldPosition ResumeAfterInBuffer(en4::HeldPosition at, const std::uint8_t *q,
                                        const std::uint8_t *end) noexcept {
    const std::int32_t b = q[-1];
    const Code code = kCodes[static_cast<std::uint8_t>(b)];
    at.next = code == Code::Escape ? q + 1 : q;
    count = static_cast<std::uint16_t>(end - at.next);
    en4::Release(s, at);
    if (code == Code::Escape)
      EscapeCode(*q);
    else
      ActOnStream(code, b);
    return DecodeRest(en4::Hold(s));
  }

  en4::HeldPosition DecodeRest(en4::HeldPosition at) noexcept {
    for (;;) {
      if (static_cast<std::int16_t>(count) <= 0) break;
      --count;
      std::int32_t b = en4::Fetch(s, at);
      if (count == 0) break;
      while (b >= 0 && kCodes[static_cast<std::uint8_t>(b)] == Code::Plain) {
        // Plain characters: the next byte is read at once; the payload's last
        // byte is sent as it stands, a tab excepted.
        OutChar(p, b);
        SendPlainRun(at);
        --count;
        b = en4::Fetch(s, at);
        if (count == 0) {
          if (b >= 0 && b != kTab) OutChar(p, b);
          return at;
        }
      }
      if (b < 0) continue;
      switch (const Code code = kCodes[static_cast<std::uint8_t>(b)]) {
        case Code::Plain:  // not after the loop above
        case Code::Char: OutChar(p, b); break;
        case Code::Tab: Tab(); break;
        case Code::Escape: Escape(at); break;
        case Code::Percent:
          // A '%' that no keyword follows is text, told from the next byte
          // alone while the buffer holds it.
          if (at.Holds(1) && !en4::MayBeginKeyword(at.Peek())) {
            OutChar(p, b);
            break;
          }
          [[fallthrough]];
        default:
          en4::Release(s, at);
          ActOnStream(code, b);
          at = en4::Hold(s);
          break;
      }
    }
    return at;
  }
};

}  // namespace

namespace en4 {

HeldPosition ProcessTextRun(CharStream *s, Proc *p, RunState &run, std::uint16_t length,
                            HeldPosition at) noexcept {
  if (at.Holds(length) && IsAttributeCode(at.Peek())) {
    const std::uint8_t *const end = at.next + length;
    const std::uint8_t *const q = DecodeInBuffer(p, run, at.next, end);
    if (q == end) [[likely]] {
      at.next = end;
      return at;
    }
    return TextRun{s, p, run, 0}.ResumeAfterInBuffer(at, q, end);
  }
  return TextRun{s, p, run, length}.Decode(at);
}

}  // namespace en4

extern "C" {

VW_API int32_t SetSymbolAttributes(Proc *proc) {
  const AttributeCalls on = kOnCalls[proc->Data.Save.Attr];
  SendAttributeCalls(proc, on.calls, on.count);
  return 0;
}

VW_API int32_t OffSymbolAttributes(Proc *proc) {
  const AttributeCalls off = kOffCalls[proc->Data.Save.Attr];
  SendAttributeCalls(proc, off.calls, off.count);
  return 0;
}

}  // extern "C"
