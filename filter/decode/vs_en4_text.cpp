// Text runs: characters, tabs, repeats, spaces, indent markers, percent
// commands and escapes; and the attribute byte turned into attribute calls.
#include <array>

#include "decode/vs_en4_decode.h"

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
  t[0xF8] = Code::Escape;
  return t;
}

constexpr std::array<Code, 256> kCodes = MakeCodeTable();

// Attribute numbers for the bits of the attribute byte.
constexpr std::int32_t kAttrBit04 = 2;
constexpr std::int32_t kAttrBit08 = 3;
constexpr std::int32_t kAttrBit40 = 4;
constexpr std::int32_t kAttrBits40And80 = 10;
constexpr std::int32_t kAttrBit80 = 11;
// The bits of the attribute byte that stand for attributes; the others send nothing.
constexpr std::uint8_t kAttributeBits = 0x04 | 0x08 | 0x40 | 0x80;

constexpr std::int32_t kTab = 0x09;
constexpr std::int32_t kSpace = 0x20;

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

  void Tab() noexcept {
    OutSpecial(p, SO_SPECIAL_TAB);
    ++run.TabsSeen;
  }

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

  // Ends the attributes of the old attribute byte and starts those of the
  // new one; a byte that stands for no attribute needs no call.
  void ChangeAttributes(std::uint8_t code) noexcept {
    en4::ProcSave &save = p->Data.Save;
    if (save.Attr & kAttributeBits) OffSymbolAttributes(p);
    save.Attr = code;
    if (code & kAttributeBits) SetSymbolAttributes(p);
  }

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
    if (code >= 0x01 && code <= 0xDF) {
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

void Attr(Proc *p, std::int32_t attr, std::int32_t on) noexcept { Out(p, Slot::CharAttr, attr, on); }

}  // namespace

namespace en4 {

HeldPosition ProcessTextRun(CharStream *s, Proc *p, RunState &run, std::uint16_t length,
                            HeldPosition at) noexcept {
  return TextRun{s, p, run, length}.Decode(at);
}

}  // namespace en4

extern "C" {

VW_API int32_t SetSymbolAttributes(Proc *proc) {
  const std::uint8_t a = proc->Data.Save.Attr;
  if ((a & kAttributeBits) == 0) return 0;  // most lines: plain text
  if (a & 0x04) Attr(proc, kAttrBit04, 1);
  if (a & 0x08) Attr(proc, kAttrBit08, 1);
  if (a & 0x40) Attr(proc, (a & 0x80) ? kAttrBits40And80 : kAttrBit40, 1);
  if ((a & 0x80) && !(a & 0x40)) Attr(proc, kAttrBit80, 1);
  return 0;
}

VW_API int32_t OffSymbolAttributes(Proc *proc) {
  const std::uint8_t a = proc->Data.Save.Attr;
  if ((a & kAttributeBits) == 0) return 0;
  if (a & 0x04) Attr(proc, kAttrBit04, 0);
  if (a & 0x08) Attr(proc, kAttrBit08, 0);
  if (a & 0x40) Attr(proc, (a & 0x80) ? kAttrBits40And80 : kAttrBit40, 0);
  if (a & 0x80) Attr(proc, kAttrBit80, 0);
  return 0;
}

}  // extern "C"
