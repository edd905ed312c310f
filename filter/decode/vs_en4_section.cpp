// The section scan: announce the section and load the first font table.
#include "decode/vs_en4_decode.h"

extern "C" {

VW_API int32_t VwStreamSection(CharStream *stream, Proc *proc) {
  proc->Data.InStream = stream;
  en4::Out(proc, en4::Slot::SectionType, std::int32_t{0});

  // Each record is left by its length, however much of it was read.
  en4::StreamSource source{stream};
  en4::framing::WalkRecords(source, [&](const en4::RecordHeader &h, std::uint32_t) noexcept {
    if (!en4::framing::IsFontTableCandidate(h)) return true;
    en4::Skip(stream, en4::framing::kFontTableKindAt);
    if (en4::Fetch(stream) != en4::framing::kFontTableKind) return true;
    ReadFontTable(proc);
    return false;
  });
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
