// Percent commands: a '%' followed by a keyword; date and time become fields.
#include <array>

#include "decode/vs_en4_decode.h"
#include "decode/vsd_en4_keywords.h"

namespace {

constexpr int kMaxKeyword = 12;
constexpr int kKeywordSlots = 26;

// The keyword table turned inside out for matching a byte at a time: for
// each position and lowered byte, the slots of the keywords of any length
// that have that byte there, as bits; and for each length, the slots of the
// keywords of that length (each group of the table compared over its own
// length, as the table lays them out).
struct KeywordIndex {
  std::array<std::array<std::uint32_t, 256>, kMaxKeyword> at{};
  std::array<std::uint32_t, kMaxKeyword + 1> ofLength{};
  std::uint32_t time = 0;  // the slot of "time"
  std::uint32_t date = 0;  // those of "date" and "numdate"
};

constexpr bool SameText(const char *a, const char *b) noexcept {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

constexpr KeywordIndex MakeKeywordIndex() noexcept {
  KeywordIndex index;
  const VwKeywordTable &table = en4::kKeywordTable;
  int slot = 0;
  for (int length = 1; length <= kMaxKeyword; ++length) {
    for (int n = 0; n < table.counts[length - 1]; ++n, ++slot) {
      const char *keyword = table.keywords[slot];
      const std::uint32_t bit = std::uint32_t{1} << slot;
      for (int pos = 0; pos < length; ++pos) index.at[pos][static_cast<std::uint8_t>(keyword[pos])] |= bit;
      index.ofLength[length] |= bit;
      if (SameText(keyword, "time")) index.time |= bit;
      if (SameText(keyword, "date") || SameText(keyword, "numdate")) index.date |= bit;
    }
  }
  return index;
}

constexpr KeywordIndex kIndex = MakeKeywordIndex();
static_assert(kIndex.time != 0 && kIndex.date != 0);
static_assert(std::size(en4::kKeywordTable.keywords) == kKeywordSlots && kKeywordSlots <= 32,
              "a slot is a bit");

}  // namespace

extern "C" {

// Reads the bytes after a '%' up to a space or `remaining` (at most 12) and
// matches them against the keywords as they come, the shortest match first;
// "gr" may be followed by a space. Returns the index of the match's last
// byte, or 0 for none.
VW_API int32_t CheckPercentCommands(CharStream *stream, int32_t remaining, Proc *proc) {
  const int limit = remaining < kMaxKeyword ? remaining : kMaxKeyword;
  std::uint32_t candidates = ~std::uint32_t{0};
  std::uint8_t first = 0, second = 0;
  for (int i = 0; i < limit; ++i) {
    const std::uint8_t c = en4::KeywordCase(en4::Fetch(stream));
    if (i == 0) first = c;
    if (i == 1) second = c;
    if (c == ' ' && !(i == 2 && first == 'g' && second == 'r')) return 0;
    candidates &= kIndex.at[i][c];
    const std::uint32_t matched = candidates & kIndex.ofLength[i + 1];
    if (matched == 0) continue;
    if (matched & kIndex.time) en4::OutSpecial(proc, SO_SPECIAL_TIME);
    if (matched & kIndex.date) en4::OutSpecial(proc, SO_SPECIAL_DATE);
    return i;
  }
  return 0;
}

}  // extern "C"
