// The record reader: one VwStreamRead call from its announcements to a stop.
#include "decode/vs_en4_decode.h"

namespace {

using en4::Out;
using en4::RecordHeader;
using en4::Slot;
using en4::framing::RecordKind;

std::int32_t Break(Proc *p, std::int32_t type) noexcept { return Out(p, Slot::Break, type, std::int32_t{0}); }

void ReadRuler(CharStream *s, Proc *p, std::uint16_t length) noexcept {
  en4::ProcSave &save = en4::Save(p);
  save.RulerPos = static_cast<std::int32_t>(VwCharTell(s));
  ProcessRuler(p);
  SetParaAttributes(p);
  en4::SeekTo(s, static_cast<std::uint32_t>(save.RulerPos));
  en4::SkipForward(s, length);
}

void ReadSpec(CharStream *s, Proc *p, std::uint16_t length) noexcept {
  const std::uint32_t start = VwCharTell(s);
  ParseSpecTop(s, start, p);
  en4::SeekTo(s, start);
  en4::SkipForward(s, length);
}

// A soft line end: the next line goes on in the same paragraph, joined by one
// space. The two tests are joined in arithmetic, not as two branches: which
// way a line ends is not predictable in prose, and one branch mispredicts
// less often than two.
constexpr bool SoftLineEnd(const RecordHeader &h) noexcept {
  const std::uint32_t notHard = ((h.m1 >> 2) & 1u) - 1u;  // all ones without bit 0x04, else 0
  return ((h.m1 | h.m2) & notHard) != 0;
}

// Ends a text line that is not soft. Returns true when the host asked to stop.
bool EndTextLine(Proc *p, en4::RunState &run, const RecordHeader &h) noexcept {
  en4::ProcSave &save = p->Data.Save;
  const bool shortLine =
      std::uint32_t{h.length} + save.LeftCol + 10 < std::uint32_t{save.RightCol} && run.IndentActive == 0;
  if (shortLine || (h.m1 & 0x04) || save.ForceBreak != 0) {
    run.IndentActive = 0;
    save.ForceBreak = 0;
    if (Break(p, SO_BREAK_PARAGRAPH) == 1) return true;
  }
  if (run.AlignOverride) {
    run.AlignOverride = 0;
    Out(p, Slot::ParaAlign, std::int32_t{save.DefAlign});
  }
  return false;
}

}  // namespace

extern "C" {

VW_API int32_t VwStreamRead(CharStream *stream, Proc *proc) {
  proc->Data.InStream = stream;
  Out(proc, Slot::Margins, std::int32_t{0}, std::int32_t{SO_LINE_TWIPS});
  SetParaAttributes(proc);
  SetSymbolAttributes(proc);
  Out(proc, Slot::ParaSpacing, std::int32_t{SO_SPACING_LINE}, std::int32_t{SO_SINGLE_SPACING},
      std::int32_t{0}, std::int32_t{0});
  en4::RunState run{};

  // Records are read through a held position; the stream is brought up to
  // date before any other stream operation and before the call returns.
  en4::HeldPosition at = en4::Hold(stream);
  for (;;) {
    const RecordHeader h = en4::ReadRecordHeader(stream, at);
    if (h.atEnd) {
      en4::Release(stream, at);
      Break(proc, SO_BREAK_DOCUMENT);
      return -1;
    }
    // An empty record is told by its length before any flag test (as
    // framing::Classify does), and a text record, the commonest kind, by its
    // flags alone. The stream is brought up to date before each break, so
    // that the host may tell it there; output routines neither read nor seek
    // it, so the position stays held across the calls.
    if (h.length != 0 && en4::framing::HasTextFlags(h)) {
      at = en4::ProcessTextRun(stream, proc, run, h.length, at);
      run.TabsSeen = 0;
      if (SoftLineEnd(h)) {
        en4::OutChar(proc, 0x20);
        continue;
      }
      en4::Release(stream, at);
      if (EndTextLine(proc, run, h)) return 0;
      continue;
    }
    if (h.length == 0) {
      en4::Release(stream, at);
      if (Break(proc, SO_BREAK_PARAGRAPH) == 1) return 0;
      continue;
    }
    en4::Release(stream, at);
    const RecordKind kind = en4::framing::KindOfFlags(h);
    if (kind == RecordKind::Ruler) {
      ReadRuler(stream, proc, h.length);
    } else if (kind == RecordKind::Spec) {
      ReadSpec(stream, proc, h.length);
    } else {
      en4::SkipForward(stream, h.length);
    }
    at = en4::Hold(stream);
  }
}

}  // extern "C"
