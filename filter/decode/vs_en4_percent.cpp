// Percent commands: a '%' followed by a keyword; date and time become fields.
#include "decode/vs_en4_decode.h"
#include "decode/vsd_en4_keywords.h"

using en4::kKeywordIndex;

extern "C" {

// Reads the bytes after a '%' up to a space or `remaining` (at most 12) and
// matches them against the keywords as they come, the shortest match first.
// A space ends the word unless a keyword still matching has one there (only
// "gr" is followed by one). Returns the index of the match's last byte, or 0
// for none.
VW_API int32_t CheckPercentCommands(CharStream *stream, int32_t remaining, Proc *proc) {
  const int limit = remaining < en4::kMaxKeyword ? remaining : en4::kMaxKeyword;
  std::uint32_t candidates = ~std::uint32_t{0};
  for (int i = 0; i < limit; ++i) {
    const std::uint8_t c = en4::KeywordCase(en4::Fetch(stream));
    candidates &= kKeywordIndex.at[i][c];
    if (c == ' ' && candidates == 0) return 0;
    const std::uint32_t matched = candidates & kKeywordIndex.ofLength[i + 1];
    if (matched == 0) continue;
    if (matched & kKeywordIndex.time) en4::OutSpecial(proc, SO_SPECIAL_TIME);
    if (matched & kKeywordIndex.date) en4::OutSpecial(proc, SO_SPECIAL_DATE);
    return i;
  }
  return 0;
}

}  // extern "C"
