#include "en4/host/pager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "en4/builder.h"
#include "en4/host/driver.h"
#include "en4/host/files.h"
#include "en4/host/trace.h"
#include "host_test_support.h"
#include "seed_documents.h"

namespace en4::host {
namespace {

using builder::Bytes;
using builder::Document;
using builder::LineEnd;
using builder::RulerLine;
using builder::Run;

const Filter &realFilter() {
  static const Filter filter(hosttest::filterPath());
  return filter;
}

// Rulers of different widths with indent markers after tabs: the markers
// read tab entries a later, narrower ruler leaves alone, and entries no
// ruler has written yet.
Bytes rulerDocument() {
  Document d;
  d.line("before any ruler");
  d.text(Run().text("a").tab().tab().tab().indent().text("three tabs, no ruler"));
  d.ruler(RulerLine(2, 70, {{6, 'T'}, {12, '#'}}));
  d.text(Run().text("x").tab().tab().tab().indent().text("two stops"));
  d.ruler(RulerLine(1, 72, {{4, 'T'}, {8, 'T'}, {16, '^'}, {24, 'N'}, {32, 'X', ','}, {40, 'a'}}));
  for (int i = 0; i < 3; ++i) {
    d.text(Run().text("w").tab().tab().tab().tab().tab().indent().text("wide " + std::to_string(i)));
    d.line("plain " + std::to_string(i));
  }
  d.ruler(RulerLine(0, 65, {{10, 'I'}}));
  for (int i = 0; i < 3; ++i) {
    d.text(Run().text("n").tab().tab().tab().tab().indent().text("narrow, entries of the wide ruler"));
    d.text(Run().text("n").tab().indent().text("narrow " + std::to_string(i)), LineEnd::Plain);
    d.empty();
  }
  d.ruler(RulerLine(0, 70, {}, 'J'), 21);  // rejected: an empty table
  d.text(Run().tab().tab().indent().text("after a rejected ruler"));
  d.ruler(RulerLine(3, 60, {{5, 'T'}, {9, '1'}, {30, 'T'}}));
  for (int i = 0; i < 4; ++i)
    d.text(Run().text("m").tab().tab().tab().tab().indent().text("mid " + std::to_string(i)));
  d.line("last");
  return d.finish();
}

struct Named {
  std::string name;
  Bytes bytes;
};

// Builder documents, the reliability tests' documents, and damaged copies of
// them: cut short, and with bytes changed.
std::vector<Named> documents() {
  std::vector<Named> docs{{"rulers", rulerDocument()}};
  const auto seeds = fuzz::SeedDocuments();
  for (std::size_t i = 0; i < seeds.size(); ++i) docs.push_back({"seed " + std::to_string(i), seeds[i]});
  std::mt19937 random(14);
  const std::size_t whole = docs.size();
  for (std::size_t i = 0; i < whole; ++i) {
    const Bytes &b = docs[i].bytes;
    if (b.size() < 16) continue;
    docs.push_back({docs[i].name + " cut",
                    Bytes(b.begin(), b.begin() + static_cast<long>(11 + random() % (b.size() - 11)))});
    Bytes changed = b;
    for (int n = 0; n < 4; ++n)
      changed[11 + random() % (changed.size() - 11)] = static_cast<std::uint8_t>(random());
    docs.push_back({docs[i].name + " changed", std::move(changed)});
  }
  return docs;
}

// The trace of one interval.
std::string traceOf(CheckpointReader &reader, std::size_t k) {
  std::ostringstream out;
  auto trace = makeTraceSink(out);
  EXPECT_TRUE(reader.readInterval(k, *trace));
  trace->finish();
  return out.str();
}

// A straight reading through the Reader, stopping where the index keeps its
// checkpoints.
std::string plainReading(const Bytes &document, const CheckpointIndex &index) {
  std::vector<int> stops;
  for (std::size_t k = 1; k < index.size(); ++k) stops.push_back(index.at(k).paragraph);
  auto file = HostFile::fromMemory(document);
  std::ostringstream out;
  auto trace = makeTraceSink(out);
  DriveOptions options;
  options.breakAnswer = [&](int n) {
    return std::find(stops.begin(), stops.end(), n) != stops.end() ? 1 : 0;
  };
  Reader reader(realFilter(), *file, *trace, options);
  if (reader.open().status != DriveResult::Status::Converted) return {};
  trace->finish();
  out.str("");  // the section's announcement is before the first checkpoint
  while (reader.read()) {
  }
  trace->finish();
  return out.str();
}

// For random checkpoint spacings and random orders of going back: each
// interval read again gives, call for call, what the straight reading gave,
// whether it is read by the reader that built the index (its reading state
// having read further rulers) or by another over the same index.
TEST(Pager, AnIntervalReadAgainGivesTheCallsOfTheStraightReading) {
  std::mt19937 random(2026);
  for (const Named &doc : documents()) {
    for (CheckpointOptions options : {CheckpointOptions{1, 1}, CheckpointOptions{1 << 20, 2},
                                      CheckpointOptions{1 << 20, 3}, CheckpointOptions{4096, 1 << 20}}) {
      SCOPED_TRACE(doc.name + ", a checkpoint every " + std::to_string(options.paragraphs) + " paragraphs");
      auto file = HostFile::fromMemory(doc.bytes);
      auto index = std::make_shared<CheckpointIndex>();
      CheckpointReader builder(realFilter(), *file, index, options);
      if (builder.open().status != DriveResult::Status::Converted) continue;
      std::vector<std::string> straight;
      for (bool more = true; more;) {
        std::ostringstream out;
        auto trace = makeTraceSink(out);
        more = builder.readNext(*trace);
        trace->finish();
        straight.push_back(out.str());
        ASSERT_LT(straight.size(), 10000u);
      }
      ASSERT_TRUE(index->complete());
      ASSERT_EQ(straight.size(), index->size());

      std::string whole;
      for (const std::string &s : straight) whole += s;
      EXPECT_EQ(whole, plainReading(doc.bytes, *index));

      CheckpointReader other(realFilter(), *file, index);
      ASSERT_EQ(other.open().status, DriveResult::Status::Converted);
      for (int jump = 0; jump < 12; ++jump) {
        const std::size_t k = random() % straight.size();
        EXPECT_EQ(traceOf(builder, k), straight[k]) << "interval " << k << " again";
        if (k + 1 < straight.size()) {
          EXPECT_EQ(traceOf(builder, k + 1), straight[k + 1]) << "the next, " << k + 1;
        }
        const std::size_t j = random() % straight.size();
        EXPECT_EQ(traceOf(other, j), straight[j]) << "interval " << j << " by another reader";
      }
    }
  }
}

// A reader that reads for the screen while another builds the index: it
// reads what is indexed and nothing beyond.
TEST(Pager, AnIntervalNotYetReadToItsEndIsNotRead) {
  const Bytes doc = rulerDocument();
  auto file = HostFile::fromMemory(doc);
  auto index = std::make_shared<CheckpointIndex>();
  CheckpointReader builder(realFilter(), *file, index, CheckpointOptions{1, 1});
  ASSERT_EQ(builder.open().status, DriveResult::Status::Converted);
  Sink discard;
  CheckpointReader viewer(realFilter(), *file, index);
  ASSERT_EQ(viewer.open().status, DriveResult::Status::Converted);
  EXPECT_FALSE(viewer.readInterval(0, discard));
  ASSERT_TRUE(builder.readNext(discard));
  EXPECT_EQ(index->size(), 2u);
  EXPECT_FALSE(index->complete());
  EXPECT_TRUE(viewer.readInterval(0, discard));
  EXPECT_FALSE(viewer.readInterval(1, discard));
  EXPECT_GT(index->memoryBytes(), realFilter().saveSize());
}

TEST(Pager, NotADocumentIsSaidSoAndNothingIsRead) {
  const Bytes notOne = {'n', 'o', 't', ' ', 'a', ' ', 'd', 'o', 'c', 'u', 'm', 'e', 'n', 't'};
  auto file = HostFile::fromMemory(notOne);
  auto index = std::make_shared<CheckpointIndex>();
  CheckpointReader reader(realFilter(), *file, index);
  EXPECT_EQ(reader.open().status, DriveResult::Status::NotADocument);
  Sink discard;
  EXPECT_FALSE(reader.readNext(discard));
  EXPECT_EQ(index->size(), 0u);
}

}  // namespace
}  // namespace en4::host
