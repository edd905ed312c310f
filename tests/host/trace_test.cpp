#include "en4/host/trace.h"

#include <gtest/gtest.h>

#include <climits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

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

// The call-by-call sinks, each with how it writes a character's line.
struct CallSinkCase {
  const char *name;
  std::unique_ptr<Sink> (*make)(std::ostream &);
  std::string (*charLine)(std::int32_t ch);
};

const CallSinkCase kCallSinks[] = {
    {"trace", [](std::ostream &out) { return makeTraceSink(out); },
     [](std::int32_t ch) { return "SoChar " + std::to_string(ch) + "\n"; }},
    {"JSON", [](std::ostream &out) { return makeJsonSink(out, "1"); },
     [](std::int32_t ch) { return "{\"type\":\"SoChar\",\"ch\":" + std::to_string(ch) + "}\n"; }},
};

// Characters come through the sink's character function, most of them
// written from a table of whole lines; codes outside it, and the lines that
// fill a block, take another way. Every code's line is exact, in order with
// the other calls, across many blocks.
TEST(CallSinks, EveryCharacterCodeThroughTheCharacterFunction) {
  std::vector<std::int32_t> codes = {-1, 256, 1000, 65535, 70000, INT_MIN, INT_MAX};
  for (std::int32_t code = 0; code < 256; ++code) codes.push_back(code);
  for (const CallSinkCase &c : kCallSinks) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    auto sink = c.make(out);
    const Sink::CharFunction take = sink->charFunction();
    ASSERT_NE(take, nullptr);
    std::ostringstream head;
    c.make(head)->finish();
    std::string expected = head.str();
    const std::string breakLine = hosttest::lines([&] {
                                    std::ostringstream one;
                                    auto s = c.make(one);
                                    s->breakOut(SO_BREAK_PARAGRAPH, 0);
                                    s->finish();
                                    return one.str();
                                  }())
                                      .back() +
                                  "\n";
    for (int round = 0; round < 1600; ++round) {
      for (const std::int32_t code : codes) {
        EXPECT_EQ(take(*sink, code), 0);
        expected += c.charLine(code);
      }
      sink->breakOut(SO_BREAK_PARAGRAPH, 0);
      expected += breakLine;
    }
    sink->finish();
    ASSERT_GT(expected.size(), 4u << 20);  // several blocks
    EXPECT_TRUE(out.str() == expected);
  }
}

// A stream that fails with exceptions on: the write that fails stops the
// document, also when it comes while characters arrive through the
// character function, and nothing more is tried.
TEST(CallSinks, AStreamThatThrowsStopsTheDocument) {
  builder::Document builder;
  for (int i = 0; i < 4000; ++i) builder.line(std::string(100, static_cast<char>('a' + i % 26)));
  const auto doc = builder.finish();
  const Filter filter(hosttest::filterPath());
  for (const CallSinkCase &c : kCallSinks) {
    SCOPED_TRACE(c.name);
    auto file = HostFile::fromMemory(doc);
    hosttest::RefusingBuffer refusing;
    std::ostream out(&refusing);
    out.exceptions(std::ios::badbit);
    auto sink = c.make(out);
    EXPECT_THROW(drive(filter, *file, *sink), std::ios_base::failure);
    EXPECT_EQ(refusing.writes, 1);
  }
}

// The version is a JSON string whatever it holds: each character that needs
// an escape at every offset of texts of up to 17 bytes (past one 16-byte
// block of the scan), non-ASCII text, and long texts.
TEST(JsonSink, AnyVersionIsEscaped) {
  std::vector<std::string> versions = {"", std::string(3000, 'v') + "\"\x1f", "caf\u00e9 \u20ac"};
  std::string everyCharacter;
  for (int c = 1; c < 128; ++c) everyCharacter += static_cast<char>(c);
  versions.push_back(everyCharacter);
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f', '\f', '\x7f'}) {
    for (std::size_t length = 1; length <= 17; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string version(length, 'a');
        version[at] = special;
        versions.push_back(version);
      }
    }
  }
  for (const std::string &version : versions) {
    SCOPED_TRACE(version);
    std::ostringstream out;
    makeJsonSink(out, version)->finish();
    const std::string text = out.str();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    EXPECT_EQ(Json::parse(text), Json({{"type", "format"}, {"format", "en4-events"}, {"version", version}}));
  }
  std::ostringstream out;
  makeJsonSink(out, "\x1f\f\t")->finish();
  EXPECT_EQ(out.str(), R"({"type":"format","format":"en4-events","version":"\u001f\f\t"})"
                       "\n");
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
