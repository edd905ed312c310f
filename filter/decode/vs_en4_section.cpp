// The section scan: announce the section and load the first font table.
#include "decode/vs_en4_decode.h"

namespace {

constexpr std::uint8_t kFontTableKind = 9;
constexpr std::uint16_t kMinCandidateLength = 16;

}  // namespace

extern "C" {

VW_API int32_t VwStreamSection(CharStream *stream, Proc *proc) {
  proc->Data.InStream = stream;
  en4::Out(proc, en4::Slot::SectionType, std::int32_t{0});

  for (;;) {
    const en4::RecordHeader h = en4::ReadRecordHeader(stream);
    if (h.atEnd) break;
    if ((h.m1 & 0x80) && h.length >= kMinCandidateLength) {
      const std::uint32_t q = VwCharTell(stream);
      en4::Skip(stream, 2);
      const bool isFontTable = en4::Fetch(stream) == kFontTableKind;
      if (isFontTable) ReadFontTable(proc);
      en4::SeekTo(stream, q + h.length);
      if (isFontTable) break;
    } else {
      en4::SkipForward(stream, h.length);
    }
  }
  en4::SeekTo(stream, static_cast<std::uint32_t>(en4::Save(proc).SeekPos));
  return 0;
}

VW_API int32_t ReadFontTable(Proc *proc) {
  CharStream *s = proc->Data.InStream;
  en4::Skip(s, 2);
  const std::int32_t n = GetInt(proc);
  for (std::int32_t i = 0; i < en4::kFontsLoaded && i < n; ++i) {
    en4::FontEntry &font = en4::Save(proc).Fonts[i];
    font.id = static_cast<std::uint16_t>(GetInt(proc));
    en4::Skip(s, 2);
    font.height = static_cast<std::int16_t>(GetInt(proc) / 10);
    en4::Skip(s, 7);
  }
  return 0;
}

}  // extern "C"
