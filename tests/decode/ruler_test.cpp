// Ruler records: margins, alignment and tab stops as the host receives them.
#include <gtest/gtest.h>

#include "decode_support.h"

namespace en4::test {
namespace {

// The calls a ruler record sends when it is read, without the read's framing.
Calls RulerCalls(const Bytes &line, std::uint8_t check = 0) {
  Calls calls = Body(Document().ruler(line, check).finish());
  calls.erase(calls.begin());  // "-- read"
  calls.pop_back();            // "SoBreak 2 0"
  return calls;
}

Calls Format(int left, int right, int align, const Calls &stops) {
  Calls c = {"SoParaIndents " + std::to_string(left * 144) + " " + std::to_string((75 - right) * 144) + " " +
                 std::to_string(left * 144),
             "SoParaAlign " + std::to_string(align), "SoStartTabs"};
  c.insert(c.end(), stops.begin(), stops.end());
  c.push_back("SoEndTabs");
  return c;
}

struct RulerCase {
  const char *name;
  Bytes line;
  Calls expected;
};

void PrintTo(const RulerCase &c, std::ostream *os) { *os << c.name; }

class Ruler : public ::testing::TestWithParam<RulerCase> {};

TEST_P(Ruler, AnnouncesItsFormat) {
  EXPECT_EQ(Lines(RulerCalls(GetParam().line)), Lines(GetParam().expected));
}

const RulerCase kRulerCases[] = {
    {"SpacesTakeNoColumn", {'L', ' ', ' ', 'T', ' ', 'R'}, Format(0, 2, 1, {"SoTabStop 1 0 0 144"})},
    {"RepeatsOfFillerTakeColumns", {'L', 0xF4, 9, '-', 'T', 0xF4, 9, '-', 'R'},
     Format(0, 20, 1, {"SoTabStop 1 0 0 1440"})},
    {"RepeatOfStops", {0xF4, 5, '-', 0xF4, 3, 'T', 'R'},
     Format(0, 8, 1, {"SoTabStop 1 0 0 720", "SoTabStop 1 0 0 864", "SoTabStop 1 0 0 1008"})},
    {"RepeatOfNoStops", {0xF4, 0, 'T', 'R'}, Format(0, 0, 1, {})},
    {"RepeatOfCentreStopTakesOneColumn", {0xF4, 5, '^', 'R'}, Format(0, 1, 1, {"SoTabStop 3 0 0 288"})},
    {"RepeatOfIndentMarker", {0xF4, 10, '-', 0xF4, 4, 'a', 'R'}, Format(0, 15, 1, {"SoTabStop 1 0 0 2448"})},
    {"RepeatOfDecimalStop", {0xF4, 10, '-', 0xF4, 4, 'N', '-', 'R'}, Format(0, 15, 1, {"SoTabStop 4 46 0 2016"})},
    {"RepeatOfXWithoutPrintable", {0xF4, 10, '-', 0xF4, 4, 'X', 9, 'R'}, Format(0, 15, 1, {"SoTabStop 2 0 0 2016"})},
    {"RepeatOfXWithPrintable", {0xF4, 2, '-', 0xF4, 4, 'X', ',', 'R'}, Format(0, 7, 1, {"SoTabStop 4 44 0 864"})},
    {"XAlignsOnThePrintableByte", {'X', ',', 'R'}, Format(0, 1, 1, {"SoTabStop 4 44 0 0"})},
    {"XTakesALetterAsItsCharacter", {'X', 'T', 'R'}, Format(0, 1, 1, {"SoTabStop 4 84 0 0"})},
    {"XBefore20", {'X', 20, 'R'}, Format(0, 2, 1, {"SoTabStop 4 0 0 0", "SoTabStop 1 0 0 144"})},
    {"NIsADecimalStop", {'L', 'N', 'R'}, Format(0, 2, 1, {"SoTabStop 4 46 0 144"})},
    {"CentreStop", {'^', 'R'}, Format(0, 1, 1, {"SoTabStop 3 0 0 0"})},
    {"JustifiedMargin", {'L', 'J'}, Format(0, 1, 4, {})},
    {"LastMarginWins", {'L', 'L', 'J', 'R'}, Format(1, 3, 1, {})},
    {"RightMarginBeyondColumn75", {0xF4, 80, '-', 'R'}, Format(0, 80, 1, {})},
    {"StopsStayInTheirOrder", {0xF4, 9, '-', 'T', 0xF4, 250, 'q', 'T'},
     Format(0, 0, 1, {"SoTabStop 1 0 0 1296", "SoTabStop 1 0 0 37440"})},
    {"EmptyRulerLine", {}, Format(0, 0, 1, {})},
};

INSTANTIATE_TEST_SUITE_P(Lines, Ruler, ::testing::ValuesIn(kRulerCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(RulerLimits, StopsBeyondSixtyAreDroppedAndColumnsGoOn) {
  const Calls calls = RulerCalls({'L', 0xF4, 70, 'T', 'R'});
  Calls stops;
  for (int col = 0; col < 60; ++col) stops.push_back("SoTabStop 1 0 0 " + std::to_string((col + 1) * 144));
  EXPECT_EQ(Lines(calls), Lines(Format(0, 71, 1, stops)));
}

TEST(RulerLimits, ACheckByteOf20To23RejectsTheRulerButKeepsMargins) {
  for (int check : {20, 21, 22, 23}) {
    Document doc;
    doc.ruler(builder::RulerLine(2, 60, {{10, 'T'}}, 'J')).ruler(builder::RulerLine(5, 40, {{12, 'T'}}), static_cast<std::uint8_t>(check));
    Calls calls = Body(doc.finish());
    const Calls second(calls.end() - 5, calls.end() - 1);
    EXPECT_EQ(Lines(second), Lines(Format(2, 60, 4, {}))) << check;
  }
}

TEST(RulerLimits, IsSkippedByItsLengthHoweverMuchWasRead) {
  // The payload holds what would read as a text record after the check byte.
  Bytes payload = {2, 0, 'L', 'R', 0, 0, 0};
  const Bytes hidden = {3, 0, 0x04, 0, 0x10, 'n', 'o'};
  payload.insert(payload.end(), hidden.begin(), hidden.end());
  Document doc;
  doc.record(0x18, 0x00, payload).line("ok");
  EXPECT_EQ(Lines(Body(doc.finish())), Lines({"-- read", "SoParaIndents 0 10656 0", "SoParaAlign 1", "SoStartTabs",
                                              "SoEndTabs", "SoChar 111", "SoChar 107", "SoBreak 1 0", "SoBreak 2 0"}));
}

TEST(RulerLimits, XAtTheEndOfTheLineTakesThePrintableByteAfterIt) {
  // Ruler line "X" (n = 1), followed by '!' where the two uninterpreted bytes lie.
  Document doc;
  doc.record(0x08, 0x00, {1, 0, 'X', '!', 0, 0});
  Calls calls = Body(doc.finish());
  EXPECT_EQ(calls[4], "SoTabStop 4 33 0 0");
}

TEST(RulerLimits, ReadsTheSameWhereverTheStreamBufferEnds) {
  // A text line of `filler` bytes puts the ruler record at every offset around
  // the end of the stream's first 2048-byte buffer: its length word, line,
  // check byte or end split by it, or all of it before it.
  const Bytes line = builder::RulerLine(2, 60, {{10, 'T'}, {20, 'X', ','}, {30, 'a'}, {40, 'N'}, {50, '^'}}, 'J');
  const auto callsAfterFiller = [&](std::size_t filler) {
    Document doc;
    doc.line(std::string(filler, 'x')).ruler(line).line("ok");
    Calls calls = Body(doc.finish());
    std::erase(calls, std::string("SoChar 120"));
    return Lines(calls);
  };
  const std::string expected = callsAfterFiller(1);
  // The ruler's payload starts 16 + 5 + filler + 4 bytes into the file.
  for (std::size_t filler = 1960; filler <= 2050; ++filler) EXPECT_EQ(callsAfterFiller(filler), expected) << filler;
}

}  // namespace
}  // namespace en4::test
