// The output calls of a document do not depend on how many bytes each host
// Read delivers, and a Read that reports more than it was asked for cannot
// make the stream hand out bytes from beyond its buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "en4/builder.h"
#include "seed_documents.h"
#include "test_host.h"

namespace {

using en4::builder::Bytes;
using en4::builder::Document;
using en4::test::Session;

struct Named {
  std::string name;
  Bytes bytes;
};

std::vector<Named> Documents() {
  std::vector<Named> docs;
  const auto seeds = en4::fuzz::SeedDocuments();
  for (std::size_t i = 0; i < seeds.size(); ++i)
    docs.push_back({"builder document " + std::to_string(i), seeds[i]});
  const std::filesystem::path examples(EN4_EXAMPLES_DIR);
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(examples, ec)) {
    if (entry.path().extension() != ".en4") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    docs.push_back({entry.path().filename().string(),
                    Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
  }
  return docs;
}

struct Outcome {
  std::int32_t opened = 0;
  int reads = 0;
  std::vector<std::string> calls;
};

// Open, section and reads until -1; the host stops at every `stopEvery`-th
// paragraph break (0: never), so reading resumes after a stop as well.
Outcome Read(const Bytes &doc, std::uint32_t chunk, std::uint32_t overReport = 0, int stopEvery = 0) {
  Session s(doc);
  s.file.readChunk = chunk;
  s.file.overReport = overReport;
  if (stopEvery > 0)
    s.rec.breakAnswer = [stopEvery](int n) { return n % stopEvery == stopEvery - 1 ? 1 : 0; };
  Outcome out;
  out.opened = s.open();
  if (out.opened == 0) {
    s.section();
    out.reads = s.readAll(100000);
  }
  EXPECT_TRUE(s.rec.userWordsOk);
  out.calls = s.rec.calls;
  return out;
}

TEST(ReadSize, OutputDoesNotDependOnHowMuchEachReadDelivers) {
  const auto docs = Documents();
  ASSERT_GE(docs.size(), 10u);
  for (const auto &doc : docs) {
    for (int stopEvery : {0, 1, 3}) {
      const Outcome whole = Read(doc.bytes, 0xFFFFFFFF, 0, stopEvery);
      if (whole.opened == 0) {
        ASSERT_FALSE(whole.calls.empty()) << doc.name;
        EXPECT_EQ(whole.calls.back(), "SoBreak 2 0") << doc.name;
      }
      for (std::uint32_t chunk : {1u, 7u, 2047u, 2048u}) {
        const Outcome part = Read(doc.bytes, chunk, 0, stopEvery);
        EXPECT_EQ(part.opened, whole.opened) << doc.name << ", " << chunk << " bytes a read";
        EXPECT_EQ(part.reads, whole.reads) << doc.name << ", " << chunk << " bytes a read";
        EXPECT_EQ(part.calls, whole.calls)
            << doc.name << ", " << chunk << " bytes a read, stop every " << stopEvery;
      }
    }
  }
}

// A document of exactly `blocks` full buffers, so that every Read that
// delivers bytes fills the buffer.
Bytes WholeBuffers(int blocks) {
  Document doc;
  for (int i = 0; i < 40 * blocks; ++i) doc.line("Line " + std::to_string(i) + " of a long document");
  const std::size_t size = doc.finish().size();
  const std::size_t target = (size / 2048 + 1) * 2048;
  doc.other(Bytes(target - size - 4, 'p'));
  Bytes bytes = doc.finish();
  EXPECT_EQ(bytes.size() % 2048, 0u);
  return bytes;
}

TEST(ReadSize, ReadThatReportsMoreThanAskedIsHeldToTheBuffer) {
  const Bytes doc = WholeBuffers(3);
  const Outcome honest = Read(doc, 2048);
  ASSERT_EQ(honest.opened, 0);
  for (std::uint32_t extra : {1u, 100u, 30000u, 0x7FFFFFFFu, 0xFFFFF000u}) {
    const Outcome lying = Read(doc, 2048, extra);
    EXPECT_EQ(lying.calls, honest.calls) << "over-reported by " << extra;
  }
}

TEST(ReadSize, ShortReadThatOverReportsStillEnds) {
  // The last Read of each document delivers less than asked and claims more;
  // what the stream then hands out is not the file's, but the reading ends.
  for (const auto &doc : Documents()) {
    for (std::uint32_t extra : {1u, 5000u, 0xFFFFFFF0u}) {
      const Outcome lying = Read(doc.bytes, 0xFFFFFFFF, extra);
      if (lying.opened != 0) continue;
      EXPECT_LT(lying.reads, 100000) << doc.name;
      ASSERT_FALSE(lying.calls.empty()) << doc.name;
      EXPECT_EQ(lying.calls.back(), "SoBreak 2 0") << doc.name << ", over-reported by " << extra;
    }
  }
}

}  // namespace
