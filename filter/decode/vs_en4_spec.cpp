// Spec records: line spacing, a forced paragraph end and special character 4.
#include "decode/vs_en4_decode.h"

namespace {

using en4::Fetch;

constexpr std::int32_t kTenthLineTwips = SO_SINGLE_SPACING / 10;

constexpr bool IsDigit(std::int32_t b) noexcept { return b >= '0' && b <= '9'; }

// Skips up to and including the first byte that `stop` accepts, or to the end.
template <typename Stop>
void SkipPast(CharStream *s, Stop stop) noexcept {
  for (std::int32_t b = Fetch(s); b != en4::kEof && !stop(b); b = Fetch(s)) {
  }
}

// The spacing is written as text: "... <space> ... <space or g> xx w[.t]".
void ReadLineSpacing(CharStream *s, std::uint32_t start, Proc *p) noexcept {
  en4::SeekTo(s, start);
  SkipPast(s, [](std::int32_t b) { return b == ' '; });
  SkipPast(s, [](std::int32_t b) { return b == ' ' || b == 'g'; });
  en4::Skip(s, 2);
  const std::int32_t whole = Fetch(s);
  if (!IsDigit(whole)) return;
  std::int32_t tenths = 0;
  if (Fetch(s) == '.') {
    tenths = Fetch(s);
    if (!IsDigit(tenths)) return;
    tenths -= '0';
  }
  en4::Out(p, en4::Slot::ParaSpacing, std::int32_t{SO_SPACING_LINE},
           (whole - '0') * SO_SINGLE_SPACING + tenths * kTenthLineTwips, std::int32_t{0}, std::int32_t{0});
}

}  // namespace

extern "C" {

VW_API int32_t ParseSpecTop(CharStream *stream, uint32_t start, Proc *proc) {
  const std::int32_t v = GetInt(proc);
  VwCharSeek(stream, static_cast<std::int16_t>(v + 1), 1);
  const std::int32_t b1 = Fetch(stream);
  const std::int32_t b2 = Fetch(stream);
  if (b1 == 8 && b2 == 12) {
    en4::Save(proc).ForceBreak = 1;
    return 0;
  }
  if (b1 == 10 && b2 == 10) {
    en4::OutSpecial(proc, SO_SPECIAL_PAGE_BREAK);
    return 0;
  }
  if (b1 == 6 && b2 == 13) {
    ReadLineSpacing(stream, start, proc);
    return 0;
  }
  return 1;
}

}  // extern "C"
