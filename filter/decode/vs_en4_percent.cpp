// Percent commands: a '%' followed by a keyword; date and time become fields.
#include <cstring>

#include "decode/vs_en4_decode.h"
#include "decode/vsd_en4_keywords.h"

namespace {

constexpr int kMaxKeyword = 12;

// The slot of the first keyword of `length` characters.
int FirstOfLength(int length) noexcept {
  int index = 0;
  for (int i = 0; i < length - 1; ++i) index += VwStreamStaticName.counts[i];
  return index;
}

bool MatchesKeyword(const char *word, int length) noexcept {
  const int first = FirstOfLength(length);
  const int count = VwStreamStaticName.counts[length - 1];
  for (int j = first; j < first + count; ++j)
    if (std::memcmp(VwStreamStaticName.keywords[j], word, static_cast<std::size_t>(length)) == 0) return true;
  return false;
}

}  // namespace

extern "C" {

VW_API int32_t CheckPercentCommands(CharStream *stream, int32_t remaining, Proc *proc) {
  const int limit = remaining < kMaxKeyword ? remaining : kMaxKeyword;
  char word[kMaxKeyword + 1] = {};
  for (int i = 0; i < limit; ++i) {
    word[i] = static_cast<char>(en4::KeywordCase(en4::Fetch(stream)));
    if (word[i] == ' ' && !(i == 2 && word[0] == 'g' && word[1] == 'r')) return 0;
    if (!MatchesKeyword(word, i + 1)) continue;
    word[i + 1] = '\0';
    if (std::strcmp(word, "time") == 0) en4::OutSpecial(proc, SO_SPECIAL_TIME);
    if (std::strcmp(word, "date") == 0 || std::strcmp(word, "numdate") == 0)
      en4::OutSpecial(proc, SO_SPECIAL_DATE);
    return i;
  }
  return 0;
}

}  // extern "C"
