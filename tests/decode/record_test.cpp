// The record reader: kinds, line ends, paragraph breaks and the host's answers.
#include <gtest/gtest.h>

#include "decode_support.h"

namespace en4::test {
namespace {

const Bytes kSpecial4Payload = {0, 0, 'x', 10, 10};  // a spec record's code pair (10, 10)

struct KindCase {
  const char *name;
  std::uint8_t flag1, flag2;
  Bytes payload;
  Calls expected;  // body of the only read call
};

void PrintTo(const KindCase &c, std::ostream *os) { *os << c.name; }

class RecordKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(RecordKind, IsToldApartByItsMaskedFlags) {
  const KindCase &c = GetParam();
  Document doc;
  doc.record(c.flag1, c.flag2, c.payload);
  Calls expected = {"-- read"};
  expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  expected.push_back("SoBreak 2 0");
  EXPECT_EQ(Lines(Body(doc.finish())), Lines(expected));
}


const KindCase kKindCases[] = {
    {"EmptyWhateverItsFlags", 0xFF, 0xFF, {}, {"SoBreak 1 0"}},
    {"RulerWithMaskedBit10", 0x18, 0x00, {1, 0, 'R', 0, 0, 0},
     {"SoParaIndents 0 10800 0", "SoParaAlign 1", "SoStartTabs", "SoEndTabs"}},
    {"RulerFlagWithSecondBit02IsOther", 0x08, 0x02, {1, 0, 'R', 0, 0, 0}, {}},
    {"SpecC048", 0xC0, 0x48, kSpecial4Payload, {"SoSpecialChar 4 1"}},
    {"SpecD049", 0xD0, 0x49, kSpecial4Payload, {"SoSpecialChar 4 1"}},
    {"SpecFlagsWithBit10IsOther", 0xD0, 0x58, kSpecial4Payload, {}},
    {"ParagraphBitDecidesBeforeSoftBit", 0x14, 0x10, {0x10, 'a', 'b'}, {"SoChar 97", "SoChar 98", "SoBreak 1 0"}},
    {"SoftLineEnd", 0x10, 0x10, {0x10, 'a', 'b'}, {"SoChar 97", "SoChar 98", "SoChar 32"}},
    {"TextIgnoresUnmaskedBits", 0x04, 0xA5, {0x10, 'a', 'b'}, {"SoChar 97", "SoChar 98", "SoBreak 1 0"}},
    {"OtherRecordIsSkipped", 0x20, 0x00, {0x10, 'a', 'b'}, {}},
};

INSTANTIATE_TEST_SUITE_P(Flags, RecordKind, ::testing::ValuesIn(kKindCases),
                         [](const auto &p) { return std::string(p.param.name); });

// A ruler with the right margin at column 65 and no stops.
Bytes Margin65() { return builder::RulerLine(0, 65); }

Calls PlainLineCalls(std::size_t length) {
  Document doc;
  doc.ruler(Margin65()).line(std::string(length - 1, 'a'), LineEnd::Plain).line("zz", LineEnd::Plain);
  Calls calls = Body(doc.finish());
  // Keep only whether a break or the next line came first after the long line.
  Calls tail;
  for (const std::string &c : calls)
    if (c == "SoBreak 1 0" || c == "SoChar 122") tail.push_back(c);
  return tail;
}

TEST(LineEnd, AShortPlainLineEndsItsParagraph) {
  // 54 + 0 + 10 < 65 ends the paragraph; 55 does not, and the next line follows at once.
  EXPECT_EQ(Lines(PlainLineCalls(54)), Lines({"SoBreak 1 0", "SoChar 122", "SoChar 122", "SoBreak 1 0"}));
  EXPECT_EQ(Lines(PlainLineCalls(55)), Lines({"SoChar 122", "SoChar 122", "SoBreak 1 0"}));
}

TEST(LineEnd, AnIndentMarkerKeepsAShortLineOpenButNotAParagraphEnd) {
  Document doc;
  doc.ruler(builder::RulerLine(0, 65, {{4, 'a'}}))
      .text(Payload().indent().text("ab"), LineEnd::Plain)
      .text(Payload().text("cd"), LineEnd::Plain)
      .text(Payload().indent().text("ef"), LineEnd::Paragraph);
  const Calls calls = Body(doc.finish());
  const Calls tail(calls.begin() + 6, calls.end());
  // "cd" is short and plain, but the indent marker keeps the paragraph open;
  // the paragraph flag of the last line still ends it.
  EXPECT_EQ(Lines(tail), Lines({"SoChar 97", "SoChar 98", "SoChar 99", "SoChar 100", "SoChar 101", "SoChar 102",
                                "SoBreak 1 0", "SoBreak 2 0"}));
}

TEST(LineEnd, AForcedBreakHoldsUntilTheNextTextParagraphEnd) {
  Document doc;
  doc.ruler(Margin65())
      .forceBreak()
      .empty()
      .line("soft", LineEnd::Soft)
      .line(std::string(60, 'x'), LineEnd::Plain)
      .line(std::string(60, 'y'), LineEnd::Plain)
      .line("zz");
  Calls breaks;
  for (const std::string &c : Body(doc.finish()))
    if (c == "SoBreak 1 0" || c == "SoChar 32" || c == "SoChar 122") breaks.push_back(c);
  // The empty record breaks, the soft line joins, the long forced line ends
  // its paragraph; the next long line runs straight into "zz".
  EXPECT_EQ(Lines(breaks),
            Lines({"SoBreak 1 0", "SoChar 32", "SoBreak 1 0", "SoChar 122", "SoChar 122", "SoBreak 1 0"}));
}

TEST(HostAnswers, OneStopsTheCallAtEveryParagraphEnd) {
  Document doc;
  doc.line("ab").empty().text(Payload().align(0).text("bc")).line("de");
  const Calls calls = Body(doc.finish(), [](int) { return 1; });
  // The third call stopped before the alignment restore of its record.
  EXPECT_EQ(Lines(calls), Lines({"-- read", "SoChar 97", "SoChar 98", "SoBreak 1 0", "-- read", "SoBreak 1 0",
                                 "-- read", "SoParaAlign 3", "SoChar 98", "SoChar 99", "SoBreak 1 0", "-- read",
                                 "SoChar 100", "SoChar 101", "SoBreak 1 0", "-- read", "SoBreak 2 0"}));
}

TEST(HostAnswers, OnlyTheValueOneStops) {
  for (std::int32_t answer : {0, 2, -1, 0x10001}) {
    Document doc;
    doc.line("ab").line("cd");
    EXPECT_EQ(Lines(Body(doc.finish(), [answer](int) { return answer; })),
              Lines({"-- read", "SoChar 97", "SoChar 98", "SoBreak 1 0", "SoChar 99", "SoChar 100", "SoBreak 1 0",
                     "SoBreak 2 0"}))
        << answer;
  }
}

TEST(HostAnswers, TheEndMarkerEndsTheDocumentWhateverTheAnswer) {
  Session s(Document().finish());
  s.rec.breakAnswer = [](int) { return 1; };
  ASSERT_EQ(s.open(), 0);
  s.section();
  EXPECT_EQ(s.read(), -1);
  EXPECT_EQ(s.rec.calls.back(), "SoBreak 2 0");
}

TEST(ReadCall, AnnouncesItsStateAndNoFont) {
  Document doc;
  doc.fontTable({{7, 120}})
      .ruler(builder::RulerLine(2, 70, {{10, 'T'}}, 'J'))
      .text(Payload(0x04).font(0).text("ab"))
      .text(Payload(0x04).font(1).text("cd"));
  Session s(doc.finish());
  s.rec.breakAnswer = [](int) { return 1; };
  ASSERT_EQ(s.open(), 0);
  s.section();
  ASSERT_EQ(s.read(), 0);
  s.rec.calls.clear();
  ASSERT_EQ(s.read(), 0);
  const Calls start(s.rec.calls.begin(), s.rec.calls.begin() + 9);
  EXPECT_EQ(Lines(start), Lines({"-- read", "SoMargins 0 10800", "SoParaIndents 288 720 288", "SoParaAlign 4",
                                 "SoStartTabs", "SoTabStop 1 0 0 1440", "SoEndTabs", "SoCharAttr 2 1",
                                 "SoParaSpacing 2 240 0 0"}));
}

TEST(ReadCall, AfterTheEndItEndsAgainAtOnce) {
  Session s(Document().line("a").finish());
  ASSERT_EQ(s.open(), 0);
  s.section();
  EXPECT_EQ(s.read(), -1);
  s.rec.calls.clear();
  EXPECT_EQ(s.read(), -1);
  EXPECT_EQ(s.rec.calls.back(), "SoBreak 2 0");
  EXPECT_LT(s.rec.calls.size(), 10u);
}

}  // namespace
}  // namespace en4::test
