#include <gtest/gtest.h>

#include <vector>

#include "calls.h"
#include "checks.h"

namespace en4::test {
namespace {

using host::DocumentOptions;

std::string Html(const std::function<void(Calls &)> &script, const DocumentOptions &options = {}) {
  return Render(host::makeHtmlSink, script, options);
}

// The body's paragraphs, one string each.
std::vector<std::string> Paragraphs(const std::string &html) {
  // Plain finds: std::regex recurses once per character and runs out of
  // stack on long paragraphs.
  std::vector<std::string> out;
  for (std::size_t at = html.find("<p"); at != std::string::npos; at = html.find("<p", at + 1)) {
    const char next = at + 2 < html.size() ? html[at + 2] : '\0';
    if (next != ' ' && next != '>') continue;
    const std::size_t end = html.find("</p>", at);
    if (end == std::string::npos) break;
    out.push_back(html.substr(at, end + 4 - at));
    at = end;
  }
  return out;
}

TEST(Html, StandalonePageWithBalancedTags) {
  DocumentOptions options;
  options.title = "Q&A <draft>";
  // Ends in the middle of a paragraph with attributes and a font still on.
  const std::string html = Html(
      [](Calls &c) { c.text("one").para().attr(2, true).attr(3, true).font(4, 14).text("open"); }, options);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Q&amp;A &lt;draft&gt;</title>"), std::string::npos);
  EXPECT_EQ(TagProblem(html), "");
  EXPECT_NE(html.find("<span class=\"a2 a3 f4\" style=\"font-size:14pt\">open</span></p>"), std::string::npos)
      << html;
  EXPECT_EQ(html.substr(html.size() - 16), "</body>\n</html>\n");
}

TEST(Html, CutShortAndFinishedTwiceStaysWellFormed) {
  std::ostringstream out;
  auto sink = host::makeHtmlSink(out, {});
  Calls c(*sink);
  c.ruler(0, 65, 1).text("x");
  c.finish();
  c.finish();
  EXPECT_EQ(TagProblem(out.str()), "");
  EXPECT_EQ(Paragraphs(out.str()).size(), 1u);
}

TEST(Html, EscapesTextAndTitle) {
  // A document's bytes for & < > " ' and the title's.
  const std::string html = Html([](Calls &c) { c.text("a&b <i>\"q\" 'x'").para(); });
  const auto paragraphs = Paragraphs(html);
  ASSERT_EQ(paragraphs.size(), 1u);
  EXPECT_EQ(paragraphs[0], "<p class=\"align-left\">a&amp;b &lt;i&gt;&quot;q&quot; &#39;x&#39;</p>");
  EXPECT_NE(Html([](Calls &) {}).find("<title>Document</title>"), std::string::npos);
}

// Text is escaped by runs: an entity wherever it falls in a run, next to
// another, first or last, and whatever surrounds it is copied whole.
TEST(Html, EscapesWhereverTheyFallInARun) {
  for (std::size_t at = 0; at <= 19; ++at) {
    SCOPED_TRACE(at);
    const std::string before(at, 'x');
    const std::string after(19 - at, 'y');
    const auto paragraphs = Paragraphs(Html([&](Calls &c) {
      c.text(before + "<" + after).para();
      c.text(before + "&'" + after + "\"").para();
      c.ch(0x82).text(before + ">").para();  // after a character of two bytes
    }));
    ASSERT_EQ(paragraphs.size(), 3u);
    EXPECT_EQ(paragraphs[0], "<p class=\"align-left\">" + before + "&lt;" + after + "</p>");
    EXPECT_EQ(paragraphs[1], "<p class=\"align-left\">" + before + "&amp;&#39;" + after + "&quot;</p>");
    EXPECT_EQ(paragraphs[2], "<p class=\"align-left\">\u00e9" + before + "&gt;</p>");
  }
}

// Lengths have at most two decimals, rounded as printf's %.2f rounds (an
// exact half to even); line heights three significant digits as %.3g.
TEST(Html, LengthsAndLineHeights) {
  struct Case {
    std::function<void(Calls &)> script;
    const char *style;
  };
  const std::vector<Case> cases = {
      {[](Calls &c) { c.indents(18, 0, 18); }, "margin-left:0.12ch"},
      {[](Calls &c) { c.indents(54, 0, 54); }, "margin-left:0.38ch"},
      {[](Calls &c) { c.indents(216, 0, 144); }, "margin-left:1.5ch;text-indent:-0.5ch"},
      {[](Calls &c) { c.indents(162, 0, 161); }, "margin-left:1.12ch;text-indent:-0.01ch"},
      {[](Calls &c) { c.spacing(300); }, "line-height:1.5"},
      {[](Calls &c) { c.spacing(12345); }, "line-height:61.7"},
      {[](Calls &c) { c.spacing(300000); }, "line-height:1.5e+03"},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.style);
    const auto paragraphs = Paragraphs(Html([&](Calls &c) {
      tc.script(c);
      c.text("x").para();
    }));
    ASSERT_EQ(paragraphs.size(), 1u);
    EXPECT_EQ(paragraphs[0], std::string("<p class=\"align-left\" style=\"") + tc.style + "\">x</p>");
  }
}

// Paragraphs of one format share its opening tag and its sorted stops.
TEST(Html, EachParagraphTakesItsOwnFormat) {
  const auto paragraphs = Paragraphs(Html(EachFormatChangeAndBack));
  auto p = [](const std::string &attributes, const char *width) {
    return "<p class=\"align-" + attributes + "><span class=\"tab\" style=\"width:" + width +
           "ch\"></span>x</p>";
  };
  const std::string base = p("left\"", "10");
  EXPECT_EQ(paragraphs, (std::vector<std::string>{
                            p("left\"", "9.5"),
                            base,  // centred on the stop
                            base,
                            base,  // the stop after the first does not show
                            p("left\" style=\"margin-left:2ch\"", "8"),
                            base,
                            p("left\" style=\"margin-right:5ch\"", "10"),
                            base,
                            p("centre\"", "10"),
                            base,
                            p("left\" style=\"text-indent:2ch\"", "8"),
                            base,
                            p("left\" style=\"line-height:2.4\"", "10"),
                            base,
                        }));
}

TEST(Html, EmptyParagraphKeepsItsLine) {
  const auto paragraphs = Paragraphs(Html([](Calls &c) { c.text("a").para().para(); }));
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs[1], "<p class=\"align-left\"><br></p>");
}

TEST(Html, IndentsAlignmentAndSpacing) {
  const auto paragraphs = Paragraphs(Html([](Calls &c) {
    c.ruler(5, 65, 3).text("centred").para();                 // left 5, right 75 - 65
    c.ruler(0, 80, 2).text("wide").para();                    // right margin beyond column 75
    c.ruler(0, 75, 4).spacing(360).text("justified").para();  // one and a half lines
    c.align(1).spacing(480).text("double").para();
  }));
  ASSERT_EQ(paragraphs.size(), 4u);
  EXPECT_EQ(paragraphs[0],
            "<p class=\"align-centre\" style=\"margin-left:5ch;margin-right:10ch\">centred</p>");
  EXPECT_EQ(paragraphs[1], "<p class=\"align-right\" style=\"margin-right:-5ch\">wide</p>");
  EXPECT_EQ(paragraphs[2], "<p class=\"align-justify\" style=\"line-height:1.8\">justified</p>");
  EXPECT_EQ(paragraphs[3], "<p class=\"align-left\" style=\"line-height:2.4\">double</p>");
}

TEST(Html, ARightIndentThatLeavesNoRoomIsDropped) {
  // Before any ruler the right margin is column 0: the text still gets the page.
  const auto paragraphs = Paragraphs(Html([](Calls &c) {
    c.indents(0, 10800, 0).text("no ruler").para();
    c.ruler(10, 8, 1).text("crossed").para();
  }));
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs[0], "<p class=\"align-left\">no ruler</p>");
  EXPECT_EQ(paragraphs[1], "<p class=\"align-left\" style=\"margin-left:10ch\">crossed</p>");
}

TEST(Html, HangingIndentFromAnIndentMarker) {
  // Ruler: left margin at column 1, stops at 2, 4 and 6; the marker after
  // the second tab sends the values the filter computes for it.
  const auto paragraphs = Paragraphs(Html([](Calls &c) {
    c.ruler(1, 70, 1, {{1, 2}, {1, 4}, {1, 6}});
    c.tab().tab().indents(576, 720, -864).text("item text").para();
    c.text("next").para();  // the marker's indents hold until the next ruler
    c.ruler(1, 70, 1, {{1, 2}}).text("plain").para();
  }));
  ASSERT_EQ(paragraphs.size(), 3u);
  // The first line starts at the ruler's column 1, the others at column 4.
  const std::string hanging =
      "<p class=\"align-left\" style=\"margin-left:4ch;margin-right:5ch;text-indent:-3ch\">";
  EXPECT_EQ(paragraphs[0].substr(0, hanging.size()), hanging);
  EXPECT_EQ(paragraphs[1].substr(0, hanging.size()), hanging);
  EXPECT_EQ(paragraphs[2], "<p class=\"align-left\" style=\"margin-left:1ch;margin-right:5ch\">plain</p>");
  // The tabs still reach their stops on the first line: from column 1 to 2, then to 4.
  EXPECT_NE(paragraphs[0].find("<span class=\"tab\" style=\"width:1ch\"></span>"
                               "<span class=\"tab\" style=\"width:2ch\"></span>item text"),
            std::string::npos)
      << paragraphs[0];
}

TEST(Html, TabStopsOfEachType) {
  struct Case {
    const char *name;
    std::function<void(Calls &)> script;
    std::vector<std::string> widths;
  };
  const Tab decimalPoint{4, 50, '.'};
  const std::vector<Case> cases = {
      // left at 10, centre at 30, decimal at 50: "ab" ends at 2, "cd" at 12,
      // "efgh" is centred on 30 (28 to 32), "12.5" puts its point at 50.
      {"EachType",
       [&](Calls &c) {
         c.ruler(0, 75, 1, {{1, 10}, {3, 30}, decimalPoint});
         c.text("ab").tab().text("cd").tab().text("efgh").tab().text("12.5").para();
       },
       {"8", "16", "16"}},
      {"DecimalWithoutPointEndsAtTheStop",
       [&](Calls &c) { c.ruler(0, 75, 1, {decimalPoint}).tab().text("125").para(); },
       {"47"}},
      {"AlignedOnAComma",
       [](Calls &c) {
         c.ruler(0, 75, 1, {{4, 20, ','}}).tab().text("3,75").para();
       },
       {"19"}},
      {"Type2IsLeft",
       [](Calls &c) {
         c.ruler(0, 75, 1, {{2, 12}}).tab().text("x").para();
       },
       {"12"}},
      {"StopsInAnyOrder",
       [](Calls &c) {
         c.ruler(0, 75, 1, {{1, 20}, {1, 10}}).tab().text("a").tab().text("b").para();
       },
       {"10", "9"}},
      {"TextPastAStopGoesToTheNext",
       [](Calls &c) {
         c.ruler(0, 75, 1, {{1, 4}, {1, 20}}).text("longword").tab().text("x").para();
       },
       {"12"}},
      {"PastTheLastStopEveryEighthColumn",
       [](Calls &c) {
         c.ruler(0, 75, 1, {{1, 4}}).tab().text("abcde").tab().text("x").para();
       },
       {"4", "7"}},
      {"CentredTextWiderThanRoomStartsAtOnce",
       [](Calls &c) {
         c.ruler(0, 75, 1, {{3, 3}}).text("a").tab().text("abcdefgh").para();
       },
       {"0"}},
      {"FromTheFirstLineIndent",
       [](Calls &c) {
         c.ruler(6, 75, 1, {{1, 10}}).text("ab").tab().text("x").para();
       },
       {"2"}},
      {"LargerTextTakesMoreColumns",
       [](Calls &c) {
         c.ruler(0, 75, 1, {{1, 10}}).font(1, 24).text("ab").tab().text("x").para();
       },
       {"6"}},
      {"CharactersOfSeveralBytesTakeOneColumn",
       [](Calls &c) {
         c.ruler(0, 75, 1, {{1, 10}}).text("abcdefg").ch(0x82).ch(0xC4).tab().text("x").para();
       },
       {"1"}},
      {"AfterALongerRunOfAscii",
       [](Calls &c) {
         c.ruler(0, 75, 1, {{1, 30}}).text(std::string(20, 'a')).ch(0x82).ch(0xC4).tab().text("x").para();
       },
       {"8"}},
      {"RepeatedTabsEachMoveOn",
       [](Calls &c) {
         c.ruler(0, 75, 1, {{1, 5}, {1, 10}}).tab().tab().text("x").para();
       },
       {"5", "5"}},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::string html = Html(tc.script);
    EXPECT_EQ(TabWidths(html), tc.widths);
    EXPECT_EQ(TagProblem(html), "");
  }
}

TEST(Html, AttributeClassesAndFonts) {
  const auto paragraphs = Paragraphs(Html([](Calls &c) {
    c.text("a").attr(2, true).text("b").attr(2, false).attr(10, true).text("c").attr(10, false);
    c.attr(11, true).text("d").attr(11, false).attr(12, true).text("e").attr(12, false);
    c.attr(4, true).attr(3, true).text("f").attr(3, false).attr(4, false);
    c.font(7, 18).text("g").font(8, 0).text("h").para();
  }));
  ASSERT_EQ(paragraphs.size(), 1u);
  EXPECT_EQ(paragraphs[0],
            "<p class=\"align-left\">a<span class=\"a2\">b</span><span class=\"a10\">c</span>"
            "<span class=\"a11\">d</span><span class=\"a12\">e</span><span class=\"a3 a4\">f</span>"
            "<span class=\"f7\" style=\"font-size:18pt\">g</span><span class=\"f8\">h</span></p>");
  // The stylesheet gives every attribute class a look.
  const std::string html = Html([](Calls &) {});
  for (const char *rule : {".a2 {", ".a3 {", ".a4 {", ".a10 {", ".a11 {", ".a12 {", ".align-centre {"}) {
    EXPECT_NE(html.find(rule), std::string::npos) << rule;
  }
}

// The tags of styles are kept from one span to the next: many styles, each
// met again after the others, each keep their own.
TEST(Html, ManyStylesEachKeepTheirTag) {
  std::string expected = "<p class=\"align-left\">";
  const auto paragraphs = Paragraphs(Html([&](Calls &c) {
    for (int round = 0; round < 2; ++round) {
      for (int id = 0; id < 300; ++id) {
        const bool bold = id % 3 == 0;
        c.attr(2, bold).font(id, 10 + id % 20).text("x");
        expected += std::string("<span class=\"") + (bold ? "a2 " : "") + "f" + std::to_string(id) +
                    "\" style=\"font-size:" + std::to_string(10 + id % 20) + "pt\">x</span>";
      }
    }
    c.para();
  }));
  ASSERT_EQ(paragraphs.size(), 1u);
  EXPECT_EQ(paragraphs[0], expected + "</p>");
}

TEST(Html, CharactersThroughTheCodePage) {
  const auto paragraphs =
      Paragraphs(Html([](Calls &c) { c.ch(0x82).special(7).ch(0x0A).special(6).para(); }));
  ASSERT_EQ(paragraphs.size(), 1u);
  EXPECT_EQ(paragraphs[0], "<p class=\"align-left\">\u00e9\u2500\u240a\u2022</p>");
}

TEST(Html, PageBreak) {
  const auto paragraphs = Paragraphs(Html([](Calls &c) { c.text("a").special(4).text("b").para(); }));
  ASSERT_EQ(paragraphs.size(), 1u);
  EXPECT_EQ(paragraphs[0], "<p class=\"align-left\">a<span class=\"page-break\"></span>b</p>");
}

}  // namespace
}  // namespace en4::test
