// The record walker behind `en4 info`: record kinds, where the walk stops,
// and the font table the filter would load.
#include "info.h"

#include <gtest/gtest.h>

#include "en4/builder.h"

namespace en4::converter {
namespace {

using builder::Bytes;
using builder::Document;

struct KindCase {
  std::uint16_t length;
  std::uint8_t flag1, flag2;
  RecordKind kind;
};

TEST(ClassifyRecord, FollowsTheMasksAndTheOrderOfTheTests) {
  const KindCase cases[] = {
      {0, 0xC0, 0x48, RecordKind::Empty},  // an empty record whatever its flags
      {0xFFFF, 0x08, 0x00, RecordKind::EndMarker}, {5, 0x08, 0x00, RecordKind::Ruler},
      {5, 0x18, 0x00, RecordKind::Ruler},  // bit 0x10 of the first flag byte is masked away
      {5, 0x08, 0x02, RecordKind::Other},  // a ruler lacks 0x02 in the second flag byte
      {5, 0x08, 0x01, RecordKind::Ruler},  // 0x01 of the second flag byte is masked away
      {5, 0x00, 0x00, RecordKind::Text},           {5, 0x14, 0x10, RecordKind::Text},
      {5, 0x04, 0xA5, RecordKind::Text},  // only 0x02, 0x08, 0x40 of the second byte count against text
      {5, 0x04, 0x40, RecordKind::Other},          {5, 0x01, 0x00, RecordKind::Other},
      {5, 0xC0, 0x48, RecordKind::Spec},           {5, 0xD0, 0x49, RecordKind::Spec},
      {5, 0xD0, 0x58, RecordKind::Other},  // 0x10 of the second byte is kept by its mask
      {5, 0xC8, 0x48, RecordKind::Ruler},  // a ruler record is recognised before a spec record
      {5, 0x80, 0x00, RecordKind::Other},
  };
  for (const KindCase &c : cases) {
    EXPECT_EQ(classifyRecord(c.length, c.flag1, c.flag2), c.kind)
        << "length " << c.length << " flags " << int(c.flag1) << " " << int(c.flag2);
  }
}

TEST(RecordWalker, WalksFromTheTextStartToTheEndMarker) {
  const Bytes doc =
      Document(20).line("one").empty().ruler(builder::RulerLine(0, 65)).spec(8, 12).other({1, 2}).finish();
  const DocumentInfo info = inspect(doc);
  ASSERT_TRUE(info.isDocument);
  EXPECT_EQ(info.textStart, 20u);
  EXPECT_EQ(info.records, 6u);
  for (RecordKind kind : {RecordKind::Text, RecordKind::Empty, RecordKind::Ruler, RecordKind::Spec,
                          RecordKind::Other, RecordKind::EndMarker}) {
    EXPECT_EQ(info.count(kind), 1u) << kindName(kind);
  }
  EXPECT_EQ(info.stop, RecordWalker::Stop::EndMarker);
  EXPECT_EQ(info.stopOffset, doc.size() - 4);
  EXPECT_FALSE(info.truncatedRecord);
}

TEST(RecordWalker, StopsAtTheEndOfInput) {
  Document doc;
  doc.line("first").line("second");
  const Bytes whole = doc.unfinished();
  // Cut inside the last record's payload, inside a header, and with a lone
  // trailing 0xFF byte, which reads as the end marker's length.
  Bytes cutPayload(whole.begin(), whole.end() - 2);
  Bytes cutHeader = whole;
  cutHeader.insert(cutHeader.end(), {0x05, 0x00, 0x04});
  Bytes loneFF = whole;
  loneFF.push_back(0xFF);

  DocumentInfo info = inspect(cutPayload);
  EXPECT_EQ(info.stop, RecordWalker::Stop::EndOfInput);
  EXPECT_EQ(info.count(RecordKind::Text), 2u);
  ASSERT_TRUE(info.truncatedRecord);
  EXPECT_EQ(*info.truncatedRecord, 16u + 4 + 6);

  info = inspect(cutHeader);
  EXPECT_EQ(info.stop, RecordWalker::Stop::EndOfInput);
  EXPECT_EQ(info.stopOffset, whole.size());
  EXPECT_EQ(info.records, 2u);

  info = inspect(loneFF);
  EXPECT_EQ(info.stop, RecordWalker::Stop::EndMarker);
  EXPECT_EQ(info.count(RecordKind::EndMarker), 1u);
}

TEST(RecordWalker, ATextStartOf0x8000OrMoreLiesPastTheEnd) {
  Bytes doc = Document().line("text").finish();
  doc[3] = 0x00;
  doc[4] = 0x80;
  const DocumentInfo info = inspect(doc);
  ASSERT_TRUE(info.isDocument);
  EXPECT_EQ(info.textStart, 0xFFFF8000u);
  EXPECT_EQ(info.records, 0u);
  EXPECT_EQ(info.stop, RecordWalker::Stop::EndOfInput);
}

TEST(Inspect, TellsWhyAFileIsNotADocument) {
  Bytes nonZero = Document().finish();
  nonZero[8] = 1;
  const DocumentInfo bad = inspect(nonZero);
  EXPECT_FALSE(bad.isDocument);
  EXPECT_EQ(bad.notDocumentReason, "header bytes 6 to 10 are not all zero");
  EXPECT_EQ(bad.records, 0u);

  const DocumentInfo tooShort = inspect(Bytes(8, 0));
  EXPECT_FALSE(tooShort.isDocument);
  EXPECT_EQ(tooShort.notDocumentReason, "shorter than the 11-byte header");
  EXPECT_FALSE(inspect(Bytes{}).isDocument);
}

TEST(Inspect, LoadsTheFirstFontTableAsTheFilterDoes) {
  Document doc;
  // A candidate that is not a font table, a short record with kind byte 9,
  // then the table, then a second table that is never looked at.
  doc.record(0x90, 0x00, Bytes{0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  doc.record(0x80, 0x00, Bytes{0, 0, 9, 0, 0, 1, 0, 7, 0, 0, 0, 99, 0, 0});
  const std::size_t tableAt = doc.unfinished().size();
  doc.fontTable({{3, 125}, {65535, -15}, {9, 100}});
  doc.fontTable({{1, 10}});
  const DocumentInfo info = inspect(doc.finish());
  ASSERT_TRUE(info.fontTableOffset);
  EXPECT_EQ(*info.fontTableOffset, tableAt);
  EXPECT_EQ(info.fontCount, 3);
  ASSERT_EQ(info.fonts.size(), 3u);
  EXPECT_EQ(info.fonts[0].id, 3);
  EXPECT_EQ(info.fonts[0].height, 12);
  EXPECT_EQ(info.fonts[1].id, 65535);
  EXPECT_EQ(info.fonts[1].sizeTenths, -15);
  EXPECT_EQ(info.fonts[1].height, -1);  // truncated toward zero
  EXPECT_FALSE(info.fontTableTruncated);
}

TEST(Inspect, FontTableLimitsAndCuts) {
  std::vector<builder::Font> many;
  for (std::uint16_t i = 0; i < 150; ++i) many.push_back({i, 100});
  const DocumentInfo capped = inspect(Document().fontTable(many).finish());
  EXPECT_EQ(capped.fontCount, 150);
  EXPECT_EQ(capped.fonts.size(), 99u);

  // A table after the end marker is never reached.
  Bytes afterEnd = Document().line("x").finish();
  const Bytes table = Document().fontTable({{1, 100}}).unfinished();
  afterEnd.insert(afterEnd.end(), table.begin() + 16, table.end());
  EXPECT_FALSE(inspect(afterEnd).fontTableOffset);

  // A table cut inside its second entry.
  const Bytes cut = Document().fontTable({{1, 100}, {2, 200}}).unfinished();
  const DocumentInfo truncated = inspect(Bytes(cut.begin(), cut.begin() + 16 + 4 + 7 + 13 + 3));
  EXPECT_EQ(truncated.fonts.size(), 1u);
  EXPECT_TRUE(truncated.fontTableTruncated);
}

TEST(FormatInfo, ReportsTheHeaderTheCountsAndTheFonts) {
  const Bytes doc = Document().fontTable({{3, 120}}).line("Hello").empty().finish();
  const std::string report = formatInfo(inspect(doc), "letter.en4");
  EXPECT_EQ(report,
            "file: letter.en4\n"
            "size: " +
                std::to_string(doc.size()) +
                " bytes\n"
                "format: Enable Word Processor 4.x document\n"
                "verdict: document\n"
                "header bytes 0-2: 45 57 34\n"
                "text start: 16 (bytes 3-4: 10 00)\n"
                "header byte 5: 00\n"
                "header bytes 6-10: 00 00 00 00 00\n"
                "records: 4\n"
                "  text: 1\n"
                "  empty: 1\n"
                "  ruler: 0\n"
                "  spec: 0\n"
                "  other: 1\n"
                "  end marker: 1\n"
                "end: end marker at offset " +
                std::to_string(doc.size() - 4) +
                "\n"
                "fonts: 1 loaded of 1 listed (table at offset 16)\n"
                "  0: id 3, size 120 (height 12)\n");
}

}  // namespace
}  // namespace en4::converter
