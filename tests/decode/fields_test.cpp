// Percent commands, spec records and the indent marker.
#include <gtest/gtest.h>

#include "decode_support.h"

namespace en4::test {
namespace {

struct PercentCase {
  const char *name;
  // A std::string and not a char pointer, because one case has a NUL byte inside.
  std::string text;  // the line after its attribute byte
  Calls expected;
};

void PrintTo(const PercentCase &c, std::ostream *os) { *os << c.name; }

// Going through unsigned char keeps bytes above 127 positive: 0xE1 gives "SoChar 225", not a
// negative number.
Calls Chars(std::string_view s) {
  Calls c;
  for (unsigned char ch : s) c.push_back("SoChar " + std::to_string(ch));
  return c;
}

Calls Concat(std::initializer_list<Calls> parts) {
  Calls out;
  for (const Calls &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// These two must stay above kPercentCases, which copies them: objects in one file are initialised
// in the order they are defined.
const Calls kTime = {"SoSpecialChar 10 1"};
const Calls kDate = {"SoSpecialChar 9 1"};

class Percent : public ::testing::TestWithParam<PercentCase> {};

// What follows the matched keyword must come out as plain text: "%dates!!" gives the date call,
// then 's' and both exclamation marks. The break added to the expected calls comes from the
// paragraph end that RunCalls uses by default.
TEST_P(Percent, RecognisesTheShortestKeyword) {
  Calls expected = GetParam().expected;
  expected.push_back("SoBreak 1 0");
  EXPECT_EQ(Lines(RunCalls(Payload().text(GetParam().text))), Lines(expected));
}

// Expected calls with only the remaining text mean that the keyword was consumed without output,
// as in "ab%landscape!!", which leaves "ab!!". Where no keyword is recognised, the '%' itself
// comes out too.
const PercentCase kPercentCases[] = {
    {"Time", "%time!!", Concat({kTime, Chars("!!")})},
    {"CaseIsFolded", "%TIME!!", Concat({kTime, Chars("!!")})},
    {"Date", "%date!!", Concat({kDate, Chars("!!")})},
    {"NumDate", "%numdate!!", Concat({kDate, Chars("!!")})},
    {"ShortestMatchWins", "%dates!!", Concat({kDate, Chars("s!!")})},
    {"LinkBeforeLinkend", "%linkend!", Chars("end!")},
    {"OtherKeywordsAreDropped", "ab%landscape!!", Chars("ab!!")},
    {"GrKeepsItsSpace", "%gr color!!", Chars("!!")},
    {"GrLandscape", "%gr landscape!!", Chars("!!")},
    {"SpaceFirstIsNoKeyword", "% date!", Chars("% date!")},
    {"DigitsAreNoKeyword", "%12%!", Chars("%12%")},  // the last byte follows a '%' code
    {"KeywordCutByTheRecordEnd", "%dat", Chars("%dat")},
    {"NulEndsTheWord", std::string("%\0time!", 7), Concat({Chars("%"), {"SoChar 0"}, Chars("time!")})},
};

// gtest builds the test names from these, so each name must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Keywords, Percent, ::testing::ValuesIn(kPercentCases),
                         [](const auto &p) { return std::string(p.param.name); });

// Adds a line to the caller's document and finishes it, so pass a fresh document each time. Body
// has already removed the announced single spacing, so an empty result means that the records
// before the line set no spacing.
Calls SpacingCalls(Document &doc) {
  Calls out;
  for (const std::string &c : Body(doc.line("ab").finish()))
    if (c.rfind("SoParaSpacing", 0) == 0) out.push_back(c);
  return out;
}

TEST(SpecRecord, SetsLineSpacingFromItsText) {
  // Single spacing is 240, so 1.5 gives 360 and 2 gives 480. Letters after a complete number are
  // ignored, while "1.x" and "x" send nothing.
  const std::pair<const char *, Calls> cases[] = {
      {"1.5", {"SoParaSpacing 2 360 0 0"}},
      {"2x", {"SoParaSpacing 2 480 0 0"}},
      {"1.x", {}},
      {"x", {}},
  };
  for (const auto &[text, expected] : cases) {
    Document doc;
    doc.lineSpacing(text);
    EXPECT_EQ(Lines(SpacingCalls(doc)), Lines(expected)) << text;
  }
}

TEST(SpecRecord, SpacingScanWithoutASpaceRunsToTheEndAndSendsNothing) {
  Document doc;
  doc.spec(6, 13, "abc");
  EXPECT_EQ(Lines(Body(doc.line("xy").finish())),
            Lines({"-- read", "SoChar 120", "SoChar 121", "SoBreak 1 0", "SoBreak 2 0"}));
}

// The first two pairs each share one number with the (6, 13) of the test above and the third
// shares none, so both numbers have to match.
TEST(SpecRecord, OtherCodePairsChangeNothing) {
  Document doc;
  doc.spec(6, 12, " LS xx2").spec(8, 13).spec(12, 8);
  EXPECT_EQ(Lines(Body(doc.line("xy").finish())),
            Lines({"-- read", "SoChar 120", "SoChar 121", "SoBreak 1 0", "SoBreak 2 0"}));
}

TEST(SpecRecord, SpacingHoldsUntilTheEndOfTheCall) {
  Document doc;
  doc.lineSpacing("2").line("ab").line("cd");
  // Answering 1 at the first break ends the first read call after "ab". The second call must
  // announce 240 again: Body folds an announcement only up to that value, so a spacing still at
  // 480 would swallow "cd" and fail the comparison.
  const Calls calls = Body(doc.finish(), [](int n) { return n == 1 ? 1 : 0; });
  EXPECT_EQ(Lines(calls), Lines({"-- read", "SoParaSpacing 2 480 0 0", "SoChar 97", "SoChar 98", "SoBreak 1 0",
                                 "-- read", "SoChar 99", "SoChar 100", "SoBreak 1 0", "SoBreak 2 0"}));
}

TEST(SpecRecord, ALengthWordOfMinusSevenSkipsBackIntoTheHeader) {
  // v + 1 = -6 steps back from after v to the record's own length word, here
  // 0x0A0A: read as the code pair (10, 10).
  Bytes payload(0x0A0A, 'x');
  // Stored low byte first, these two bytes make 0xFFF9, which is -7 as a signed 16-bit number.
  payload[0] = 0xF9;
  payload[1] = 0xFF;
  Document doc;
  doc.record(0xC0, 0x48, payload);
  EXPECT_EQ(Lines(Body(doc.line("xy").finish())),
            Lines({"-- read", "SoSpecialChar 4 1", "SoChar 120", "SoChar 121", "SoBreak 1 0", "SoBreak 2 0"}));
}

// A ruler with the left margin at 1, stops at 2, 4 and 6, an indent marker at
// 7 and the right margin at 70.
Document IndentDocument() {
  Document doc;
  doc.ruler(builder::RulerLine(1, 70, {{2, 'T'}, {4, 'T'}, {6, 'T'}, {7, 'a'}}));
  return doc;
}

TEST(IndentMarker, SendsTheIndentsOfTheStopsAfterTheTabsSeen) {
  // A column is 144 units wide, so 576 is column 4 and 864 is column 6. The 720 is the distance
  // from the right margin at column 70 to the full width of 10800: 10800 - 70 * 144. With no tab
  // before it the marker sends nothing.
  const std::pair<int, Calls> cases[] = {
      {2, {"SoParaIndents 576 720 -864"}},
      {1, {"SoParaIndents 288 720 -576"}},
      {0, {}},
  };
  for (const auto &[tabs, indents] : cases) {
    Document doc = IndentDocument();
    Payload run;
    for (int i = 0; i < tabs; ++i) run.tab();
    doc.text(run.indent().text(" xy"));
    Calls expected(static_cast<std::size_t>(tabs), "SoSpecialChar 1 1");
    expected.insert(expected.end(), indents.begin(), indents.end());
    expected.insert(expected.end(), {"SoChar 120", "SoChar 121", "SoBreak 1 0", "SoBreak 2 0"});
    const Calls calls = Body(doc.finish());
    // The nine calls skipped are "-- read" and the ruler's own: indents, alignment, start of tabs,
    // four stops with the marker counted as one, and end of tabs.
    EXPECT_EQ(Lines(Calls(calls.begin() + 9, calls.end())), Lines(expected)) << tabs << " tabs";
  }
}

TEST(IndentMarker, DropsSpacesWhileTheRulerHasAnIndentTab) {
  Document doc = IndentDocument();
  doc.text(Payload().spaces(3).text("xy"));
  const Calls calls = Body(doc.finish());
  EXPECT_EQ(Lines(Calls(calls.begin() + 9, calls.end())),
            Lines({"SoChar 120", "SoChar 121", "SoBreak 1 0", "SoBreak 2 0"}));
}

TEST(IndentMarker, SendsNothingWhenItsStopLiesBeyondTheTable) {
  Document doc;
  doc.ruler(Bytes{'L', 'a', 0xF4, 80, 'T', 'R'});
  // Sixty tabs come before the marker, so the stop it would use lies past the end of the table.
  doc.text(Payload().repeat(60, 0x09).indent().text("xy"));
  const Calls calls = Body(doc.finish());
  int indents = 0;
  for (const std::string &c : calls) indents += c.rfind("SoParaIndents", 0) == 0;
  EXPECT_EQ(indents, 1);  // only the ruler's own, when it is read
  // The last two calls are the paragraph break and the end of the document, so this is the 'y':
  // the text after the marker still comes out.
  EXPECT_EQ(calls[calls.size() - 3], "SoChar 121");
}

}  // namespace
}  // namespace en4::test
