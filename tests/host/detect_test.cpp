// The verdict on what a file is, over builder documents and the damage the
// other tests make: the same from bytes in memory and through a HostFile, and
// the header-only check agrees with the full one wherever the header decides.
#include "en4/host/detect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "en4/builder.h"
#include "en4/host/driver.h"
#include "en4/host/filter.h"
#include "host_test_support.h"

namespace en4::host {
namespace {

using builder::Bytes;
using builder::Document;
using Kind = Verdict::Kind;

Bytes withTextStart(Bytes doc, std::uint16_t word) {
  doc[3] = static_cast<std::uint8_t>(word);
  doc[4] = static_cast<std::uint8_t>(word >> 8);
  return doc;
}

Bytes plus(Bytes doc, const Bytes &more) {
  doc.insert(doc.end(), more.begin(), more.end());
  return doc;
}

// A document of text records, the last a line "end", laid out so that a
// record header starts at each of `offsets` (ascending, at least 8 apart):
// the records between are filler of at most 32768 bytes.
Document headersAt(std::initializer_list<std::uint32_t> offsets) {
  Document doc;
  std::uint32_t at = 16;
  for (const std::uint32_t offset : offsets) {
    while (offset - at > 4 + 0x8000) {
      doc.record(0x04, 0x00, Bytes(0x8000, 'a'));
      at += 4 + 0x8000;
    }
    doc.record(0x04, 0x00, Bytes(offset - at - 4, 'b'));
    at = offset;
  }
  return doc.line("end");
}

struct Case {
  std::string name;
  Bytes bytes;
  Kind kind;
  std::string reason;
  std::uint64_t offset;
};

std::vector<Case> Cases() {
  Document two;
  two.line("first").line("second");     // records at 16 (6 payload bytes) and 26 (7)
  const Bytes body = two.unfinished();  // 37 bytes, no end marker
  const Bytes whole = two.finish();
  Document many;
  for (int i = 0; i < 3000; ++i) many.line("line " + std::to_string(i), builder::LineEnd::Soft);
  Bytes flagged = whole;
  flagged[8] = 1;
  // Record headers across the end of the filter's first three reads of 2048
  // bytes from the text start (by 1, 2 and 3 bytes) and across the end of
  // the first 256 KiB.
  const Bytes across = headersAt({2063, 4110, 6157, 256 * 1024 - 2}).finish();
  const Bytes acrossUnfinished = headersAt({256 * 1024 - 2}).unfinished();

  return {
      {"letter", whole, Kind::Document, "", 0},
      {"bytes after the end marker", plus(whole, {1, 2, 3}), Kind::Document, "", 0},
      {"more than one block", many.finish(), Kind::Document, "", 0},
      {"text record of 32768 bytes", Document().record(0x04, 0x00, Bytes(0x8000, 'a')).finish(),
       Kind::Document, "", 0},
      {"other record of 36864 bytes", Document().other(Bytes(0x9000, 'a')).finish(), Kind::Document, "", 0},
      {"headers across reads and blocks", across, Kind::Document, "", 0},
      {"cut inside a payload after 256 KiB",
       Bytes(acrossUnfinished.begin(), acrossUnfinished.begin() + 256 * 1024 + 3), Kind::Damaged,
       "the record at offset 262142 runs past the end of the file (length 4, 1 bytes left)", 262142},
      {"cut inside a header across 256 KiB", Bytes(across.begin(), across.begin() + 256 * 1024 + 1),
       Kind::Damaged, "the record header at offset 262142 is cut short by the end of the file (3 of 4 bytes)",
       262142},
      {"no end marker after 256 KiB", acrossUnfinished, Kind::Damaged,
       "no end marker: the records end at the end of the file (offset 262150)", 262150},
      {"empty file", {}, Kind::NotADocument, "shorter than the 11-byte header", 0},
      {"8 bytes", Bytes(whole.begin(), whole.begin() + 8), Kind::NotADocument,
       "shorter than the 11-byte header", 8},
      {"header byte 8 set", flagged, Kind::NotADocument, "header bytes 6 to 10 are not all zero", 8},
      {"64 zero bytes", Bytes(64, 0), Kind::Damaged, "the text start 0 lies inside the 11-byte header", 0},
      {"1 MB of zeros", Bytes(1 << 20, 0), Kind::Damaged, "the text start 0 lies inside the 11-byte header",
       0},
      {"text start 10", withTextStart(whole, 10), Kind::Damaged,
       "the text start 10 lies inside the 11-byte header", 10},
      {"text start at the end", withTextStart(whole, 41), Kind::Damaged,
       "the text start 41 lies outside the file (41 bytes)", 41},
      {"text start word 0x8000", withTextStart(whole, 0x8000), Kind::Damaged,
       "the text start 4294934528 lies outside the file (41 bytes)", 0xFFFF8000u},
      {"cut inside a payload", Bytes(body.begin(), body.end() - 2), Kind::Damaged,
       "the record at offset 26 runs past the end of the file (length 7, 5 bytes left)", 26},
      {"length running past the end", Document().bytes({0x90, 0x01, 0x20, 0x00, 1, 2, 3, 4, 5}).unfinished(),
       Kind::Damaged, "the record at offset 16 runs past the end of the file (length 400, 5 bytes left)", 16},
      {"cut inside a header", plus(body, {0x05, 0x00, 0x04}), Kind::Damaged,
       "the record header at offset 37 is cut short by the end of the file (3 of 4 bytes)", 37},
      {"no end marker", body, Kind::Damaged,
       "no end marker: the records end at the end of the file (offset 37)", 37},
      {"end marker cut to one byte", plus(body, {0xFF}), Kind::Damaged,
       "the end marker at offset 37 is cut short by the end of the file (1 of 4 bytes)", 37},
      {"end marker cut to its length", plus(body, {0xFF, 0xFF}), Kind::Damaged,
       "the end marker at offset 37 is cut short by the end of the file (2 of 4 bytes)", 37},
      {"text record of 32769 bytes", Document().line("x").record(0x04, 0x00, Bytes(0x8001, 'a')).finish(),
       Kind::Damaged,
       "the text record at offset 22 is longer than 32768 bytes (length 32769): its next record is read from "
       "inside it",
       22},
  };
}

TEST(Detect, GivesTheVerdictWithItsReasonAndOffset) {
  const hosttest::TempDir dir;
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.name);
    const Verdict v = detect(c.bytes);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.reason, c.reason);
    EXPECT_EQ(v.offset, c.offset);

    // In memory and on disk, where reads go through the file's own block.
    const std::filesystem::path path =
        dir.write("doc", std::string(reinterpret_cast<const char *>(c.bytes.data()), c.bytes.size()));
    for (const auto &file : {HostFile::fromMemory(c.bytes), HostFile::openPath(path.string())}) {
      const Verdict throughFile = detect(*file);
      EXPECT_EQ(throughFile.kind, v.kind);
      EXPECT_EQ(throughFile.reason, v.reason);
      EXPECT_EQ(throughFile.offset, v.offset);
    }
  }
}

const Filter &realFilter() {
  static const Filter filter(hosttest::filterPath());
  return filter;
}

void expectSameVerdict(const Verdict &got, const Verdict &want) {
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.reason, want.reason);
  EXPECT_EQ(got.offset, want.offset);
}

// The check made in a reading's own reads gives detect(file)'s verdict
// however much the reading read: the whole document (its walk then ends in
// those reads, and nothing is read again), up to the first paragraph break
// only, or nothing at all (the walk is then made afterwards).
TEST(ReadingCheck, GivesTheVerdictOfTheFullCheckHoweverFarTheReadingWent) {
  const hosttest::TempDir dir;
  enum class Reading { Whole, FirstParagraph, None };
  for (const Case &c : Cases()) {
    const std::filesystem::path path =
        dir.write("doc", std::string(reinterpret_cast<const char *>(c.bytes.data()), c.bytes.size()));
    for (const Reading reading : {Reading::Whole, Reading::FirstParagraph, Reading::None}) {
      for (const bool onDisk : {false, true}) {
        SCOPED_TRACE(c.name + (onDisk ? ", on disk" : ", in memory") + ", reading " +
                     std::to_string(static_cast<int>(reading)));
        const std::unique_ptr<HostFile> file =
            onDisk ? HostFile::openPath(path.string()) : HostFile::fromMemory(c.bytes);
        const Verdict whole = detect(*file);
        ReadingCheck check(*file);
        if (check.decided() != nullptr) {
          EXPECT_TRUE(c.kind == Kind::NotADocument || c.reason.starts_with("the text start"));
        } else if (reading == Reading::Whole) {
          Sink quiet;
          ASSERT_EQ(drive(realFilter(), check.reads(), quiet).status, DriveResult::Status::Converted);
          ASSERT_NE(check.decided(), nullptr);
          expectSameVerdict(*check.decided(), whole);
        } else if (reading == Reading::FirstParagraph) {
          Sink quiet;
          DriveOptions options;
          options.breakAnswer = [](int) { return 1; };
          Reader reader(realFilter(), check.reads(), quiet, options);
          ASSERT_EQ(reader.open().status, DriveResult::Status::Converted);
          reader.read();
        }
        expectSameVerdict(check.verdict(), whole);
        EXPECT_EQ(file->readError(), 0);
      }
    }
  }
}

// A file whose size cannot be learnt (as one beyond 4 GiB, whose end lies
// past the positions a tell gives): the check says so at once, as detect
// does, and hands the file on at its start.
TEST(ReadingCheck, SaysAtOnceThatTheSizeCannotBeLearntAndLeavesTheFileAtItsStart) {
  class Unmeasurable : public MemoryFile {
   public:
    using MemoryFile::MemoryFile;
    std::int32_t seek(std::int32_t mode, std::int32_t offset) override {
      if (mode == 2) {
        MemoryFile::seek(0, 0x7FFFFFFF);  // where a failed measure may leave it
        return -1;
      }
      return MemoryFile::seek(mode, offset);
    }
  };
  Unmeasurable file(Document().line("text").finish());
  const Verdict whole = detect(file);
  ReadingCheck check(file);
  ASSERT_NE(check.decided(), nullptr);
  expectSameVerdict(*check.decided(), whole);
  EXPECT_EQ(whole.kind, Kind::Damaged);
  std::uint32_t at = 1;
  ASSERT_EQ(check.reads().tell(&at), 0);
  EXPECT_EQ(at, 0u);
}

TEST(DetectHeader, AgreesWithTheFullCheckWhereTheHeaderDecides) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.name);
    const Bytes header(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min<std::size_t>(c.bytes.size(), 11)));
    const Verdict cheap = detectHeader(header, c.bytes.size());
    const bool headerDecides = c.kind == Kind::NotADocument || c.reason.starts_with("the text start");
    if (headerDecides) {
      EXPECT_EQ(cheap.kind, c.kind);
      EXPECT_EQ(cheap.reason, c.reason);
      EXPECT_EQ(cheap.offset, c.offset);
    } else {
      EXPECT_EQ(cheap.kind, Kind::Document);
    }
  }
}

}  // namespace
}  // namespace en4::host
