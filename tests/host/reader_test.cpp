#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "en4/builder.h"
#include "en4/host/driver.h"
#include "en4/host/files.h"
#include "en4/host/trace.h"
#include "host_test_support.h"

namespace en4::host {
namespace {

using builder::Document;
using builder::RulerLine;
using builder::Run;
using Bytes = std::vector<std::uint8_t>;

const Filter &realFilter() {
  static const Filter filter(hosttest::filterPath());
  return filter;
}

Bytes longDocument() {
  Document d;
  d.fontTable({{3, 120}, {7, 240}});
  d.ruler(RulerLine(2, 64, {{8, 'T'}, {20, 'X', '.'}, {30, '^'}}));
  for (int i = 0; i < 6; ++i) {
    d.text(Run().text("Tab").tab().text("bed ").attribute(0x04).text("bold " + std::to_string(i)).font(1));
    d.line("soft line", builder::LineEnd::Soft);
    d.line("joined " + std::to_string(i));
    d.empty();
    if (i == 2) d.lineSpacing("1.5");
  }
  d.text(Run().percent("DATE").text(" and ").percent("TIME"));
  d.line("last");
  return d.finish();
}

struct Case {
  const char *name;
  Bytes document;
};

std::vector<Case> cases() {
  const Bytes whole = longDocument();
  Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3));
  Bytes trailing = whole;
  trailing.insert(trailing.end(), {0x01, 0x00, 0x7F, 0xFF, 0x41});
  return {{"two lines", Document().ruler(RulerLine(0, 65, {{10, 'T'}})).line("Hello").line("World").finish()},
          {"paragraphs, fonts, attributes, fields", whole},
          {"cut short", std::move(cut)},
          {"bytes after the end", std::move(trailing)}};
}

// Reads `document` stopping at every paragraph end, saving the state before
// every read call; then goes back to each saved state in turn and reads on to
// the end: what follows must be what followed in the straight reading.
TEST(Reader, RestoringAStateSavedMidDocumentGivesTheRemainingCallsOfTheStraightReading) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    auto file = HostFile::fromMemory(c.document);
    std::ostringstream out;
    auto trace = makeTraceSink(out);
    DriveOptions options;
    options.breakAnswer = [](int) { return 1; };
    Reader reader(realFilter(), *file, *trace, options);
    ASSERT_EQ(reader.open().status, DriveResult::Status::Converted);

    std::vector<std::pair<std::size_t, Bytes>> saved;  // where the trace stood, and the state
    for (bool more = true; more;) {
      trace->finish();  // writes out what the trace holds
      reader.tell();
      saved.emplace_back(out.str().size(), reader.save());
      more = reader.read();
      ASSERT_LT(reader.readCalls(), 1000);
    }
    trace->finish();
    const std::string straight = out.str();
    ASSERT_GE(saved.size(), 3u);

    // From the first stop on: the one ruler of these documents has been read
    // by then, so the tab stops the filter keeps beside the saved state are
    // those in effect at every later stop.
    for (std::size_t i = saved.size(); i-- > 1;) {
      out.str("");
      reader.restore(saved[i].second);
      reader.seek();
      while (reader.read()) {
      }
      trace->finish();
      EXPECT_EQ(out.str(), straight.substr(saved[i].first)) << "restored at stop " << i;
    }
  }
}

TEST(Reader, RefusesAStateOfAnotherSizeAndDoesNothingBeforeOpening) {
  auto file = HostFile::fromMemory(cases()[0].document);
  std::ostringstream out;
  auto trace = makeTraceSink(out);
  Reader reader(realFilter(), *file, *trace);
  EXPECT_FALSE(reader.read());
  EXPECT_EQ(reader.readCalls(), 0);
  EXPECT_THROW(reader.restore(Bytes(realFilter().saveSize() - 1)), std::invalid_argument);
  ASSERT_EQ(reader.open().status, DriveResult::Status::Converted);
  EXPECT_EQ(reader.save().size(), realFilter().saveSize());
  EXPECT_THROW(reader.restore(Bytes(realFilter().saveSize() + 1)), std::invalid_argument);
}

}  // namespace
}  // namespace en4::host
