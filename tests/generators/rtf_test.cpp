/*
 * Plays scripts of sink calls through the RTF sink and checks the control words, escapes and brace
 * nesting that come out. Rtf() returns the whole output of one script, and Paragraphs() cuts it
 * into pieces that a test can compare exactly. Each paragraph states its full format, defaults
 * included: alignment, indents, spacing, tab stops, then \f0\fs24. Positions are in twips, 144 to
 * a ruler column, with the right indent counted back from column 75. Nesting is left to
 * GroupProblem(), where an empty string is a pass.
 */
#include <gtest/gtest.h>

#include <vector>

#include "calls.h"
#include "checks.h"

namespace en4::test {
namespace {

using host::DocumentOptions;

std::string Rtf(const std::function<void(Calls &)> &script, const DocumentOptions &options = {}) {
  return Render(host::makeRtfSink, script, options);
}

// The body's paragraphs: from each \pard to its \par.
std::vector<std::string> Paragraphs(const std::string &rtf) {
  // Plain finds: std::regex recurses once per character and runs out of
  // stack on long paragraphs.
  std::vector<std::string> out;
  // "\pard" and "\par" with its newline are both five characters long, hence the 5s below. The
  // newline in the second search keeps it from matching another \pard.
  for (std::size_t at = rtf.find("\\pard"); at != std::string::npos; at = rtf.find("\\pard", at + 1)) {
    const std::size_t end = rtf.find("\\par\n", at + 5);
    // A paragraph without its end is left out, so the size checks in the tests notice it.
    if (end == std::string::npos) break;
    out.push_back(rtf.substr(at, end + 5 - at));
    at = end;
  }
  return out;
}

TEST(Rtf, DocumentWithFontTableAndBalancedGroups) {
  DocumentOptions options;
  options.title = "Report {draft}";
  // Ends in the middle of a paragraph with attributes still on.
  const std::string rtf = Rtf(
      [](Calls &c) { c.text("one").para().attr(2, true).attr(4, true).font(3, 14).text("open"); }, options);
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi", 0), 0u);
  EXPECT_NE(rtf.find("{\\fonttbl{\\f0"), std::string::npos);
  EXPECT_NE(rtf.find("{\\info{\\title Report \\{draft\\}}}"), std::string::npos);
  EXPECT_EQ(GroupProblem(rtf), "");
  const auto paragraphs = Paragraphs(rtf);
  ASSERT_EQ(paragraphs.size(), 2u);
  // \fs counts half-points, so height 14 gives \fs28; font 3 adds no word of its own. The group
  // and the paragraph are closed although the script left both open.
  EXPECT_NE(paragraphs[1].find("{\\b\\i\\fs28 open}\\par"), std::string::npos) << paragraphs[1];
}

TEST(Rtf, CutShortAndFinishedTwiceStaysWellFormed) {
  std::ostringstream out;
  auto sink = host::makeRtfSink(out, {});
  Calls c(*sink);
  c.attr(3, true).text("{x");
  c.finish();
  // The second call must write nothing: another closing brace would have no group to close.
  c.finish();
  EXPECT_EQ(GroupProblem(out.str()), "") << out.str();
  EXPECT_NE(out.str().find("{\\ul \\{x}"), std::string::npos);
}

TEST(Rtf, ParagraphFormats) {
  const auto paragraphs = Paragraphs(Rtf([](Calls &c) {
    c.ruler(5, 65, 3).text("centred").para();
    // Column 80 lies past column 75, so the right indent is (75 - 80) * 144 = -720. The spacing
    // outlasts the rulers that follow, hence \sl360 in every later paragraph.
    c.ruler(0, 80, 2).spacing(360).text("right").para();
    c.ruler(0, 75, 4).text("justified").para();
    c.ruler(0, 75, 1).para();
    // A hanging indent from an indent marker after two tabs.
    c.ruler(1, 70, 1, {{1, 2}, {1, 4}, {1, 6}}).tab().tab().indents(576, 720, -864).text("item").para();
  }));
  ASSERT_EQ(paragraphs.size(), 5u);
  EXPECT_EQ(paragraphs[0], "\\pard\\plain\\qc\\li720\\ri1440\\fi0\\sl240\\slmult1\\f0\\fs24 centred\\par\n");
  EXPECT_EQ(paragraphs[1], "\\pard\\plain\\qr\\li0\\ri-720\\fi0\\sl360\\slmult1\\f0\\fs24 right\\par\n");
  EXPECT_EQ(paragraphs[2], "\\pard\\plain\\qj\\li0\\ri0\\fi0\\sl360\\slmult1\\f0\\fs24 justified\\par\n");
  EXPECT_EQ(paragraphs[3], "\\pard\\plain\\ql\\li0\\ri0\\fi0\\sl360\\slmult1\\f0\\fs24 \\par\n");
  EXPECT_EQ(paragraphs[4],
            "\\pard\\plain\\ql\\li576\\ri720\\fi-432\\sl360\\slmult1\\tx288\\tx576\\tx864\\f0\\fs24 "
            "\\tab \\tab item\\par\n");
}

TEST(Rtf, TabStopsOfEachType) {
  const auto paragraphs = Paragraphs(Rtf([](Calls &c) {
    c.ruler(0, 75, 1, {{1, 10}, {2, 15}, {3, 30}, {4, 50, '.'}, {4, 60, ','}, {4, 70, 0}});
    c.text("a").tab().text("b").para();
  }));
  ASSERT_EQ(paragraphs.size(), 1u);
  // \tqc and \tqdec stand before the \tx they apply to. Type 4 becomes \tqdec only with '.'; with
  // ',' or 0 it is a plain stop.
  EXPECT_NE(paragraphs[0].find("\\tx1440\\tx2160\\tqc\\tx4320\\tqdec\\tx7200\\tx8640\\tx10080\\f0"),
            std::string::npos)
      << paragraphs[0];
  EXPECT_NE(paragraphs[0].find(" a\\tab b\\par"), std::string::npos);
}

TEST(Rtf, AttributesAsControlWords) {
  const auto paragraphs = Paragraphs(Rtf([](Calls &c) {
    c.attr(2, true).text("b").attr(2, false).attr(3, true).text("u").attr(3, false);
    c.attr(4, true).text("i").attr(4, false).attr(10, true).text("bi").attr(10, false);
    c.attr(11, true).text("s").attr(11, false).attr(12, true).text("x").attr(12, false).text("1");
    c.para();
  }));
  ASSERT_EQ(paragraphs.size(), 1u);
  // Attribute 10 alone gives both \b and \i. The final "1" is back in the paragraph's own style
  // and so has no group.
  EXPECT_NE(paragraphs[0].find("\\fs24 {\\b b}{\\ul u}{\\i i}{\\b\\i bi}{\\super s}{\\strike x}1\\par"),
            std::string::npos)
      << paragraphs[0];
}

// The control words of styles are kept from one span to the next: many
// styles, each met again after the others, each keep their own.
TEST(Rtf, ManyStylesEachKeepTheirControlWords) {
  std::string expected = "\\pard\\plain\\ql\\li0\\ri0\\fi0\\sl240\\slmult1\\f0\\fs24 ";
  const auto paragraphs = Paragraphs(Rtf([&](Calls &c) {
    for (int round = 0; round < 2; ++round) {
      for (int height = 1; height < 300; ++height) {
        const bool italic = height % 3 == 0;
        // expected grows while the script runs, so the script must run exactly once. Height 12
        // still gets its own size word, {\i\fs24 x}, although it equals the paragraph's \fs24.
        c.attr(4, italic).font(1, height).text("x").tab();
        expected +=
            std::string("{") + (italic ? "\\i" : "") + "\\fs" + std::to_string(2 * height) + " x}\\tab ";
      }
    }
    c.para();
  }));
  ASSERT_EQ(paragraphs.size(), 1u);
  EXPECT_EQ(paragraphs[0], expected + "\\par\n");
}

TEST(Rtf, EscapesAndCharactersOutsideAscii) {
  struct Case {
    std::function<void(Calls &)> script;
    const char *body;
  };
  const std::vector<Case> cases = {
      {[](Calls &c) { c.text("a\\b{c}d"); }, "a\\\\b\\{c\\}d"},
      {[](Calls &c) { c.ch(0x82).ch(0xC4).special(7); }, "\\u233?\\u9472?\\u9472?"},  // é ─ ─
      {[](Calls &c) { c.ch(0x01).special(6); }, "\\u9217?\\u8226?"},                  // ␁ •
      {[](Calls &c) { c.text("1").special(4).text("2"); }, "1\\page 2"},
      // A digit right after a control word stays text.
      {[](Calls &c) { c.text("75%"); }, "\\fs24 75%"},
  };
  for (const Case &tc : cases) {
    const std::string rtf = Rtf([&](Calls &c) {
      tc.script(c);
      c.para();
    });
    EXPECT_NE(rtf.find(std::string(tc.body) + "\\par"), std::string::npos) << tc.body << "\n" << rtf;
    EXPECT_EQ(GroupProblem(rtf), "");
  }
}

// Text is escaped by runs: a reserved character or one outside ASCII
// wherever it falls in a run, and whatever surrounds it copied whole.
TEST(Rtf, EscapesWhereverTheyFallInARun) {
  // The text is 20 characters long with the brace, which stands first at 0 and last at 19.
  for (std::size_t at = 0; at <= 19; ++at) {
    SCOPED_TRACE(at);
    const std::string before(at, 'x');
    const std::string after(19 - at, 'y');
    const auto paragraphs = Paragraphs(Rtf([&](Calls &c) {
      c.text(before + "{" + after).para();
      c.text(before).ch(0x82).ch(0xC4).text(after + "\\").para();
    }));
    ASSERT_EQ(paragraphs.size(), 2u);
    const std::string start = "\\pard\\plain\\ql\\li0\\ri0\\fi0\\sl240\\slmult1\\f0\\fs24 ";
    EXPECT_EQ(paragraphs[0], start + before + "\\{" + after + "\\par\n");
    // Of the three backslashes before par, two are the escaped character and the third begins
    // \par.
    EXPECT_EQ(paragraphs[1], start + before + "\\u233?\\u9472?" + after + "\\\\\\par\n");
  }
}

// Paragraphs of one format share its control words.
TEST(Rtf, EachParagraphTakesItsOwnFormat) {
  const auto paragraphs = Paragraphs(Rtf(EachFormatChangeAndBack));
  auto p = [](const char *words) {
    return std::string("\\pard\\plain") + words + "\\f0\\fs24 \\tab x\\par\n";
  };
  const std::string base = p("\\ql\\li0\\ri0\\fi0\\sl240\\slmult1\\tx1440");
  // Seven paragraphs each change one part of the format, and each is followed by the base again,
  // so control words carried over from a neighbour would show.
  EXPECT_EQ(paragraphs, (std::vector<std::string>{
                            p("\\ql\\li0\\ri0\\fi0\\sl240\\slmult1\\tqc\\tx1440"),
                            base,
                            p("\\ql\\li0\\ri0\\fi0\\sl240\\slmult1\\tx1440\\tx2880"),
                            base,
                            p("\\ql\\li288\\ri0\\fi0\\sl240\\slmult1\\tx1440"),
                            base,
                            p("\\ql\\li0\\ri720\\fi0\\sl240\\slmult1\\tx1440"),
                            base,
                            p("\\qc\\li0\\ri0\\fi0\\sl240\\slmult1\\tx1440"),
                            base,
                            p("\\ql\\li0\\ri0\\fi288\\sl240\\slmult1\\tx1440"),
                            base,
                            p("\\ql\\li0\\ri0\\fi0\\sl480\\slmult1\\tx1440"),
                            base,
                        }));
}

TEST(Rtf, CodePointsBeyondTheBmpAndNegativeUnits) {
  // CP437 0xE0 is U+03B1; U+FFFD (a code outside 0-255) is above 0x7FFF and
  // goes as a negative 16-bit value.
  const std::string rtf = Rtf([](Calls &c) { c.ch(0xE0).ch(300).para(); });
  // U+FFFD is 65533, and 65533 - 65536 = -3.
  EXPECT_NE(rtf.find("\\u945?\\u-3?\\par"), std::string::npos) << rtf;
}

}  // namespace
}  // namespace en4::test
