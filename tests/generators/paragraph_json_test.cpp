// The paragraph JSON output, read back with a JSON parser: through the
// filter for documents made with the builder, and for damaged documents.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calls.h"
#include "en4/builder.h"
#include "en4/host/driver.h"
#include "en4/host/files.h"
#include "en4/host/filter.h"

namespace en4::test {
namespace {

using builder::Document;
using builder::LineEnd;
using builder::RulerLine;
using TextRun = builder::Run;
using host::DocumentOptions;
using nlohmann::json;

// Constructed once, on the first call, and shared by the tests that go through the filter,
// including the 300 rounds over damaged documents.
const host::Filter &TheFilter() {
  static const host::Filter filter(EN4_FILTER_PATH);
  return filter;
}

// Gives the JSON sink the two-argument shape that Render takes by fixing its third argument, the
// version. Lines() expects the same version in the first line, so the two must change together.
std::unique_ptr<host::Sink> MakeSink(std::ostream &out, const DocumentOptions &options) {
  return host::makeParagraphJsonSink(out, options, "9.8.7");
}

// Every line parsed; fails the test for a line that is not a JSON object
// with a string "type", or a first line that does not name the format.
std::vector<json> Lines(const std::string &output) {
  std::vector<json> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    // With exceptions off, a line that does not parse gives a discarded value, which is not an
    // object, so the check below fails and prints the line. The parser also rejects invalid UTF-8.
    const json value = json::parse(line, nullptr, false);
    // The order matters: `value` is const, and indexing a const object by a key it lacks is
    // undefined, so contains() has to come first.
    EXPECT_TRUE(value.is_object() && value.contains("type") && value["type"].is_string()) << line;
    lines.push_back(value);
  }
  // getline returns a last line whether or not a newline ends it, so the ending is checked on the
  // whole output.
  EXPECT_TRUE(output.empty() || output.back() == '\n');
  // Empty output passes here; tests that expect lines check the count themselves.
  if (!lines.empty()) {
    EXPECT_EQ(lines[0], json::parse(R"({"type":"format","format":"en4-paragraphs","version":"9.8.7"})"));
  }
  return lines;
}

// Drives a document held in memory through the filter and returns the parsed lines, the format
// line at index 0 and the paragraphs from index 1.
std::vector<json> Convert(const builder::Bytes &doc) {
  DocumentOptions options;
  options.fields = DocumentOptions::Fields::Placeholder;
  std::ostringstream out;
  auto sink = MakeSink(out, options);
  auto file = host::HostFile::fromMemory(doc);
  const host::DriveResult result = host::drive(TheFilter(), *file, *sink);
  EXPECT_EQ(result.status, host::DriveResult::Status::Converted) << result.message;
  return Lines(out.str());
}

// The paragraph's text: the "text" of its spans in order.
std::string TextOf(const json &paragraph) {
  std::string text;
  // A page break span has no "text" and adds nothing; a field span adds its placeholder.
  for (const json &span : paragraph["spans"]) text += span.value("text", "");
  return text;
}

TEST(ParagraphJson, ADocumentThroughTheFilter) {
  Document doc;
  doc.ruler(RulerLine(0, 70, {{4, 'a'}, {30, 'X', '.'}}));
  doc.text(TextRun().text("1.").tab().indent().text("First \"item\"").tab().text("12.50"));
  doc.text(TextRun().text("Dated ").attribute(0x04).text("today").percent("date"));
  doc.ruler(RulerLine(5, 75));
  doc.line("one", LineEnd::Soft);
  doc.line("two");
  const std::vector<json> lines = Convert(doc.finish());
  // The format line and three paragraphs: the soft end joins "one" and "two".
  ASSERT_EQ(lines.size(), 4u);

  const json &item = lines[1];
  EXPECT_EQ(item["type"], "paragraph");
  EXPECT_EQ(item["alignment"], "left");
  // Lengths are in twips, 144 to a column: the marker at column 4 gives 576, the right margin (75
  // - 70) * 144 = 720, and the first line goes back by 576 to column 0.
  EXPECT_EQ(item["left"], 576);
  EXPECT_EQ(item["right"], 720);
  EXPECT_EQ(item["firstLine"], -576);
  EXPECT_EQ(item["lineSpacing"], 240);
  EXPECT_EQ(item["pageBreakBefore"], false);
  // Positions count from column 0, not from the left indent: the stop at 4 is still 576, and the
  // one at 30 is 4320.
  EXPECT_EQ(item["tabStops"], json::parse(R"([{"kind":"left","position":576},
                                              {"kind":"aligned","character":".","position":4320}])"));
  // Tabs stay inside the text and do not split a span. With no font chosen, the font is null and
  // the height 0.
  EXPECT_EQ(item["spans"], json::parse(R"([{"text":"1.\tFirst \"item\"\t12.50","attributes":[],
                                            "font":null,"height":0}])"));

  const json &dated = lines[2];
  // The field has the same style as "today" but still gets a span of its own, so that it can carry
  // its name.
  ASSERT_EQ(dated["spans"].size(), 3u);
  EXPECT_EQ(dated["spans"][1],
            json::parse(R"({"text":"today","attributes":["bold"],"font":null,"height":0})"));
  EXPECT_EQ(dated["spans"][2],
            json::parse(R"({"field":"date","text":"[date]","attributes":["bold"],"font":null,"height":0})"));
  EXPECT_EQ(TextOf(dated), "Dated today[date]");

  EXPECT_EQ(lines[3]["left"], 720);
  EXPECT_EQ(TextOf(lines[3]), "one two");
}

TEST(ParagraphJson, StylesBreaksAndEmptyParagraphs) {
  const std::string output = Render(MakeSink, [](Calls &c) {
    c.attr(10, true).attr(3, true).attr(11, true).attr(12, true).font(2, 18).text("x");
    // A break in the middle of a paragraph becomes a span between the texts, with the style in
    // force there.
    c.special(4).text("y").para();
    // A break before any text sets pageBreakBefore instead and leaves no span.
    c.special(4).para();
    // An aligned stop whose character is 0 is written with a null character.
    c.ruler(0, 75, 3, {{3, 40}, {4, 50, 0}}).para();
  });
  const std::vector<json> lines = Lines(output);
  ASSERT_EQ(lines.size(), 4u);
  const json style = json::parse(
      R"({"attributes":["bold","italic","underline","superscript","strikeThrough"],"font":2,"height":18})");
  json x = style, page = style, y = style;
  x["text"] = "x";
  page["break"] = "page";
  y["text"] = "y";
  EXPECT_EQ(lines[1]["spans"], json::array({x, page, y}));
  EXPECT_EQ(lines[2]["pageBreakBefore"], true);
  EXPECT_EQ(lines[2]["spans"], json::array());
  EXPECT_EQ(lines[3]["alignment"], "centre");
  EXPECT_EQ(lines[3]["tabStops"], json::parse(R"([{"kind":"centre","position":5760},
                                                  {"kind":"aligned","character":null,"position":7200}])"));
}

// Quotes and backslashes at every offset of texts of up to 40 bytes, and a
// long text: each paragraph's text comes back as it was.
TEST(ParagraphJson, TextNeedingEscapesAtEveryOffset) {
  std::vector<std::string> texts;
  for (const char special : {'"', '\\'}) {
    for (std::size_t length = 1; length <= 40; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        // The filler is a letter chosen by the length, 'b' for 1 and 'a' for 26, so the character
        // put in below is the only one that needs an escape.
        std::string text(length, static_cast<char>('a' + length % 26));
        text[at] = special;
        texts.push_back(text);
      }
    }
  }
  std::string long_text;
  // Every seventh piece has quotes and a backslash directly before a quote, such as say "7\", in a
  // text of 4683 characters.
  for (int i = 0; i < 700; ++i) long_text += i % 7 == 0 ? "say \"" + std::to_string(i) + "\\\" " : "words ";
  texts.push_back(long_text);
  const std::string output = Render(MakeSink, [&](Calls &c) {
    // One sink takes all 1641 texts in turn, so anything left over from one paragraph would show
    // in the next.
    for (const std::string &text : texts) c.text(text).para();
  });
  const std::vector<json> lines = Lines(output);
  ASSERT_EQ(lines.size(), texts.size() + 1);
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(TextOf(lines[i + 1]), texts[i]);
}

// Consecutive paragraphs that share their format and paragraphs whose
// format differs from the one before in one property: each line shows its
// paragraph's own.
TEST(ParagraphJson, EachParagraphShowsItsOwnFormat) {
  const std::string output = Render(MakeSink, [](Calls &c) {
    c.ruler(0, 75, 1, {{1, 10}}).text("a").para();
    c.text("b").para();
    c.ruler(0, 75, 1, {{1, 11}}).text("c").para();
    c.ruler(0, 75, 1, {{3, 11}}).text("d").para();
    c.ruler(0, 75, 1, {{4, 11, '.'}}).text("e").para();
    c.ruler(0, 75, 1, {{4, 11, ','}}).text("f").para();
    c.ruler(0, 75, 1, {{4, 11, ','}, {1, 20}}).text("g").para();
    c.ruler(0, 75, 1, {{4, 11, ','}}).text("h").para();
    c.ruler(0, 75, 2, {{4, 11, ','}}).text("i").para();
    c.ruler(1, 75, 2, {{4, 11, ','}}).text("j").para();
    c.ruler(1, 70, 2, {{4, 11, ','}}).text("k").para();
    c.spacing(360).text("l").para();
    // The break belongs to "m" alone; "n" after it must show false again.
    c.special(4).text("m").para();
    c.text("n").para();
  });
  const std::vector<json> lines = Lines(output);
  // A line up to its spans.
  struct Head {
    std::string alignment;
    int left, right, lineSpacing;
    bool pageBreakBefore;
    std::string tabStops;
    // Spells the line out as text, because comparing parsed objects would ignore the order of keys
    // and the spacing. firstLine is fixed at 0, as no paragraph here has a first line indent.
    std::string text() const {
      return R"({"type":"paragraph","alignment":")" + alignment + R"(","left":)" + std::to_string(left) +
             R"(,"right":)" + std::to_string(right) + R"(,"firstLine":0,"lineSpacing":)" +
             std::to_string(lineSpacing) + R"(,"pageBreakBefore":)" + (pageBreakBefore ? "true" : "false") +
             R"(,"tabStops":[)" + tabStops + "]";
    }
  };
  // Column 10 is 1440 twips and column 11 is 1584.
  const std::string left = R"({"kind":"left","position":1440})";
  const std::string aligned = R"({"kind":"aligned","character":",","position":1584})";
  const std::vector<Head> heads = {
      {"left", 0, 0, 240, false, left},
      {"left", 0, 0, 240, false, left},
      {"left", 0, 0, 240, false, R"({"kind":"left","position":1584})"},
      {"left", 0, 0, 240, false, R"({"kind":"centre","position":1584})"},
      {"left", 0, 0, 240, false, R"({"kind":"aligned","character":".","position":1584})"},
      {"left", 0, 0, 240, false, aligned},
      {"left", 0, 0, 240, false, aligned + R"(,{"kind":"left","position":2880})"},
      {"left", 0, 0, 240, false, aligned},
      {"right", 0, 0, 240, false, aligned},
      {"right", 144, 0, 240, false, aligned},
      {"right", 144, 720, 240, false, aligned},
      {"right", 144, 720, 360, false, aligned},
      {"right", 144, 720, 360, true, aligned},
      {"right", 144, 720, 360, false, aligned},
  };
  ASSERT_EQ(lines.size(), heads.size() + 1);
  std::istringstream in(output);
  std::string line;
  // Skips the format line, which Lines() has already checked.
  std::getline(in, line);
  for (std::size_t i = 0; i < heads.size(); ++i) {
    ASSERT_TRUE(std::getline(in, line));
    // The paragraphs are named in order, so the index gives the text: 0 is "a" and 13 is "n".
    const std::string text(1, static_cast<char>('a' + i));
    EXPECT_EQ(line, heads[i].text() + R"(,"spans":[{"text":")" + text +
                        R"(","attributes":[],"font":null,"height":0}]})");
  }
}

TEST(ParagraphJson, NothingButTheFormatLine) {
  EXPECT_EQ(Lines(Render(MakeSink, [](Calls &) {})).size(), 1u);
}

// Documents with bytes changed at random still give JSON Lines.
TEST(ParagraphJson, DamagedDocumentsStayJsonLines) {
  Document doc;
  doc.fontTable({{1, 240}, {2, 120}});
  doc.ruler(RulerLine(2, 70, {{6, 'a'}, {10, 'T'}, {20, '^'}, {30, 'X', ','}}));
  for (int line = 0; line < 12; ++line) {
    // The text holds quotes and backslashes, next to a tab, a marker, a font change and a field,
    // so that changed bytes can land in many kinds of content.
    doc.text(TextRun(line % 2 ? 0x14 : 0x10)
                 .text("line \"" + std::to_string(line) + "\\")
                 .tab()
                 .indent()
                 .font(1)
                 .repeat(3, 0x82)
                 .percent("time")
                 .special7()
                 .bell(),
             line % 3 ? LineEnd::Paragraph : LineEnd::Soft);
    if (line % 5 == 0) doc.special4();
    if (line % 4 == 0) doc.lineSpacing("1.5");
  }
  const builder::Bytes good = doc.finish();
  // The fixed seed repeats the same damage on each run with the same standard library, so a
  // failing round can be run again.
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    builder::Bytes bad = good;
    // Writes one to six bytes. A position may come up twice, and a new value may equal the old
    // one.
    for (int i = 0; i <= round % 6; ++i) {
      // The first 11 bytes are left as they are; both ends of the range are included.
      std::uniform_int_distribution<std::size_t> at(11, bad.size() - 1);
      bad[at(rng)] = static_cast<std::uint8_t>(rng());
    }
    // Every fourth round also cuts the document to round % 7 sevenths: round 3 keeps three
    // sevenths, round 7 nothing. The cut comes last because the positions above are drawn from the
    // full size.
    if (round % 4 == 3) bad.resize(bad.size() * static_cast<std::size_t>(round % 7) / 7);
    SCOPED_TRACE(round);
    std::ostringstream out;
    auto sink = MakeSink(out, DocumentOptions{});
    auto file = host::HostFile::fromMemory(bad);
    // Only documents refused outright are skipped; for any other status, what was written must
    // still be whole lines.
    if (host::drive(TheFilter(), *file, *sink).status == host::DriveResult::Status::NotADocument) continue;
    // The result is not needed, since the checks inside Lines() are the test.
    Lines(out.str());
    // Stops at the first bad round, which the trace names, instead of repeating the failure for
    // the rest.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace en4::test
