// Text records: byte codes, escapes, attributes, repeats and the last byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "decode_support.h"

namespace en4::test {
namespace {

struct RunCase {
  const char *name;
  // The first byte is the attribute byte of the run, so a payload needs at least that one byte.
  Bytes payload;
  Calls expected;  // body calls before the paragraph break
};

// GoogleTest finds PrintTo by argument type and then shows the case's name in place of a dump of
// its bytes.
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class TextRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(TextRun, SendsTheCallsOfItsBytes) {
  const RunCase &c = GetParam();
  Calls expected = c.expected;
  // Most cases leave the paragraph break out and get it added here. A case with calls after the
  // break, such as the restored alignment, has to list the break itself, or its order could not be
  // told.
  if (std::find(expected.begin(), expected.end(), "SoBreak 1 0") == expected.end()) expected.push_back("SoBreak 1 0");
  // The attribute byte goes in through the constructor and the rest byte by byte, so that escapes
  // reach the filter just as the table spells them.
  Payload run(c.payload.front());
  for (std::size_t i = 1; i < c.payload.size(); ++i) run.byte(c.payload[i]);
  EXPECT_EQ(Lines(RunCalls(run)), Lines(expected));
}

// The last byte of a payload is sent only when a plain character comes before it: "ABC" sends C,
// but after a hyphen, a tab or an escape the last byte is dropped, and a closing tab is dropped as
// well. That is why many cases end in a spare 'y' or 'z'. Attribute changes are not symmetric:
// 0xC0 switches on 10 alone, while leaving it switches off both 10 and 11. 0x80 by itself switches
// on 11.
const RunCase kRunCases[] = {
    {"LastByteAfterPlainIsSent", {0x10, 'A', 'B', 'C'}, {"SoChar 65", "SoChar 66", "SoChar 67"}},
    {"ClosingTabIsDropped", {0x10, 'A', 0x09}, {"SoChar 65"}},
    {"LastByteAfterHyphenIsDropped", {0x10, '-', 'x'}, {"SoChar 45"}},
    {"LastByteAfterTabIsDropped", {0x10, 0x09, 'a'}, {"SoSpecialChar 1 1"}},
    {"LastC4AfterPlainIsACharacter", {0x10, 'A', 0xC4}, {"SoChar 65", "SoChar 196"}},
    {"C4InsideIsSpecial7", {0x10, 0xC4, 'A', 'B'}, {"SoSpecialChar 7 1", "SoChar 65", "SoChar 66"}},
    {"FirstByteIsAnAttributeCode", {'A', 'B', 'C'}, {"SoCharAttr 4 1", "SoChar 66", "SoChar 67"}},
    {"BellAndControls", {0x10, 0x07, 0x01, 0x1F, 'x', 'y'},
     {"SoSpecialChar 6 1", "SoChar 1", "SoChar 31", "SoChar 120", "SoChar 121"}},
    {"HighCharacters", {0x10, 0x7F, 0xC3, 0xF6, 0xFF, 'x'},
     {"SoChar 127", "SoChar 195", "SoChar 246", "SoChar 255"}},
    {"HashWithoutIndentTabIsACharacter", {0x10, '#', ' ', 'x'}, {"SoChar 35", "SoChar 32", "SoChar 120"}},
    {"RepeatOfTabs", {0x10, 0xF4, 3, 0x09, 'x', 'y'},
     {"SoSpecialChar 1 1", "SoSpecialChar 1 1", "SoSpecialChar 1 1", "SoChar 120", "SoChar 121"}},
    {"RepeatedCodesAreCharacters", {0x10, 0xF4, 3, '%', 'x', 'y'},
     {"SoChar 37", "SoChar 37", "SoChar 37", "SoChar 120", "SoChar 121"}},
    {"RepeatOfZero", {0x10, 0xF4, 0, 'A', 'x', 'y'}, {"SoChar 120", "SoChar 121"}},
    {"Spaces", {0x10, 0xF5, 4, 'x', 'y'}, {"SoChar 32", "SoChar 32", "SoChar 32", "SoChar 32", "SoChar 120", "SoChar 121"}},
    {"AttributeChange", {0x10, 0xF8, 0xC0, 'x', 0xF8, 0x04, 'y', 'z'},
     {"SoCharAttr 10 1", "SoChar 120", "SoCharAttr 10 0", "SoCharAttr 11 0", "SoCharAttr 2 1", "SoChar 121",
      "SoChar 122"}},
    {"WordInBoldAfterPlainAndLastByteAfterItsEscapeDropped", {0x10, 'a', 0xF8, 0x14, 'b', 0xF8, 0x10, 'c'},
     {"SoChar 97", "SoCharAttr 2 1", "SoChar 98", "SoCharAttr 2 0"}},
    {"AttributeChangeToTheSameByteIsSentAgain", {0x08, 0xF8, 0x08, 'x', 'y'},
     {"SoCharAttr 3 1", "SoCharAttr 3 0", "SoCharAttr 3 1", "SoChar 120", "SoChar 121"}},
    {"AttributeBit80Alone", {0x80, 'x', 'y'}, {"SoCharAttr 11 1", "SoChar 120", "SoChar 121"}},
    {"AlignCentreAndRight", {0x10, 0xF8, 0xE7, 0x00, 'x', 0xF8, 0xE7, 0x01, 'y', 'z'},
     {"SoParaAlign 3", "SoChar 120", "SoParaAlign 2", "SoChar 121", "SoChar 122", "SoBreak 1 0", "SoParaAlign 1"}},
    {"AlignOtherValueSendsNothingButRestores", {0x10, 0xF8, 0xE7, 0x02, 'x', 'y'},
     {"SoChar 120", "SoChar 121", "SoBreak 1 0", "SoParaAlign 1"}},
    {"ToggleTwice", {0x10, 0xF8, 0xFD, 0x04, 0x4F, 'x', 0xF8, 0xFD, 0x04, 0x4F, 'y', 'z'},
     {"SoCharAttr 12 1", "SoChar 120", "SoCharAttr 12 0", "SoChar 121", "SoChar 122"}},
    {"ToggleMismatchRereadsBothBytes", {0x10, 0xF8, 0xFD, 0x04, 0x6F, 'x', 'y'},
     {"SoChar 4", "SoChar 111", "SoChar 120", "SoChar 121"}},
    {"Escape00Takes04", {0x10, 0xF8, 0x00, 0x04, 'x', 'y'}, {"SoChar 120", "SoChar 121"}},
    {"Escape00GivesOtherBytesBack", {0x10, 0xF8, 0x00, 0x41, 'y'}, {"SoChar 65", "SoChar 121"}},
    {"EscapesWithIgnoredOperands", {0x10, 0xF8, 0xE0, 'Q', 0xF8, 0xEA, 'Q', 0xF8, 0xF0, 'Q', 'Q', 0xF8, 0xE8, 'x', 'y'},
     {"SoChar 120", "SoChar 121"}},
    {"FontIndexOfCurrentFontOr99IsIgnored", {0x10, 0xF8, 0xE6, 0x00, 0xF8, 0xE6, 99, 'x', 'y'},
     {"SoChar 120", "SoChar 121"}},
    {"FontChangeSendsIdAndHeightOfEmptyEntry", {0x10, 0xF8, 0xE6, 98, 'x', 'y'},
     {"SoFontById 0", "SoCharHeight 0", "SoChar 120", "SoChar 121"}},
};

// The case names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Payloads, TextRun, ::testing::ValuesIn(kRunCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(TextRunLimits, OperandsPastThePayloadAreReadFromWhatFollows) {
  // The repeat's character lies beyond the payload; the next header is read
  // from just after it.
  Document doc;
  // The payload ends after the repeat code and its count of 2, so the 'Z' placed behind the record
  // becomes the repeated character and gives 90 twice. The record for "hi" then starts right after
  // it.
  doc.text(Payload().raw({0xF4, 0x02}), LineEnd::Plain).bytes({'Z'}).line("hi");
  EXPECT_EQ(Lines(Body(doc.finish())),
            Lines({"-- read", "SoChar 90", "SoChar 90", "SoChar 104", "SoChar 105", "SoBreak 1 0", "SoBreak 2 0"}));
}

TEST(TextRunLimits, MoreThan32767BytesAfterTheFirstEscapeEndTheRunAtOnce) {
  // The rest of the payload is then read as records: here a text record and
  // the end marker hidden inside the long payload.
  Bytes payload(40000, 'x');
  // The first byte is taken as the attribute byte, which leaves 39999 bytes, more than 32767.
  payload[0] = 0x10;
  // With the text start at 11 the header is exactly eleven bytes long, so copying from offset 11
  // takes the records alone. They go to index 1, where reading goes on once the run has ended.
  const Bytes inner = Document(11).line("in").finish();
  std::copy(inner.begin() + 11, inner.end(), payload.begin() + 1);
  Document doc;
  doc.record(0x04, 0x00, payload);
  // The first SoBreak 1 0 belongs to the long run, which sends no characters. The hidden end
  // marker closes the document, so the outer one is left unfinished.
  EXPECT_EQ(Lines(Body(doc.unfinished())),
            Lines({"-- read", "SoBreak 1 0", "SoChar 105", "SoChar 110", "SoBreak 1 0", "SoBreak 2 0"}));
}

TEST(Attributes, AreAnnouncedAtTheStartOfEveryReadCall) {
  Document doc;
  doc.line("ab", LineEnd::Paragraph, 0xC8).line("cd");
  // Answering 1 ends each read call at its paragraph break, which puts "cd" in the second call.
  const Calls all = Convert(doc.finish(), [](int) { return 1; });
  // Second read call: attribute byte 0x10 was set by the second line's first
  // byte, so the third call announces nothing; the second announces 0xC8.
  int reads = 0;
  // 0xC8 is 0x80, 0x40 and 0x08 together: the first two give attribute 10 and the last gives 3.
  Calls announced;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == "-- read") ++reads;
    if (reads == 2 && all[i].rfind("SoCharAttr", 0) == 0) announced.push_back(all[i]);
    // SoParaSpacing ends the opening calls. Stopping there keeps out the attribute calls that the
    // text of "cd" makes itself. The first read call sends the same line, so the count of reads
    // has to be tested too.
    if (reads == 2 && all[i] == "SoParaSpacing 2 240 0 0") break;
  }
  EXPECT_EQ(Lines(announced), Lines({"SoCharAttr 3 1", "SoCharAttr 10 1"}));
}

}  // namespace
}  // namespace en4::test
