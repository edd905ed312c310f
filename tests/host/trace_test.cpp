#include "en4/host/trace.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "en4/builder.h"
#include "en4/host/driver.h"
#include "host_test_support.h"

namespace en4::host {
namespace {

using Json = nlohmann::ordered_json;

// Every call a sink can get, with arguments that tell each position apart.
void callEverything(Sink &s) {
  s.sectionType(0);
  s.margins(0, 10800);
  s.paraIndents(576, 720, -864);
  s.paraAlign(SO_ALIGN_JUSTIFY);
  s.startTabs();
  s.tabStop(TabStopOut{4, 46, 0, 1440});
  s.endTabs();
  s.paraSpacing(2, 360, 0, 0);
  s.fontById(65535);
  s.charHeight(-12);
  s.charAttr(11, 1);
  s.charOut(255);
  s.specialChar(SO_SPECIAL_DATE, 1);
  s.breakOut(SO_BREAK_PARAGRAPH, 0);
  s.breakOut(SO_BREAK_DOCUMENT, 0);
  s.finish();
}

TEST(TraceSink, OneExactLinePerCall) {
  std::ostringstream out;
  callEverything(*makeTraceSink(out));
  EXPECT_EQ(out.str(),
            "SoSectionType 0\n"
            "SoMargins 0 10800\n"
            "SoParaIndents 576 720 -864\n"
            "SoParaAlign 4\n"
            "SoStartTabs\n"
            "SoTabStop 4 46 0 1440\n"
            "SoEndTabs\n"
            "SoParaSpacing 2 360 0 0\n"
            "SoFontById 65535\n"
            "SoCharHeight -12\n"
            "SoCharAttr 11 1\n"
            "SoChar 255\n"
            "SoSpecialChar 9 1\n"
            "SoBreak 1 0\n"
            "SoBreak 2 0\n");
}

TEST(TraceSink, HoldsItsOutputUntilFinishedOrDestroyed) {
  std::ostringstream out;
  auto sink = makeTraceSink(out);
  sink->charOut(65);
  sink->breakOut(1, 0);
  EXPECT_EQ(out.str(), "");
  sink->finish();
  EXPECT_EQ(out.str(), "SoChar 65\nSoBreak 1 0\n");

  std::ostringstream cut;
  auto unfinished = makeJsonSink(cut, "1");
  unfinished->charOut(66);
  unfinished.reset();  // a document cut short still gets what was said
  EXPECT_EQ(
      cut.str(),
      "{\"type\":\"format\",\"format\":\"en4-events\",\"version\":\"1\"}\n{\"type\":\"SoChar\",\"ch\":66}\n");
}

TEST(JsonSink, WellFormedLinesThatMatchTheTrace) {
  const std::string version = "2.0 \"beta\"\\\n\x01";
  std::ostringstream json, trace;
  callEverything(*makeJsonSink(json, version));
  callEverything(*makeTraceSink(trace));

  std::vector<std::string> jsonLines = hosttest::lines(json.str());
  std::vector<std::string> traceLines = hosttest::lines(trace.str());
  ASSERT_EQ(jsonLines.size(), traceLines.size() + 1);
  Json head = Json::parse(jsonLines[0]);
  EXPECT_EQ(head, Json({{"type", "format"}, {"format", "en4-events"}, {"version", version}}));

  // Each event names the routine and carries the trace's arguments in order.
  for (std::size_t i = 0; i < traceLines.size(); ++i) {
    SCOPED_TRACE(traceLines[i]);
    Json event = Json::parse(jsonLines[i + 1]);
    std::istringstream words(traceLines[i]);
    std::string name;
    words >> name;
    ASSERT_TRUE(event.is_object());
    auto it = event.begin();
    EXPECT_EQ(it.key(), "type");
    EXPECT_EQ(it.value(), name);
    for (++it; it != event.end(); ++it) {
      std::int32_t expected = 0;
      ASSERT_TRUE(words >> expected) << it.key();
      EXPECT_EQ(it.value(), expected) << it.key();
    }
    EXPECT_FALSE(words >> name);
  }
  EXPECT_EQ(Json::parse(jsonLines[6]),
            Json::parse(R"({"type":"SoTabStop","tabType":4,"character":46,"reserved":0,"position":1440})"));
}

TEST(JsonSink, WholeDocumentThroughTheFilter) {
  const Filter filter(hosttest::filterPath());
  auto doc = builder::Document()
                 .ruler(builder::RulerLine(0, 65, {{10, 'X', ','}}))
                 .line("Hello")
                 .lineSpacing("2")
                 .line("World")
                 .finish();
  auto file = HostFile::fromMemory(doc);
  std::ostringstream out;
  auto sink = makeJsonSink(out, "test");
  ASSERT_EQ(drive(filter, *file, *sink).status, DriveResult::Status::Converted);
  std::vector<std::string> got = hosttest::lines(out.str());
  std::vector<std::string> trace = hosttest::lines(hosttest::traceOf(doc));
  ASSERT_EQ(got.size(), trace.size() + 1);
  for (std::size_t i = 0; i < trace.size(); ++i) {
    Json event = Json::parse(got[i + 1]);
    EXPECT_EQ(event["type"], trace[i].substr(0, trace[i].find(' ')));
  }
}

}  // namespace
}  // namespace en4::host
