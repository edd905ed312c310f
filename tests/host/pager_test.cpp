#include "en4/host/pager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "en4/builder.h"
#include "en4/host/driver.h"
#include "en4/host/files.h"
#include "en4/host/paragraphs.h"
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

// What a reading straight through carries from paragraph to paragraph and a
// read call announces otherwise: the indents of an indent marker (until the
// next ruler), the spacing of a spec record, attribute 12 (struck through).
Bytes carriedFormats(int n) {
  Document d;
  for (int i = 0; i < n; ++i) {
    if (i % 9 == 0) d.ruler(RulerLine(i % 4, 60, {{8, 'T'}, {14, 'a'}}));
    if (i % 9 == 2) d.text(builder::Run().text("h").tab().indent().text("a hanging indent from here on"));
    if (i % 12 == 4) d.lineSpacing(i % 24 == 4 ? "2" : "1");
    if (i % 10 == 6) d.text(builder::Run().text("struck").toggle12().text(" from here"));
    d.text(builder::Run().text("paragraph " + std::to_string(i) + " with words enough to wrap at forty"));
  }
  return d.finish();
}

// Paragraph ends made by empty records, where what a text line started is
// still pending: an alignment override met in a soft-ended line (undone at
// the next line end that is not soft) and an indent marker in effect (short
// plain lines do not end its paragraph, f5 spaces are dropped).
Bytes pendingAtEmptyRecords(int n) {
  Document d;
  d.ruler(RulerLine(0, 60, {{8, 'T'}, {14, 'a'}}));
  for (int i = 0; i < n; ++i) {
    if (i % 11 == 0) d.ruler(RulerLine(i % 3, 60, {{8, 'T'}, {14, 'a'}}, i % 2 == 0 ? 'R' : 'J'));
    if (i % 4 == 1) {
      d.text(builder::Run().align(static_cast<std::uint8_t>(i % 8 == 1 ? 0 : 1)).text("over"), LineEnd::Soft);
      d.empty();
    }
    if (i % 5 == 2) {
      d.text(builder::Run().text("h").tab().indent().text("marker").spaces(3).text("on"), LineEnd::Soft);
      d.empty();
      d.text(builder::Run().text("short").spaces(2).text("x"), LineEnd::Plain);
    }
    if (i % 7 == 3) d.empty();
    d.text(builder::Run().text("paragraph " + std::to_string(i) + " with words enough to wrap at forty"));
  }
  return d.finish();
}

struct Named {
  std::string name;
  Bytes bytes;
};

// Builder documents, the reliability tests' documents, and damaged copies of
// them: cut short, and with bytes changed.
std::vector<Named> documents() {
  std::vector<Named> docs{{"rulers", rulerDocument()},
                          {"carried formats", carriedFormats(120)},
                          {"pending at empty records", pendingAtEmptyRecords(60)}};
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

namespace en4::host {
namespace {

std::string Utf8(const std::u32string &s) { return toUtf8(s); }

TEST(PagerLines, ScreenTextIsWrittenAsUtf8) {
  EXPECT_EQ(toUtf8(U"a\u00e9\u20ac\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(toUtf8(std::u32string{U'x', char32_t{0xD800}, char32_t{0x110000}}), "x\xEF\xBF\xBD\xEF\xBF\xBD");
}

std::vector<std::string> screen(Pager &pager) {
  pager.waitFor(SIZE_MAX);
  std::vector<std::string> out;
  for (const ScreenLine &line : pager.lines(0, SIZE_MAX)) out.push_back(Utf8(line.text));
  return out;
}

struct Layout {
  const char *name;
  Bytes document;
  int width;
  std::vector<std::string> lines;
};

// How paragraphs come out as lines: the HTML page's columns for indents,
// tab stops and alignment, cut to the screen's width and wrapped there.
TEST(PagerLines, ParagraphsAreLaidOutOnTheColumnsOfThePage) {
  const std::string c36(36, ' ');
  const std::vector<Layout> cases = {
      {"centred", Document().text(builder::Run().align(0).text("abc")).finish(), 80, {c36 + "abc"}},
      {"right",
       Document().ruler(RulerLine(0, 10)).text(builder::Run().align(1).text("abc")).finish(),
       80,
       {"       abc"}},
      {"left indent and a tab stop",
       Document()
           .ruler(RulerLine(4, 70, {{12, 'T'}}))
           .text(builder::Run().text("a").tab().text("bc"))
           .finish(),
       80,
       {"    a       bc"}},
      {"a centre stop",
       Document().ruler(RulerLine(0, 70, {{10, '^'}})).text(builder::Run().tab().text("abcd")).finish(),
       80,
       {"        abcd"}},
      {"wrapped at the screen's width",
       Document().line("one two three four five six").finish(),
       10,
       {"one two", "three four", "five six"}},
      {"wrapped at the right margin",
       Document().ruler(RulerLine(2, 12)).line("one two three four").finish(),
       80,
       {"  one two", "  three four"}},
      {"a word wider than the line is cut",
       Document().line("abcdefghijkl").finish(),
       5,
       {"abcde", "fghij", "kl"}},
      {"an empty paragraph is an empty line",
       Document().line("ab").empty().line("cd").finish(),
       80,
       {"ab", "", "cd"}},
      {"justified: the gaps widen to the right margin, the first the most; the last line stays",
       Document().ruler(RulerLine(0, 20, {}, 'J')).line("aaa bbb ccc dddd eeeee").finish(),
       80,
       {"aaa   bbb  ccc  dddd", "eeeee"}},
      {"justified: only the gaps after the last tab widen",
       Document()
           .ruler(RulerLine(0, 20, {{4, 'T'}}, 'J'))
           .text(builder::Run().text("x").tab().text("bb cc dd eeeeeeeeeeee"))
           .finish(),
       80,
       {"x   bb     cc     dd", "eeeeeeeeeeee"}},
      {"justified: a line a page break ends stays",
       Document()
           .ruler(RulerLine(0, 20, {}, 'J'))
           .text(builder::Run().text("aa bb"), LineEnd::Soft)
           .special4()
           .line("ccc ddd eee fff ggggg")
           .finish(),
       80,
       {"aa bb", "ccc   ddd   eee  fff", "ggggg"}},
      {"double spacing: an empty line after each line",
       Document().lineSpacing("2").line("one two three").line("four").finish(),
       8,
       {"one two", "", "three", "", "four", ""}},
  };
  for (const Layout &c : cases) {
    SCOPED_TRACE(c.name);
    auto file = HostFile::fromMemory(c.document);
    Pager pager(realFilter(), *file, PagerOptions{c.width, {}, {}});
    ASSERT_EQ(pager.open().status, DriveResult::Status::Converted);
    EXPECT_EQ(screen(pager), c.lines);
  }
}

TEST(PagerLines, AttributesComeWithEachCharacter) {
  auto file = HostFile::fromMemory(
      Document().text(builder::Run().text("a").attribute(0x10 | 0x04).text("bc")).finish());
  Pager pager(realFilter(), *file);
  ASSERT_EQ(pager.open().status, DriveResult::Status::Converted);
  pager.waitFor(1);
  const auto lines = pager.lines(0, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, U"abc");
  const std::uint32_t bold = 1u << static_cast<unsigned>(Attribute::Bold);
  EXPECT_EQ(lines[0].attributes, (std::vector<std::uint32_t>{0, bold, bold}));
}

Bytes manyParagraphs(int n) {
  Document d;
  d.ruler(RulerLine(0, 40, {{8, 'T'}}));
  for (int i = 0; i < n; ++i) {
    d.text(builder::Run()
               .text("paragraph")
               .tab()
               .text(std::to_string(i) + " with words enough to wrap at forty"));
    if (i % 7 == 0) d.ruler(RulerLine(i % 5, 50, {{10 + i % 9, 'T'}}));
  }
  return d.finish();
}

void expectSameLines(const std::vector<ScreenLine> &got, const std::vector<ScreenLine> &expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(Utf8(got[i].text), Utf8(expected[i].text)) << "line " << i;
    EXPECT_EQ(got[i].attributes, expected[i].attributes) << "line " << i;
  }
}

// The lines of one reading straight through `doc` (one read call).
std::vector<ScreenLine> straightLines(HostFile &file) {
  Pager whole(realFilter(), file, PagerOptions{80, CheckpointOptions{1u << 30, 1 << 30}, {}});
  if (whole.open().status != DriveResult::Status::Converted) return {};
  whole.waitFor(SIZE_MAX);
  return whole.lines(0, SIZE_MAX);
}

std::size_t linesHolding(const std::vector<ScreenLine> &lines, const std::string &text) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const ScreenLine &l) {
    return Utf8(l.text).find(text) != std::string::npos;
  }));
}

// The documents carry what they are made to: without it their lines would
// not show what a checkpoint may lose.
TEST(PagerLines, TheCarryDocumentsHoldWhatTheyCarry) {
  auto carried = HostFile::fromMemory(carriedFormats(120));
  const auto formats = straightLines(*carried);
  EXPECT_GT(std::count_if(formats.begin(), formats.end(),
                          [](const ScreenLine &l) { return Utf8(l.text).starts_with("   "); }),
            20);  // hanging indents
  EXPECT_GT(std::count_if(
                formats.begin(), formats.end(),
                [](const ScreenLine &l) { return !l.attributes.empty() && l.attributes.back() == 1u << 12; }),
            20);
  auto pending = HostFile::fromMemory(pendingAtEmptyRecords(60));
  const auto lines = straightLines(*pending);
  // Moved over by an override met before an empty record.
  EXPECT_GT(linesHolding(lines, "      paragraph"), 5u);
  // A short line after an empty record, joined to the next: the marker is
  // still in effect.
  EXPECT_GT(linesHolding(lines, "shortparagraph"), 5u);
}

// However the checkpoints fall, and also after jumps, the lines (their
// indents, alignment, spacing and attributes) are those of one reading
// straight through: for documents made to carry state past paragraph ends,
// and for the reliability tests' documents and damaged copies of them.
TEST(PagerLines, WhatAReadingCarriesPastACheckpointStays) {
  for (const Named &doc : documents()) {
    SCOPED_TRACE(doc.name);
    auto file = HostFile::fromMemory(doc.bytes);
    const auto expected = straightLines(*file);
    for (int every : {1, 2, 5}) {
      SCOPED_TRACE("a checkpoint every " + std::to_string(every) + " paragraphs");
      Pager pager(realFilter(), *file, PagerOptions{80, CheckpointOptions{1u << 30, every}, {}});
      if (pager.open().status != DriveResult::Status::Converted) continue;
      pager.waitFor(SIZE_MAX);
      expectSameLines(pager.lines(0, SIZE_MAX), expected);
      if (expected.empty()) continue;
      std::mt19937 random(7);
      for (int jump = 0; jump < 20; ++jump) {
        const std::size_t first = random() % expected.size();
        const auto window = pager.lines(first, 3);
        expectSameLines(window,
                        std::vector<ScreenLine>(expected.begin() + static_cast<long>(first),
                                                expected.begin() + static_cast<long>(first + window.size())));
      }
    }
  }
}

// Read in intervals of a paragraph or a few, the lines are those of one
// reading of the whole, also after the width changes, and the questions
// answer from them.
TEST(PagerLines, LinesDoNotDependOnWhereTheCheckpointsFall) {
  const Bytes doc = manyParagraphs(200);
  auto file = HostFile::fromMemory(doc);
  Pager whole(realFilter(), *file, PagerOptions{80, CheckpointOptions{1u << 30, 1 << 30}, {}});
  ASSERT_EQ(whole.open().status, DriveResult::Status::Converted);
  const auto expected = screen(whole);
  ASSERT_GT(expected.size(), 300u) << expected.size();

  for (int every : {1, 3, 17}) {
    SCOPED_TRACE("a checkpoint every " + std::to_string(every) + " paragraphs");
    Pager pager(realFilter(), *file, PagerOptions{80, CheckpointOptions{1u << 30, every}, {}});
    ASSERT_EQ(pager.open().status, DriveResult::Status::Converted);
    EXPECT_EQ(screen(pager), expected);
    EXPECT_TRUE(pager.progress().complete);
    // Any window of lines is the same part of the whole.
    for (const std::size_t first : {std::size_t{0}, std::size_t{5}, std::size_t{123}, expected.size() - 3}) {
      const auto window = pager.lines(first, 10);
      ASSERT_EQ(window.size(), std::min<std::size_t>(10, expected.size() - first));
      for (std::size_t i = 0; i < window.size(); ++i) EXPECT_EQ(Utf8(window[i].text), expected[first + i]);
    }

    // A search runs on past the lines laid out for the screen.
    ASSERT_EQ(pager.lines(0, 1).size(), 1u);
    std::size_t at9 = 0;
    while (expected[at9].find("9 with") == std::string::npos) ++at9;
    EXPECT_EQ(pager.find("9 with", 0, true), at9);

    // Search forward and back, from a line and past the ends.
    std::size_t at137 = 0;
    while (expected[at137].find("137 with") == std::string::npos) ++at137;
    EXPECT_EQ(pager.find("137 with", 0, true), at137);
    EXPECT_EQ(pager.find("137 with", at137, true), at137);
    EXPECT_EQ(pager.find("137 with", at137 + 1, true), std::nullopt);
    EXPECT_EQ(pager.find("137 with", expected.size() + 5, false), at137);
    EXPECT_EQ(pager.find("137 with", at137 - 1, false), std::nullopt);
    EXPECT_EQ(pager.find("no such text", 0, true), std::nullopt);

    // Offsets: the start is the first line, the end the last, and between
    // them the line goes forward with the offset.
    EXPECT_EQ(pager.lineAtOffset(0), 0u);
    EXPECT_EQ(pager.lineAtOffset(doc.size() * 2), expected.size() - 1);
    std::size_t previous = 0;
    for (std::size_t offset = 1; offset < doc.size(); offset += doc.size() / 7) {
      const auto line = pager.lineAtOffset(offset);
      ASSERT_TRUE(line.has_value()) << offset;
      EXPECT_GE(*line, previous) << offset;
      previous = *line;
    }
    EXPECT_GT(pager.lineAtOffset(doc.size() / 2).value_or(0), 0u);

    pager.setWidth(30);
    const auto narrow = screen(pager);
    EXPECT_GT(narrow.size(), expected.size());
    for (const std::string &line : narrow) EXPECT_LE(line.size(), 30u) << line;
    pager.setWidth(80);
    EXPECT_EQ(screen(pager), expected);
  }
}

TEST(PagerLines, ADocumentCutShortShowsWhatWasRead) {
  Bytes doc = manyParagraphs(50);
  doc.resize(doc.size() / 2);
  auto file = HostFile::fromMemory(doc);
  Pager pager(realFilter(), *file, PagerOptions{80, CheckpointOptions{1u << 30, 4}, {}});
  ASSERT_EQ(pager.open().status, DriveResult::Status::Converted);
  const auto lines = screen(pager);
  EXPECT_TRUE(pager.progress().complete);
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[0].substr(0, 9), "paragraph");
}

// Bytes in memory whose reads fail with EIO once `budget` bytes have been
// read, as a disk's that starts failing (the read that reaches the budget
// gives what is left of it), until heal().
class FailingFile final : public MemoryFile {
 public:
  FailingFile(const Bytes &bytes, std::uint64_t budget)
      : MemoryFile(bytes.data(), bytes.size()), left_(budget) {}

  std::uint64_t given() const { return given_; }
  void heal() {
    const std::lock_guard lock(mutex_);
    left_ = UINT64_MAX;
  }

 protected:
  std::int64_t readAt(std::uint64_t position, void *dst, std::uint32_t max) override {
    const std::lock_guard lock(mutex_);
    if (left_ == 0) {
      errno = EIO;
      return -1;
    }
    const std::int64_t n =
        MemoryFile::readAt(position, dst, static_cast<std::uint32_t>(std::min<std::uint64_t>(max, left_)));
    left_ -= static_cast<std::uint64_t>(n);
    given_ += static_cast<std::uint64_t>(n);
    return n;
  }

 private:
  std::mutex mutex_;
  std::uint64_t left_;
  std::uint64_t given_ = 0;
};

// A read error is no end of the document: opening fails with it, and a
// reading it stops part-way says so, its lines those of the part read whole
// before it (shown once the file reads again).
TEST(PagerLines, AReadErrorStopsTheReadingAndIsTold) {
  const Bytes doc = manyParagraphs(200);
  const PagerOptions options{80, CheckpointOptions{1u << 30, 4}, {}};
  auto file = HostFile::fromMemory(doc);
  Pager whole(realFilter(), *file, options);
  ASSERT_EQ(whole.open().status, DriveResult::Status::Converted);
  const auto expected = screen(whole);
  const std::string message = cannotReadMessage(EIO);
  EXPECT_EQ(message, "cannot read: Input/output error");

  FailingFile atOnce(doc, 0);
  Pager unopened(realFilter(), atOnce, options);
  const DriveResult opened = unopened.open();
  EXPECT_EQ(opened.status, DriveResult::Status::Failed);
  EXPECT_EQ(opened.message, message);

  // Opening reads the document (looking for its font table); the reads fail
  // once half of it has been read after that.
  FailingFile counting(doc, UINT64_MAX);
  CheckpointReader opener(realFilter(), counting, std::make_shared<CheckpointIndex>());
  ASSERT_EQ(opener.open().status, DriveResult::Status::Converted);
  FailingFile halfway(doc, counting.given() + doc.size() / 2);
  Pager pager(realFilter(), halfway, options);
  ASSERT_EQ(pager.open().status, DriveResult::Status::Converted);
  pager.waitFor(SIZE_MAX);
  const Pager::Progress p = pager.progress();
  halfway.heal();
  const auto lines = screen(pager);
  EXPECT_EQ(p.error, message);
  EXPECT_FALSE(p.complete);
  EXPECT_EQ(p.lines, lines.size());
  ASSERT_GT(lines.size(), 0u);
  ASSERT_LT(lines.size(), expected.size());
  EXPECT_EQ(lines,
            std::vector<std::string>(expected.begin(), expected.begin() + static_cast<long>(lines.size())));
}

}  // namespace
}  // namespace en4::host
