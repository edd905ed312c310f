// The generators fed by the real filter through the host driver.
#include "en4/host/filter.h"

#include <gtest/gtest.h>

#include "calls.h"
#include "checks.h"
#include "en4/builder.h"
#include "en4/host/driver.h"
#include "en4/host/files.h"

namespace en4::test {
namespace {

using builder::Document;
using builder::LineEnd;
using builder::RulerLine;
using TextRun = builder::Run;
using host::DocumentOptions;

// The filter is constructed on the first call and lives until the program ends, so the tests here
// share one instance and cannot count on a fresh one.
const host::Filter &TheFilter() {
  static const host::Filter filter(EN4_FILTER_PATH);
  return filter;
}

// Takes ownership of the file and runs it through the filter into the sink that `make` builds. A
// failed conversion is reported with EXPECT, since ASSERT returns without a value and cannot be
// used in a function that returns a string; the caller then still gets whatever was written.
std::string Convert(Factory make, std::unique_ptr<host::HostFile> file) {
  DocumentOptions options;
  // Placeholders keep the output the same on any day: a date field comes out as [date], which the
  // expected strings below contain.
  options.fields = DocumentOptions::Fields::Placeholder;
  std::ostringstream out;
  auto sink = make(out, options);
  const host::DriveResult result = host::drive(TheFilter(), *file, *sink);
  EXPECT_EQ(result.status, host::DriveResult::Status::Converted) << result.message;
  return out.str();
}

std::string Convert(Factory make, const builder::Bytes &doc) {
  return Convert(make, host::HostFile::fromMemory(doc));
}

std::string ConvertExample(Factory make, const std::string &name) {
  return Convert(make, host::HostFile::openPath(std::string(EN4_EXAMPLES_DIR) + "/" + name));
}

TEST(ThroughTheFilter, HangingIndentFromAnIndentMarker) {
  // An indent stop at column 4; every item is "n." then a tab, then the
  // marker, so the item's later lines start under its text.
  Document doc;
  doc.ruler(RulerLine(0, 70, {{4, 'a'}, {8, 'T'}}));
  doc.text(TextRun().text("1.").tab().indent().text("The first item of the list"));
  // A new ruler ends the hanging indent, which would otherwise carry over to the next paragraph.
  doc.ruler(RulerLine(0, 70));
  doc.line("After the list");
  const builder::Bytes bytes = doc.finish();

  const std::string html = Convert(host::makeHtmlSink, bytes);
  EXPECT_EQ(TagProblem(html), "");
  // "1." fills columns 0 and 1, so the tab to the stop at 4 is 2 wide. The right margin is 75 - 70
  // = 5 columns.
  EXPECT_NE(html.find("<p class=\"align-left\" style=\"margin-left:4ch;margin-right:5ch;text-indent:-4ch\">1."
                      "<span class=\"tab\" style=\"width:2ch\"></span>The first item of the list</p>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<p class=\"align-left\" style=\"margin-right:5ch\">After the list</p>"),
            std::string::npos);

  const std::string rtf = Convert(host::makeRtfSink, bytes);
  EXPECT_EQ(GroupProblem(rtf), "");
  // RTF lengths are in twips, 144 to a column: the stops at 4 and 8 become 576 and 1152, and the
  // right indent 5 * 144 = 720.
  EXPECT_NE(
      rtf.find("\\pard\\plain\\ql\\li576\\ri720\\fi-576\\sl240\\slmult1\\tx576\\tx1152\\f0\\fs24 1.\\tab "
               "The first item of the list\\par"),
      std::string::npos)
      << rtf;
  EXPECT_EQ(Convert(host::makeTextSink, bytes), "1.\tThe first item of the list\nAfter the list\n");
}

TEST(ThroughTheFilter, CharactersAttributesAndFields) {
  Document doc;
  // Attribute byte 0x04 turns bold on and 0x10 goes back to plain, so only the one word may be
  // wrapped in a style.
  doc.text(
      TextRun().text("Caf\x82 ").attribute(0x04).text("bold").attribute(0x10).text(" & ").percent("date"));
  // A soft end does not close the paragraph: the two lines are joined with a space.
  doc.line("one", LineEnd::Soft);
  doc.line("two");
  const builder::Bytes bytes = doc.finish();
  EXPECT_EQ(Convert(host::makeTextSink, bytes), "Caf\u00e9 bold & [date]\none two\n");
  const std::string html = Convert(host::makeHtmlSink, bytes);
  EXPECT_NE(html.find(">Caf\u00e9 <span class=\"a2\">bold</span> &amp; [date]</p>"), std::string::npos)
      << html;
  const std::string rtf = Convert(host::makeRtfSink, bytes);
  // The accented letter is U+00E9, 233 in decimal; the ? after it is what a reader without Unicode
  // support shows instead.
  EXPECT_NE(rtf.find("Caf\\u233? {\\b bold} & [date]\\par"), std::string::npos) << rtf;
}

TEST(ThroughTheFilter, BundledExamples) {
  const std::string letter = ConvertExample(host::makeTextSink, "letter.en4");
  // The newlines inside the fragments pin line starts and blank lines. Each fragment is searched
  // for on its own, so their order is not checked.
  for (const char *line :
       {"\tNorthwind Office Supplies\n", "\n\t[date]\n\n", "\nDear Ms Doe,\n",
        "\nThank you for your order of 3 March for forty desk lamps and twelve filing cabinets. ",
        "agreed price of \u00a318.50 each.\n", "\nYours sincerely,\n\n\n\nJohn Smith\n"}) {
    EXPECT_NE(letter.find(line), std::string::npos) << line << "\n" << letter;
  }

  const std::string report = ConvertExample(host::makeHtmlSink, "report.en4");
  EXPECT_EQ(TagProblem(report), "");
  EXPECT_NE(report.find("<p class=\"align-centre\" style=\"margin-right:5ch\"><span class=\"a2 a3\">"
                        "QUARTERLY SALES REPORT</span></p>"),
            std::string::npos);
  // The North row: the region at its stop at 2, "14" centred on 28, the
  // turnover's point at 46 and the change's at 60.
  const std::size_t north = report.find(">North<");
  // The position is used to cut out the row below, so the test stops here if the cell is missing.
  ASSERT_NE(north, std::string::npos);
  const std::size_t start = report.rfind("<p ", north);
  const std::string row = report.substr(start, report.find("</p>", north) - start);
  // "North" runs from 2 to 7, and 20 more columns lead to 27, where "14" starts to be centred on
  // 28. It ends at 29, and the next 8 lead to 37.
  EXPECT_EQ(TabWidths(row), (std::vector<std::string>{"2", "20", "8", "8"})) << row;
  EXPECT_NE(
      report.find("<p class=\"align-right\" style=\"margin-right:5ch\">Prepared by the sales office</p>"),
      std::string::npos);

  const std::string fonts = ConvertExample(host::makeRtfSink, "fonts.en4");
  EXPECT_EQ(GroupProblem(fonts), "");
  // \fs counts half points, so \fs20 is ten points; \sl360 is one and a half times the single
  // spacing of 240.
  for (const char *part :
       {"\\qc\\li0\\ri720\\fi0\\sl240\\slmult1\\f0\\fs24 {\\b\\fs36 Fonts and spacing}\\par",
        "printed on [date] at [time]}\\par",
        "\\sl360\\slmult1\\f0\\fs24 {\\fs24 This paragraph is set at one",
        "\\sl480\\slmult1\\f0\\fs24 {\\fs24 This paragraph is double spaced",
        "{\\fs20 set in the small face, ten points.}", "{\\fs48 Large type}"}) {
    EXPECT_NE(fonts.find(part), std::string::npos) << part << "\n" << fonts;
  }

  // Every example in every format is well formed.
  for (const char *name : {"letter.en4", "report.en4", "fonts.en4"}) {
    EXPECT_EQ(TagProblem(ConvertExample(host::makeHtmlSink, name)), "") << name;
    EXPECT_EQ(GroupProblem(ConvertExample(host::makeRtfSink, name)), "") << name;
  }
}

}  // namespace
}  // namespace en4::test
