// Truncated and corrupted documents: every read ends, and ends the document.
#include <gtest/gtest.h>

#include <random>

#include "decode_support.h"

namespace en4::test {
namespace {

// Mixes the record types and inline codes in one small document, so that cutting or changing bytes
// anywhere reaches many different paths of the decoder.
Bytes EveryKind() {
  Document doc;
  doc.fontTable({{3, 100}, {4, 140}})
      .ruler(builder::RulerLine(2, 68, {{8, 'T'}, {16, '^'}, {24, 'N'}, {32, 'X', ','}, {40, 'a'}}, 'J'))
      .text(Payload(0x44).text("Dear ").font(1).text("reader").attribute(0x10).tab().indent().text(" x"))
      .text(Payload().repeat(4, '-').spaces(3).percent("date").text(" at ").percent("time"), LineEnd::Soft)
      .lineSpacing("1.5")
      .forceBreak()
      .special4()
      .text(Payload().align(0).toggle12().text("centred").toggle12().raw({0xF8, 0x00, 0x04, 0x07, 0xC4}),
            LineEnd::Plain)
      .empty()
      .other({1, 2, 3, 4})
      .ruler(builder::RulerLine(0, 70, {}), 21)
      .line("last line");
  return doc.finish();
}

// An answer of 1 stops a read call at a paragraph end, so these give many short calls, one call
// for the whole document, and a mix of both.
const std::function<std::int32_t(int)> kAnswers[] = {
    [](int) { return 1; },
    [](int) { return 0; },
    [](int n) { return n % 3 == 0 ? 1 : 0; },
};

// Drives a document to its end and checks that it ends properly.
void ExpectEnds(const Bytes &doc, const std::function<std::int32_t(int)> &answer) {
  Session s(doc);
  s.rec.breakAnswer = answer;
  if (s.open() == -4) return;
  s.section();
  // More calls than the document has bytes, so a reader that no longer advances fails here instead
  // of looping forever.
  const int limit = static_cast<int>(doc.size()) + 10;
  int calls = 0;
  std::int32_t last = 0;
  while (calls < limit && (last = s.read()) != -1) ++calls;
  ASSERT_EQ(last, -1) << "no end after " << calls << " read calls";
  ASSERT_EQ(s.rec.calls.back(), "SoBreak 2 0");
  EXPECT_TRUE(s.rec.userWordsOk);
  // Keeps the output in proportion to the input, so a damaged count or a backward jump cannot
  // multiply it without bound. The + 1 leaves room for an empty document.
  EXPECT_LE(s.rec.calls.size(), 400 * (doc.size() + 1));
}

TEST(Robustness, EveryTruncationEndsTheDocument) {
  const Bytes doc = EveryKind();
  // Both ends count: size 0 is an empty document and the last round is the whole one.
  for (std::size_t size = 0; size <= doc.size(); ++size) {
    SCOPED_TRACE(size);
    for (const auto &answer : kAnswers) ExpectEnds(Bytes(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(size)), answer);
  }
}

TEST(Robustness, CorruptedBytesNeverHangOrCrash) {
  const Bytes doc = EveryKind();
  // The fixed seed makes a failing round number repeatable.
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    Bytes bad = doc;
    const int flips = 1 + round % 8;
    for (int i = 0; i < flips; ++i) {
      // The first 11 bytes are left as they are; the damage falls anywhere after them.
      std::uniform_int_distribution<std::size_t> at(11, bad.size() - 1);
      bad[at(rng)] = static_cast<std::uint8_t>(rng());
    }
    SCOPED_TRACE(round);
    // With 3 answers and 1 to 8 changes, every pairing of the two comes up within 24 rounds.
    ExpectEnds(bad, kAnswers[round % 3]);
    // A failed ASSERT leaves only the helper, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
}

TEST(Robustness, NegativeTextStartAndHugeLengthsEnd) {
  Bytes doc = EveryKind();
  doc[3] = 0x00;
  doc[4] = 0x80;  // text start -32768
  ExpectEnds(doc, kAnswers[0]);
  Document big;
  big.record(0x04, 0x00, Bytes(0xFFFE, 0xF4));  // repeats all the way
  ExpectEnds(big.finish(), kAnswers[1]);
}

}  // namespace
}  // namespace en4::test
