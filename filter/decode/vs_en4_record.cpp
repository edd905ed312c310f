// The record reader: one VwStreamRead call from its announcements to a stop.
#include "decode/vs_en4_decode.h"

namespace {

using en4::Out;
using en4::RecordHeader;
using en4::Slot;
using en4::framing::RecordKind;

std::int32_t Break(Proc *p, std::int32_t type) noexcept { return Out(p, Slot::Break, type, std::int32_t{0}); }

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

// What the end of a text line needs of its header, packed into one word
// (the payload length in the low 16 bits, whether the line ends soft, and
// whether it has the hard-end bit), kept across the calls of the line's text
// as one value, where the flag bytes were stored and loaded again apart
// around the calls.
class TextLine {
 public:
  constexpr explicit TextLine(const RecordHeader &h) noexcept
      : word_(std::uint32_t{h.length} | (SoftLineEnd(h) ? kSoft : 0u) | ((h.m1 & 0x04) ? kHard : 0u)) {}
  constexpr std::uint16_t Length() const noexcept { return static_cast<std::uint16_t>(word_); }
  constexpr bool Soft() const noexcept { return (word_ & kSoft) != 0; }
  constexpr bool Hard() const noexcept { return (word_ & kHard) != 0; }

 private:
  static constexpr std::uint32_t kSoft = 1u << 16;
  static constexpr std::uint32_t kHard = 1u << 17;
  std::uint32_t word_;
};

// Ends a text line that is not soft. Returns true when the host asked to stop.
bool EndTextLine(Proc *p, en4::RunState &run, TextLine line) noexcept {
  en4::ProcSave &save = p->Data.Save;
  const bool shortLine = std::uint32_t{line.Length()} + save.LeftCol + 10 < std::uint32_t{save.RightCol} &&
                         run.IndentActive == 0;
  if (shortLine || line.Hard() || save.ForceBreak != 0) {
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

// An empty record, a ruler, a spec record or one that is skipped: about one
// record in ten, kept out of the text line's path so that the loop over text
// lines falls through from one to the next. The header comes as its parts,
// which stay in registers. The stream is up to date on entry; returns true
// when the host asked to stop.
[[gnu::cold, gnu::noinline]] bool ReadOtherRecord(CharStream *s, Proc *p, std::uint16_t length,
                                                  std::uint8_t m1, std::uint8_t m2) noexcept {
  if (length == 0) return Break(p, SO_BREAK_PARAGRAPH) == 1;
  const RecordKind kind = en4::framing::KindOfFlags(RecordHeader{length, m1, m2, false});
  if (kind == RecordKind::Ruler) {
    en4::ReadRulerRecord(s, p, length);
  } else if (kind == RecordKind::Spec) {
    ReadSpec(s, p, length);
  } else {
    en4::SkipForward(s, length);
  }
  return false;
}

// The end of the records.
[[gnu::cold, gnu::noinline]] std::int32_t EndRecords(CharStream *s, Proc *p, en4::HeldPosition at) noexcept {
  en4::Release(s, at);
  Break(p, SO_BREAK_DOCUMENT);
  return -1;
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
    if (h.atEnd) [[unlikely]]
      return EndRecords(stream, proc, at);
    // An empty record is told by its length before any flag test (as
    // framing::Classify does), and a text record, the commonest kind, by its
    // flags alone. The stream is brought up to date before each break, so
    // that the host may tell it there; output routines neither read nor seek
    // it, so the position stays held across the calls.
    if (h.length != 0 && en4::framing::HasTextFlags(h)) [[likely]] {
      const TextLine line{h};
      at = en4::ProcessTextRun(stream, proc, run, line.Length(), at);
      run.TabsSeen = 0;
      if (line.Soft()) {
        en4::OutChar(proc, 0x20);
        continue;
      }
      en4::Release(stream, at);
      if (EndTextLine(proc, run, line)) return 0;
      continue;
    }
    en4::Release(stream, at);
    if (ReadOtherRecord(stream, proc, h.length, h.m1, h.m2)) return 0;
    at = en4::Hold(stream);
  }
}

}  // extern "C"
