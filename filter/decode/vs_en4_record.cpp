// The record reader: one VwStreamRead call from its announcements to a stop.
#include "decode/vs_en4_decode.h"

namespace {

using en4::Out;
using en4::RecordHeader;
using en4::Slot;

constexpr std::int32_t kParagraphEnd = 1;
constexpr std::int32_t kDocumentEnd = 2;
constexpr std::int32_t kSingleSpacing = 240;

enum class RecordKind { Ruler, Text, Spec, Other };

constexpr RecordKind KindOf(const RecordHeader &h) noexcept {
  if ((h.m1 & 0x08) && !(h.m2 & 0x02)) return RecordKind::Ruler;
  if ((h.m1 & ~0x04) == 0 && (h.m2 & ~0x10) == 0) return RecordKind::Text;
  if (h.m1 == 0xC0 && h.m2 == 0x48) return RecordKind::Spec;
  return RecordKind::Other;
}

std::int32_t Break(Proc *p, std::int32_t type) noexcept {
  return Out(p, Slot::Break, type, std::int32_t{0});
}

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

// Decides how a text line ends. Returns true when the host asked to stop.
bool EndTextLine(Proc *p, en4::RunState &run, const RecordHeader &h) noexcept {
  en4::ProcSave &save = p->Data.Save;
  run.TabsSeen = 0;
  if (!(h.m1 & 0x04) && (h.m1 | h.m2) != 0) {  // soft line end: joined by one space
    en4::OutChar(p, 0x20);
    return false;
  }
  const bool shortLine =
      std::uint32_t{h.length} + save.LeftCol + 10 < std::uint32_t{save.RightCol} && run.IndentActive == 0;
  if (shortLine || (h.m1 & 0x04) || save.ForceBreak != 0) {
    run.IndentActive = 0;
    save.ForceBreak = 0;
    if (Break(p, kParagraphEnd) == 1) return true;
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
  Out(proc, Slot::Margins, std::int32_t{0}, en4::kLineTwips);
  SetParaAttributes(proc);
  SetSymbolAttributes(proc);
  Out(proc, Slot::ParaSpacing, std::int32_t{2}, kSingleSpacing, std::int32_t{0}, std::int32_t{0});
  en4::RunState run{};

  for (;;) {
    const RecordHeader h = en4::ReadRecordHeader(stream);
    if (h.atEnd) {
      Break(proc, kDocumentEnd);
      return -1;
    }
    if (h.length == 0) {
      if (Break(proc, kParagraphEnd) == 1) return 0;
      continue;
    }
    switch (KindOf(h)) {
      case RecordKind::Ruler: ReadRuler(stream, proc, h.length); break;
      case RecordKind::Spec: ReadSpec(stream, proc, h.length); break;
      case RecordKind::Other: en4::SkipForward(stream, h.length); break;
      case RecordKind::Text:
        en4::ProcessTextRun(stream, proc, run, h.length);
        if (EndTextLine(proc, run, h)) return 0;
        break;
    }
  }
}

}  // extern "C"
