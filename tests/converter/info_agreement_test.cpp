// `en4 info` and the filter agree on what a file is and on its records: for
// every record info lists, the filter, started on it through its C interface,
// reads it as that kind and takes its next record where info says it begins.
#include <gtest/gtest.h>

#include <random>

#include "decode/vs_en4_framing.h"
#include "info.h"
#include "seed_documents.h"
#include "test_host.h"

namespace en4::converter {
namespace {

using builder::Bytes;
namespace framing = en4::framing;

const Bytes kEndMarker = {0xFF, 0xFF, 0x00, 0x00};

// The record-phase calls of one read started at `at`: what follows the
// announcements, which end with the single spacing.
std::vector<std::string> ReadFrom(test::Session &s, std::uint64_t at) {
  VwCharSeek(s.stream, static_cast<std::int32_t>(at), 0);
  VwStreamTell(s.stream, s.proc);
  s.rec.calls.clear();
  EXPECT_EQ(s.read(), -1);
  auto &calls = s.rec.calls;
  const auto spacing = std::find(calls.begin(), calls.end(), "SoParaSpacing 2 240 0 0");
  return spacing == calls.end() ? calls : std::vector<std::string>(spacing + 1, calls.end());
}

bool Has(const std::vector<std::string> &calls, std::string_view prefix) {
  return std::any_of(calls.begin(), calls.end(), [&](const std::string &c) { return c.starts_with(prefix); });
}

// The record loop over a record info calls `r`, with an end marker put where
// info says the next record begins.
void ExpectRecordLoopAgrees(const Bytes &file, const RecordWalker::Record &r) {
  const std::uint64_t next = r.offset + 4 + r.length;
  Bytes probe = file;
  if (!r.truncated) {
    probe.resize(next);
    probe.insert(probe.end(), kEndMarker.begin(), kEndMarker.end());
  }
  test::Session s(probe);
  ASSERT_EQ(s.open(), 0);
  const std::vector<std::string> calls = ReadFrom(s, r.offset);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "SoBreak 2 0");
  if (!r.truncated) {
    EXPECT_EQ(VwCharTell(s.stream), next + 4) << "the next record was read elsewhere";
  }
  const std::vector<std::string> body(calls.begin(), calls.end() - 1);
  switch (r.kind) {
    case RecordKind::Empty: EXPECT_EQ(body, std::vector<std::string>{"SoBreak 1 0"}); break;
    case RecordKind::Other: EXPECT_TRUE(body.empty()); break;
    case RecordKind::Spec:  // line spacing or a special character, never text or a break
      EXPECT_FALSE(Has(body, "SoBreak") || Has(body, "SoChar ") || Has(body, "SoParaIndents"));
      break;
    case RecordKind::Ruler:
      ASSERT_FALSE(body.empty());
      EXPECT_TRUE(body.front().starts_with("SoParaIndents"));
      EXPECT_FALSE(Has(body, "SoBreak"));
      break;
    default: break;
  }
}

// The section scan from a record info lists, with a font table put where info
// says the next record begins: the scan loads it unless the record is a font
// table itself. A text record behind the table shows which table was loaded.
void ExpectSectionScanAgrees(const Bytes &file, const RecordWalker::Record &r) {
  const std::uint64_t next = r.offset + 4 + r.length;
  const Bytes table = builder::Document().fontTable({{1, 100}, {0xBEEF, 100}}).unfinished();
  const Bytes line = builder::Document().text(builder::Run().font(1).text("x")).unfinished();
  Bytes probe(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(next));
  probe.insert(probe.end(), table.begin() + 16, table.end());
  const std::uint64_t lineAt = probe.size();
  probe.insert(probe.end(), line.begin() + 16, line.end());
  probe.insert(probe.end(), kEndMarker.begin(), kEndMarker.end());

  const framing::RecordHeader h{r.length, static_cast<std::uint8_t>(r.flag1 & framing::kFlag1Mask), 0, false};
  const bool isFontTable =
      framing::IsFontTableCandidate(h) && file[r.offset + 4 + framing::kFontTableKindAt] == 9;

  test::Session s(probe);
  ASSERT_EQ(s.open(), 0);
  VwCharSeek(s.stream, static_cast<std::int32_t>(r.offset), 0);
  VwStreamTell(s.stream, s.proc);
  s.section();
  const std::vector<std::string> calls = ReadFrom(s, lineAt);
  EXPECT_EQ(Has(calls, "SoFontById 48879"), !isFontTable) << "the scan left the record elsewhere";
}

void ExpectAgreement(const Bytes &file) {
  const DocumentInfo info = inspect(file);
  {
    test::Session s(file);
    ASSERT_EQ(s.open() == 0, info.isDocument);
  }
  if (!info.isDocument) return;
  RecordWalker walker(file, info.textStart);
  while (auto r = walker.next()) {
    SCOPED_TRACE("record at " + std::to_string(r->offset) + ", " + std::string(kindName(r->kind)));
    if (r->kind == RecordKind::EndMarker) break;
    if (r->kind != RecordKind::Text) ExpectRecordLoopAgrees(file, *r);
    if (!r->truncated) ExpectSectionScanAgrees(file, *r);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Where info's walk ends, the filter ends the document with nothing else.
  if (walker.stopOffset() < file.size()) {
    test::Session s(file);
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(ReadFrom(s, walker.stopOffset()), std::vector<std::string>{"SoBreak 2 0"});
  }
}

std::vector<Bytes> Corpus() {
  std::vector<Bytes> files = en4::fuzz::SeedDocuments();
  const std::size_t seeds = files.size();
  std::mt19937 rng(12345);
  for (std::size_t i = 0; i < seeds; ++i) {
    const Bytes doc = files[i];
    if (doc.size() < 600)
      for (std::size_t cut = 0; cut < doc.size(); ++cut) files.emplace_back(doc.begin(), doc.begin() + cut);
    for (int round = 0; round < 40 && doc.size() > 12; ++round) {
      Bytes bad = doc;
      for (int flip = 0; flip <= round % 8; ++flip) {
        std::uniform_int_distribution<std::size_t> at(11, bad.size() - 1);
        bad[at(rng)] = static_cast<std::uint8_t>(rng());
      }
      files.push_back(bad);
    }
  }
  return files;
}

TEST(InfoAgreesWithTheFilter, OnWhatIsADocumentAndOnItsRecords) {
  const std::vector<Bytes> files = Corpus();
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("file " + std::to_string(i) + " of " + std::to_string(files[i].size()) + " bytes");
    ExpectAgreement(files[i]);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace en4::converter
