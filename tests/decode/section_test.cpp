// The section scan and the font table; save and restore; open's header check.
#include <gtest/gtest.h>

#include "decode_support.h"

namespace en4::test {
namespace {

// The font calls that font escapes 0..n-1 (in that order) send after a scan.
Calls FontCalls(Document &doc, std::initializer_list<std::uint8_t> indices) {
  // Each escape is followed by an "x", and "yz" closes the run, so that no escape is the payload's
  // last byte. Those characters send calls too, which the filter below drops.
  Payload run;
  for (std::uint8_t i : indices) run.font(i).text("x");
  doc.text(run.text("yz"));
  Calls out;
  // Only calls that start with SoFont or SoCharHeight are kept, so a test compares ids and heights
  // in the order of its escapes.
  for (const std::string &c : Body(doc.finish()))
    if (c.rfind("SoFont", 0) == 0 || c.rfind("SoCharHeight", 0) == 0) out.push_back(c);
  return out;
}

TEST(FontTable, LoadsIdsAndHeightsInTenths) {
  Document doc;
  // Heights are divided by ten and cut towards zero: 125 gives 12, 99 gives 9 and -15 gives -1,
  // not -2. The id 65535 must come out unsigned. Index 0 is asked for last because an escape to
  // the font already current sends nothing, and reading starts with font 0.
  doc.fontTable({{300, 125}, {301, -15}, {65535, 99}});
  EXPECT_EQ(Lines(FontCalls(doc, {1, 2, 0})), Lines({"SoFontById 301", "SoCharHeight -1", "SoFontById 65535",
                                                     "SoCharHeight 9", "SoFontById 300", "SoCharHeight 12"}));
}

TEST(FontTable, LoadsAtMost99Entries) {
  std::vector<builder::Font> fonts;
  for (std::uint16_t i = 0; i < 150; ++i) fonts.push_back({static_cast<std::uint16_t>(1000 + i), 100});
  Document doc;
  doc.fontTable(fonts);
  // Index 98 is the last one loaded and gives id 1000 + 98. Index 99 must send nothing at all, so
  // only two pairs of calls are expected for three escapes.
  EXPECT_EQ(Lines(FontCalls(doc, {98, 99, 1})),
            Lines({"SoFontById 1098", "SoCharHeight 10", "SoFontById 1001", "SoCharHeight 10"}));
}

TEST(FontTable, OnlyTheFirstIsLoadedAndOnlyCandidatesAreLookedAt) {
  Document doc;
  doc.record(0x80, 0x00, {0, 0, 9, 0, 0, 1, 0, 7, 0})  // 9 bytes: too short to be looked at
      .record(0x90, 0x00, Bytes(20, 0))               // kind 0: skipped by its length
      .fontTable({{11, 100}, {12, 200}})               // first flag 0x90 is a candidate too
      .fontTable({{21, 100}, {22, 200}});
  // Id 12 with height 200 / 10 = 20 is entry 1 of the first table. Had the second table replaced
  // it, 22 would appear here.
  EXPECT_EQ(Lines(FontCalls(doc, {1})), Lines({"SoFontById 12", "SoCharHeight 20"}));
}

TEST(FontTable, WithoutOneFontsStayZeroAndReadingStartsAtTheText) {
  Document doc;
  doc.line("ab");
  const Calls calls = Convert(doc.finish());
  // The size is asserted first because the next lines index the calls directly.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "SoSectionType 0");
  EXPECT_EQ(calls[1], "-- read");
  Document withFont;
  // An escape to an empty entry is still a change of font, so it sends its zero id and height.
  EXPECT_EQ(Lines(FontCalls(withFont, {5})), Lines({"SoFontById 0", "SoCharHeight 0"}));
}

TEST(FontTable, ABodyWithoutEndMarkerStopsTheScan) {
  Document doc;
  doc.line("ab").other(Bytes(30, 1));
  // The bytes are taken without an end marker, so that cutting ten of them shortens the 30-byte
  // record instead of removing the marker.
  Bytes bytes = doc.unfinished();
  bytes.resize(bytes.size() - 10);  // the last record is cut short
  // The text before the cut record is converted all the same, and the closing SoBreak 2 0 still
  // comes. The right margin is 75 columns of 144, which is 10800.
  EXPECT_EQ(Lines(Convert(bytes)),
            Lines({"SoSectionType 0", "-- read", "SoMargins 0 10800", "SoParaIndents 0 10800 0", "SoParaAlign 1",
                   "SoStartTabs", "SoEndTabs", "SoParaSpacing 2 240 0 0", "SoChar 97", "SoChar 98", "SoBreak 1 0",
                   "SoBreak 2 0"}));
}

TEST(StreamOpen, ChecksTheFiveZeroBytes) {
  Bytes header = Document(128).finish();
  {
    Session s(header);
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(VwCharTell(s.stream), 128u);  // the text start, 0x80 0x00
    EXPECT_EQ(s.info.type, 120);
    EXPECT_EQ(s.info.flags, 1);
    EXPECT_STREQ(s.info.name, "Enable Word Processor 4.x");
  }
  // A non-zero value at any one of the offsets 6 to 10 is enough for open to answer -4. The name
  // is filled in even then.
  for (std::size_t at = 6; at <= 10; ++at) {
    Bytes bad = header;
    bad[at] = 1;
    Session s(bad);
    EXPECT_EQ(s.open(), -4) << at;
    EXPECT_STREQ(s.info.name, "Enable Word Processor 4.x");
  }
  // Even ten bytes are too few, since the check reaches the byte at offset 10.
  for (std::size_t size : {0, 3, 8, 10}) {
    Session s(Bytes(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_EQ(s.open(), -4) << size;
  }
}

// Reads with a stop after `saveAt` paragraph breaks, saves, reads to the end,
// then restores and reads to the end again: both ends must match.
void ExpectRestoreRepeats(const Bytes &doc, int saveAt) {
  Session s(doc);
  int breaks = 0;
  // The counter equals saveAt only once, so one read call stops there and the later ones, before
  // and after the restore, run with the same answers.
  s.rec.breakAnswer = [&](int) { return ++breaks == saveAt ? 1 : 0; };
  ASSERT_EQ(s.open(), 0);
  s.section();
  ASSERT_EQ(s.read(), 0);
  std::uint32_t size = 0;
  VwGetInfo(&size, 1, 0);
  std::vector<std::uint8_t> saved(size & 0xFFFF);
  // Saving calls VwStreamTell before VwGetData. Restoring goes the other way round: VwSetData
  // first, then VwStreamSeek with the same s.proc.
  VwStreamTell(s.stream, s.proc);
  VwGetData(saved.data(), s.proc);

  // Clearing here leaves only the calls made after the save point for the comparison.
  s.rec.calls.clear();
  s.readAll();
  const Calls first = s.rec.calls;

  VwSetData(saved.data(), s.proc);
  VwStreamSeek(s.stream, s.proc);
  s.rec.calls.clear();
  s.readAll();
  EXPECT_EQ(Lines(s.rec.calls), Lines(first));
}

TEST(SaveRestore, ReadingResumesWithTheSavedState) {
  Document doc;
  // The document changes fonts, margins, attributes, spacing and alignment, so that a stop finds
  // state that later paragraphs depend on.
  doc.fontTable({{5, 100}, {6, 240}})
      .ruler(builder::RulerLine(4, 70, {{10, 'T'}, {20, 'N'}}, 'J'))
      .text(Payload(0xC4).font(1).text("bold").toggle12().text("ab"))
      .lineSpacing("1.5")
      .forceBreak()
      .text(Payload(0x08).text(std::string(70, 'x')), LineEnd::Plain)
      .text(Payload().align(0).text("centre"))
      .line("end");
  for (int at = 1; at <= 3; ++at) {
    SCOPED_TRACE(at);
    ExpectRestoreRepeats(doc.finish(), at);
  }
}

TEST(SaveRestore, TheTabTableStaysThatOfTheLastRulerRead) {
  Document doc;
  doc.ruler(builder::RulerLine(0, 70, {{10, 'T'}})).line("ab").ruler(builder::RulerLine(2, 60, {{30, 'T'}})).line("cd");
  Session s(doc.finish());
  // Answering 1 each time ends a read call at every break, so the save comes after "ab" and before
  // the second ruler is read.
  s.rec.breakAnswer = [](int) { return 1; };
  ASSERT_EQ(s.open(), 0);
  s.section();
  ASSERT_EQ(s.read(), 0);
  std::vector<std::uint8_t> saved(428);
  VwStreamTell(s.stream, s.proc);
  VwGetData(saved.data(), s.proc);
  // Reading on to the end takes in the second ruler, which replaces the tab stops before the state
  // is put back.
  s.readAll();
  VwSetData(saved.data(), s.proc);
  VwStreamSeek(s.stream, s.proc);
  s.rec.calls.clear();
  s.read();
  // Margins come back with the saved state; the stops are the second ruler's.
  const Calls start(s.rec.calls.begin() + 2, s.rec.calls.begin() + 7);
  // The right margin is the first ruler's, (75 - 70) * 144 = 720, but the stop is at 30 * 144 =
  // 4320 from the second. The first ruler's own stop would be at 1440.
  EXPECT_EQ(Lines(start), Lines({"SoParaIndents 0 720 0", "SoParaAlign 1", "SoStartTabs", "SoTabStop 1 0 0 4320",
                                 "SoEndTabs"}));
}

}  // namespace
}  // namespace en4::test
