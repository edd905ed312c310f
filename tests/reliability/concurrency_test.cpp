// Many documents converted at once on 16 threads through one loaded filter:
// each result is byte for byte the one a conversion on its own gives.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "en4/builder.h"
#include "en4/host/driver.h"
#include "en4/host/files.h"
#include "en4/host/filter.h"
#include "en4/host/trace.h"
#include "seed_documents.h"

namespace {

using en4::builder::Bytes;
using en4::builder::Document;
using en4::builder::LineEnd;
using en4::builder::RulerLine;
using en4::builder::Run;
using namespace en4::host;

// The seed documents and variations of a larger one, each different.
std::vector<Bytes> Documents() {
  std::vector<Bytes> docs = en4::fuzz::SeedDocuments();
  for (int n = 0; n < 40; ++n) {
    Document doc;
    doc.fontTable({{static_cast<std::uint16_t>(n), static_cast<std::int16_t>(100 + n)}, {7, 240}});
    doc.ruler(RulerLine(n % 10, 60 + n % 15, {{20 + n % 7, 'T'}, {40, 'X', '.'}}));
    for (int line = 0; line <= n * 3; ++line) {
      Run run(line % 2 ? 0x14 : 0x10);
      run.text("document " + std::to_string(n) + " line " + std::to_string(line))
          .tab()
          .font(1)
          .repeat(static_cast<std::uint8_t>(line % 5 + 1), static_cast<std::uint8_t>('a' + n % 26));
      doc.text(run, line % 4 == 0 ? LineEnd::Soft : LineEnd::Paragraph);
      if (line % 9 == 0) doc.lineSpacing(line % 2 ? "2" : "1.5");
    }
    docs.push_back(doc.finish());
  }
  return docs;
}

struct Converted {
  DriveResult::Status status;
  std::string trace;
};

// Stops at every third paragraph break, so that every document needs several
// read calls.
Converted ConvertOne(const Filter &filter, const Bytes &doc) {
  std::ostringstream out;
  auto sink = makeTraceSink(out);
  auto file = HostFile::fromMemory(doc);
  DriveOptions options;
  options.breakAnswer = [](int n) { return n % 3 == 2 ? 1 : 0; };
  const DriveResult result = drive(filter, *file, *sink, options);
  sink.reset();
  return {result.status, out.str()};
}

TEST(Concurrency, SixteenThreadsThroughOneFilterGiveTheSingleThreadedResults) {
  const Filter filter(EN4_FILTER_PATH);
  const std::vector<Bytes> docs = Documents();
  std::vector<Converted> expected;
  for (const Bytes &doc : docs) expected.push_back(ConvertOne(filter, doc));
  int converted = 0;
  for (const auto &e : expected) converted += e.status == DriveResult::Status::Converted;
  ASSERT_GE(converted, 40);

  constexpr int kThreads = 16;
  constexpr int kRounds = 3;
  std::atomic<int> mismatches{0};
  std::vector<std::string> firstMismatch(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread walks the documents from its own starting point, so that
      // different documents are read at the same time.
      for (std::size_t k = 0; k < kRounds * docs.size(); ++k) {
        const std::size_t i = (k + static_cast<std::size_t>(t) * 7) % docs.size();
        const Converted got = ConvertOne(filter, docs[i]);
        if (got.status != expected[i].status || got.trace != expected[i].trace) {
          if (mismatches++ == 0 || firstMismatch[t].empty())
            firstMismatch[t] = "document " + std::to_string(i) + " on thread " + std::to_string(t);
        }
      }
    });
  }
  for (auto &thread : threads) thread.join();
  std::string where;
  for (const auto &m : firstMismatch)
    if (!m.empty()) where += m + "; ";
  EXPECT_EQ(mismatches.load(), 0) << where;
}

}  // namespace
