// The paragraph model's events for the calls the filter makes: what each
// call means is decided here, for every generator.
#include "en4/host/paragraphs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "calls.h"

namespace en4::test {
namespace {

using host::Delivery;
using host::DocumentOptions;

// The events as words: "P[...]" "/P" "S[...]" "/S" 'text' TAB PB DATE:.. TIME:..,
// properties that differ from the defaults in the brackets.
class Recorder final : public host::DocumentEvents {
 public:
  std::string log;

  void startDocument(const host::DocumentProperties &) override { add("DOC"); }
  void endDocument() override { add("/DOC"); }
  // The bracket lists what differs from the defaults in a fixed order: alignment, left, right,
  // first, spacing, tabs, pb. Expected strings must keep that order, and a left-aligned paragraph
  // with spacing 240 is a bare P.
  void openParagraph(const host::ParagraphProperties &p) override {
    std::string props;
    auto field = [&](bool shown, const std::string &text) {
      if (shown) props += (props.empty() ? "" : " ") + text;
    };
    // Indexed by the value of host::Alignment, so the order must follow the enum. field() gets its
    // text built even when it is not shown, so Left needs an entry too.
    static const char *const kAlign[] = {"left", "right", "centre", "justify"};
    field(p.alignment != host::Alignment::Left, kAlign[static_cast<int>(p.alignment)]);
    field(p.left != 0, "left=" + std::to_string(p.left));
    field(p.right != 0, "right=" + std::to_string(p.right));
    field(p.firstLine != 0, "first=" + std::to_string(p.firstLine));
    field(p.lineSpacing != 240, "spacing=" + std::to_string(p.lineSpacing));
    std::string tabs;
    for (const host::TabStop &t : p.tabStops) {
      static const char kKind[] = {'L', 'C', 'A'};
      tabs += (tabs.empty() ? "" : ",") + std::string(1, kKind[static_cast<int>(t.kind)]);
      // The code point is printed in decimal, not hex: an aligned stop on a full stop at 7200
      // gives AU+46@7200.
      if (t.character != 0) tabs += "U+" + std::to_string(static_cast<std::uint32_t>(t.character)) + "@";
      tabs += std::to_string(t.position);
    }
    field(!tabs.empty(), "tabs=" + tabs);
    field(p.pageBreakBefore, "pb");
    add(props.empty() ? "P" : "P[" + props + "]");
  }
  void closeParagraph() override { add("/P"); }
  void openSpan(const host::SpanProperties &s) override {
    std::string props;
    for (unsigned a = 0; a < 32; ++a) {
      if ((s.attributes >> a) & 1u) props += "a" + std::to_string(a) + " ";
    }
    if (s.font >= 0) props += "f" + std::to_string(s.font) + " ";
    if (s.height > 0) props += "h" + std::to_string(s.height) + " ";
    // Each piece above ends in a space, so the last one is cut off; pop_back on an empty string
    // would be undefined.
    if (!props.empty()) props.pop_back();
    add(props.empty() ? "S" : "S[" + props + "]");
  }
  void closeSpan() override { add("/S"); }
  // Each call gets its own quotes, so the log also shows where text was cut: 'Hello world' needs
  // three calls to arrive as one run.
  void insertText(std::string_view utf8) override { add("'" + std::string(utf8) + "'"); }
  void insertTab() override { add("TAB"); }
  void insertField(host::FieldKind kind, std::string_view shown) override {
    add((kind == host::FieldKind::Date ? "DATE:" : "TIME:") + std::string(shown));
  }
  void insertPageBreak() override { add("PB"); }

 private:
  void add(const std::string &word) { log += (log.empty() ? "" : " ") + word; }
};

DocumentOptions Placeholders() {
  DocumentOptions options;
  options.fields = DocumentOptions::Fields::Placeholder;
  return options;
}

// Plays a script into a fresh recorder and sink. The recorder is declared first so that it
// outlives the sink that refers to it, and the log is copied out before the sink is destroyed.
std::string Events(const std::function<void(Calls &)> &script, Delivery delivery = Delivery::Paragraphs) {
  Recorder recorder;
  auto sink = host::makeParagraphSink(recorder, Placeholders(), delivery);
  Calls calls(*sink);
  script(calls);
  // A script that has already called finish() gets it again here, so its case also checks that a
  // repeat adds no events.
  calls.finish();
  return recorder.log;
}

struct EventCase {
  const char *name;
  std::function<void(Calls &)> script;
  std::string events;
};

class ParagraphEvents : public ::testing::TestWithParam<EventCase> {};

// The script runs once for each delivery against the same expected log, so it must not keep state
// between runs.
TEST_P(ParagraphEvents, InEitherDelivery) {
  EXPECT_EQ(Events(GetParam().script), GetParam().events);
  EXPECT_EQ(Events(GetParam().script, Delivery::Stream), GetParam().events);
}

// A ruler column is 144 units, so column 10 gives 1440. The right indent counts back from column
// 75, so column 70 gives (75 - 70) * 144 = 720. The full line is 75 * 144 = 10800, which is why a
// right indent of 10800 leaves no room and is dropped.
const EventCase kEventCases[] = {
    {"TextComesInRuns", [](Calls &c) { c.text("Hello").ch(0x20).text("world").para(); },
     "DOC P S 'Hello world' /S /P /DOC"},
    {"SpecialCharacters",
     [](Calls &c) {
       // Codes 6 and 7 are characters and join the run of "c"; 1, 4, 9 and 10 are events that cut
       // the text; 2 and 99 leave nothing.
       c.text("a").special(1).text("b").special(4).text("c").special(6).special(7);
       c.special(9).special(10).special(2).special(99).text("d").para();
     },
     "DOC P S 'a' TAB 'b' PB 'c\u2022\u2500' DATE:[date] TIME:[time] 'd' /S /P /DOC"},
    {"CodePageAndCodesOutOfRange", [](Calls &c) { c.ch(0x82).ch(0x0A).ch(300).ch(-1).para(); },
     "DOC P S '\u00e9\u240a\ufffd\ufffd' /S /P /DOC"},
    {"APageBreakFirstIsABreakBefore",
     [](Calls &c) { c.special(4).text("x").para().special(4).para().special(4).special(4).para(); },
     "DOC P[pb] S 'x' /S /P P[pb] /P P[pb] S PB /S /P /DOC"},
    {"EmptyParagraphsHaveNoSpans", [](Calls &c) { c.para().text("a").para().para(); },
     "DOC P /P P S 'a' /S /P P /P /DOC"},
    {"ASpanPerStyleAndEqualStylesJoin",
     [](Calls &c) {
       // Attribute 3 goes on and off with no text between, so "c" and "d" have equal styles and
       // share a span.
       c.text("a").attr(2, true).text("b").attr(2, false).text("c").attr(3, true).attr(3, false).text("d");
       c.font(4, 14).tab().text("e").attr(10, true).attr(11, true).text("f").para();
     },
     "DOC P S 'a' /S S[a2] 'b' /S S 'cd' /S S[f4 h14] TAB 'e' /S S[a10 a11 f4 h14] 'f' /S /P /DOC"},
    {"TheFormatInForceAtTheFirstContent",
     [](Calls &c) {
       // These changes come after the paragraph's first content, so 'a' keeps the defaults and the
       // next paragraph is the first to show them.
       c.text("a").align(3).spacing(480).tabStop(1, 10).para();
       c.text("b").para();
       // A ruler replaces the tab stops but leaves the line spacing, so this paragraph has
       // spacing=480 and no tabs.
       c.ruler(0, 75, 4).para();  // no content: the format at its end
     },
     "DOC P S 'a' /S /P P[centre spacing=480 tabs=L1440] S 'b' /S /P P[justify spacing=480] /P /DOC"},
    {"AnIndentMarkerMovesTheLaterLines",
     [](Calls &c) {
       c.ruler(1, 70, 1, {{1, 2}, {1, 4}});
       // The first line already began at the ruler's 144, so moving the later lines to 576 gives
       // first = 144 - 576 = -432, not the -864 passed in. The next paragraph keeps it.
       c.tab().indents(576, 720, -864).text("item").para();
       c.text("next").para();
       c.ruler(1, 70, 1).text("plain").para();
     },
     "DOC P[left=576 right=720 first=-432 tabs=L288,L576] S TAB 'item' /S /P "
     "P[left=576 right=720 first=-432 tabs=L288,L576] S 'next' /S /P P[left=144 right=720] S 'plain' /S /P "
     "/DOC"},
    {"ARightIndentWithoutRoomIsDropped",
     [](Calls &c) { c.indents(0, 10800, 0).text("x").para().ruler(10, 8, 1).text("y").para(); },
     "DOC P S 'x' /S /P P[left=1440] S 'y' /S /P /DOC"},
    {"TabStopKinds",
     [](Calls &c) {
       // 0x9C is CP437's pound sign.
       c.ruler(0, 75, 1, {{1, 10}, {2, 15}, {3, 30}, {4, 50, '.'}, {4, 55, 0x9C}, {4, 60, 0}, {7, 70}});
       // Types 1, 2 and 7 all come out as L, 3 as C and 4 as A. The alignment character goes
       // through the code page, and a character of 0 prints no U+ part.
       c.text("a").para();
     },
     "DOC P[tabs=L1440,L2160,C4320,AU+46@7200,AU+163@7920,A8640,L10080] S 'a' /S /P /DOC"},
    {"TabStopsOutsideARulerAddToTheFormat",
     [](Calls &c) {
       c.ruler(0, 75, 1, {{1, 10}});
       c.tabStop(1, 20).text("a").para();
     },
     "DOC P[tabs=L1440,L2880] S 'a' /S /P /DOC"},
    {"ADocumentThatStopsInsideAParagraph", [](Calls &c) { c.text("a").para().text("cut").end().end(); },
     "DOC P S 'a' /S /P P S 'cut' /S /P /DOC"},
    {"FinishEndsAParagraphWithContent", [](Calls &c) { c.attr(2, true).text("open"); },
     "DOC P S[a2] 'open' /S /P /DOC"},
    {"NothingAtAll", [](Calls &c) { c.attr(2, true).end(); }, "DOC /DOC"},
    {"CallsAfterFinishAreIgnored",
     [](Calls &c) {
       c.text("a").para();
       c.finish();
       c.text("late").tab().special(9).para().finish();
     },
     "DOC P S 'a' /S /P /DOC"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParagraphEvents, ::testing::ValuesIn(kEventCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(ParagraphFields, TheConversionsDateAndTime) {
  // The expected day and hour hold only in UTC, so the zone is set before the sink formats
  // anything.
  UseUtc();
  DocumentOptions options;
  options.now = kNow;
  Recorder recorder;
  auto sink = host::makeParagraphSink(recorder, options);
  Calls(*sink).special(9).special(10).para().finish();
  EXPECT_EQ(recorder.log, "DOC P S DATE:2026-12-22 TIME:16:51 /S /P /DOC");
}

// A long paragraph: with Stream delivery its events start before it ends
// and it is not held whole; with Paragraphs delivery it comes at its end.
// Either way through the character function the driver calls.
TEST(ParagraphDelivery, StreamSendsALongParagraphAsItComes) {
  for (const Delivery delivery : {Delivery::Stream, Delivery::Paragraphs}) {
    SCOPED_TRACE(delivery == Delivery::Stream ? "Stream" : "Paragraphs");
    struct Text final : host::DocumentEvents {
      std::string text;
      int opened = 0;
      int runs = 0;
      void openParagraph(const host::ParagraphProperties &) override { ++opened; }
      void insertText(std::string_view utf8) override { text += utf8, ++runs; }
      void insertTab() override { text += '\t'; }
    } events;
    auto sink = host::makeParagraphSink(events, DocumentOptions{}, delivery);
    const host::Sink::CharFunction take = sink->charFunction();
    ASSERT_NE(take, nullptr);
    std::string expected;
    for (int i = 0; i < 1'000'000; ++i) {
      take(*sink, 'a' + i % 26);
      expected += static_cast<char>('a' + i % 26);
      // True for 10 values of i, the first being 0, so the tabs cut the text into 11 pieces. The
      // limit of 100 runs below leaves room for blocks but not for a call per character.
      if (i % 100'000 == 0) {
        sink->specialChar(SO_SPECIAL_TAB, 1);
        expected += '\t';
      }
    }
    take(*sink, 0x82);  // two bytes, across wherever a block ends
    expected += "\u00e9";
    if (delivery == Delivery::Stream) {
      EXPECT_EQ(events.opened, 1);
      // Half is a loose bound, so that a last block still held back at this point does not fail
      // the test.
      EXPECT_GT(events.text.size(), expected.size() / 2);
    } else {
      EXPECT_EQ(events.opened, 0);
      EXPECT_EQ(events.text, "");
    }
    sink->breakOut(SO_BREAK_PARAGRAPH, 0);
    EXPECT_EQ(events.opened, 1);
    EXPECT_EQ(events.text, expected);
    EXPECT_LT(events.runs, 100);
  }
}

TEST(ParagraphDelivery, ASinkGoneBeforeFinish) {
  for (const Delivery delivery : {Delivery::Stream, Delivery::Paragraphs}) {
    Recorder recorder;
    {
      auto sink = host::makeParagraphSink(recorder, DocumentOptions{}, delivery);
      // The temporary Calls goes at the end of this statement without finishing the sink, so
      // anything still held can come only from the sink's destruction.
      Calls(*sink).text("kept").para().text("also");
    }
    // Stream hands on the open text without closing its span or paragraph; Paragraphs drops the
    // open paragraph whole. Neither sends /DOC.
    EXPECT_EQ(recorder.log,
              delivery == Delivery::Stream ? "DOC P S 'kept' /S /P P S 'also'" : "DOC P S 'kept' /S /P");
  }
}

TEST(ParagraphDelivery, AnOwnedGeneratorAndAnUnknownEncoding) {
  std::string log;
  struct Owned final : host::DocumentEvents {
    std::string &log;
    explicit Owned(std::string &l) : log(l) {}
    ~Owned() override { log += " gone"; }
    void insertText(std::string_view utf8) override { log += utf8; }
  };
  {
    auto sink = host::makeParagraphSink(std::make_unique<Owned>(log), DocumentOptions{});
    Calls(*sink).text("x").para().finish();
    // finish() leaves the generator alive; it is destroyed with the sink, at the end of this
    // block.
    EXPECT_EQ(log, "x");
  }
  EXPECT_EQ(log, "x gone");

  Recorder recorder;
  DocumentOptions unknown;
  unknown.encoding = "NO-SUCH-CODEPAGE-42";
  EXPECT_THROW(host::makeParagraphSink(recorder, unknown), std::invalid_argument);
  EXPECT_EQ(recorder.log, "");  // not even startDocument
}

}  // namespace
}  // namespace en4::test
