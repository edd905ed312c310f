#include "en4/host/driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "en4/builder.h"
#include "en4/host/documents.h"
#include "en4/host/paragraphs.h"
#include "en4/host/routines.h"
#include "en4/host/trace.h"
#include "host_test_support.h"
#include "test_host.h"

namespace en4::host {
namespace {

using builder::Document;
using builder::RulerLine;
using hosttest::Fake;
using Status = DriveResult::Status;
using Lines = std::vector<std::string>;

const Filter &realFilter() {
  static const Filter filter(hosttest::filterPath());
  return filter;
}

// Records what it is told, one line per call, and may throw on one call.
class Recording : public Sink {
 public:
  void charOut(std::int32_t ch) override { add("char " + std::to_string(ch)); }
  std::int32_t breakOut(std::int32_t type, std::int32_t) override {
    add("break " + std::to_string(type));
    return breakReply;
  }
  void finish() override {
    calls.push_back("finish");
    if (noteFinish) Fake::note("finish");
  }

  Lines calls;
  std::int32_t breakReply = 0;
  int throwAt = -1;  // index of the call that throws
  bool noteFinish = false;

 private:
  void add(std::string line) {
    if (static_cast<int>(calls.size()) == throwAt) throw std::runtime_error("sink failed");
    calls.push_back(std::move(line));
  }
};

// The driver registers every output routine of the list, in its order.
Lines outputRoutines() {
  Lines lines;
  for (const std::int32_t id : en4::host::kRoutineIds) lines.push_back("SetSoRtn " + std::to_string(id));
  return lines;
}

Lines concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(DriveOrder, StartUpReadingAndTeardown) {
  Fake::setMode(Fake::kNormal);
  Filter fake(hosttest::fakeFilterPath());
  auto file = HostFile::fromMemory({});
  Recording sink;
  sink.noteFinish = true;
  DriveResult r = drive(fake, *file, sink);
  EXPECT_EQ(r.status, Status::Converted);
  EXPECT_EQ(r.readCalls, 1);
  EXPECT_EQ(Fake::log(), concat({{"AllocProc", "LocalUp"},
                                 outputRoutines(),
                                 {"SetUser", "StreamOpen", "StreamSection", "StreamRead", "Break 1 -> 0",
                                  "Break 2 -> 0", "finish", "StreamClose", "LocalDown", "FreeProc"}}));
  EXPECT_EQ(sink.calls, (Lines{"char 65", "break 1", "char 66", "break 2", "finish"}));
}

TEST(DriveOrder, EveryFailureReleasesWhatWasTaken) {
  struct Case {
    int mode;
    int maxReads;
    Status status;
    const char *message;
    Lines log;
    Lines sinkCalls;
  };
  const Lines afterUser = concat({outputRoutines(), {"SetUser", "StreamOpen"}});
  const Case cases[] = {
      {Fake::kNotADocument,
       -1,
       Status::NotADocument,
       "not an Enable Word Processor 4.x document",
       concat({{"AllocProc", "LocalUp"}, afterUser, {"StreamClose", "LocalDown", "FreeProc"}}),
       {}},
      {Fake::kNoProc, -1, Status::Failed, "reading state", {"AllocProc"}, {}},
      {Fake::kNoStream, -1, Status::Failed, "input stream", {"AllocProc", "LocalUp", "FreeProc"}, {}},
      {Fake::kEndless,
       2,
       Status::Failed,
       "stopped after 2 read calls",
       concat({{"AllocProc", "LocalUp"},
               afterUser,
               {"StreamSection", "StreamRead", "Break 1 -> 0", "StreamRead", "Break 1 -> 0", "StreamClose",
                "LocalDown", "FreeProc"}}),
       {"char 65", "break 1", "char 65", "break 1", "finish"}},
  };
  Filter fake(hosttest::fakeFilterPath());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    Fake::setMode(c.mode);
    auto file = HostFile::fromMemory({});
    Recording sink;
    DriveOptions options;
    options.maxReads = c.maxReads;
    DriveResult r = drive(fake, *file, sink, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_EQ(Fake::log(), c.log);
    EXPECT_EQ(sink.calls, c.sinkCalls);
  }
  Fake::setMode(Fake::kNormal);
}

TEST(DriveOrder, ThrowingSinkStopsAtTheNextBreakAndIsRethrownAfterCleanup) {
  Fake::setMode(Fake::kNormal);
  Filter fake(hosttest::fakeFilterPath());
  auto file = HostFile::fromMemory({});
  Recording sink;
  sink.throwAt = 0;  // the first character
  EXPECT_THROW(drive(fake, *file, sink), std::runtime_error);
  // The filter was told to stop at the break; nothing more reached the sink.
  EXPECT_EQ(Fake::log(), concat({{"AllocProc", "LocalUp"},
                                 outputRoutines(),
                                 {"SetUser", "StreamOpen", "StreamSection", "StreamRead", "Break 1 -> 1",
                                  "StreamClose", "LocalDown", "FreeProc"}}));
  EXPECT_TRUE(sink.calls.empty());
}

TEST(DriveTrace, SmallDocument) {
  auto doc = Document().ruler(RulerLine(0, 65, {{10, 'T'}})).line("Hello").finish();
  // Each read call first announces the state it starts in (margins, the
  // indents, alignment and tabs of no ruler yet, single spacing); then the
  // ruler (right edge at column 65, one left tab at column 10) and the line.
  EXPECT_EQ(hosttest::traceOf(doc),
            "SoSectionType 0\n"
            "SoMargins 0 10800\n"
            "SoParaIndents 0 10800 0\n"
            "SoParaAlign 1\n"
            "SoStartTabs\n"
            "SoEndTabs\n"
            "SoParaSpacing 2 240 0 0\n"
            "SoParaIndents 0 1440 0\n"
            "SoParaAlign 1\n"
            "SoStartTabs\n"
            "SoTabStop 1 0 0 1440\n"
            "SoEndTabs\n"
            "SoChar 72\n"
            "SoChar 101\n"
            "SoChar 108\n"
            "SoChar 108\n"
            "SoChar 111\n"
            "SoBreak 1 0\n"
            "SoBreak 2 0\n");
}

std::vector<std::uint8_t> richDocument(int variant) {
  using builder::Run;
  Document d;
  d.fontTable({{3, 120}, {7, 240}});
  d.ruler(RulerLine(2, 60 + variant % 10, {{8, 'T'}, {20, 'X', '.'}, {30, '^'}}));
  d.text(Run().text("Tab").tab().text("bed ").attribute(0x04).text("bold").font(1).text(" big"));
  d.line("soft line", builder::LineEnd::Soft);
  d.line("joined " + std::to_string(variant));
  d.empty();
  d.lineSpacing("1.5");
  d.text(Run().percent("DATE").text(" and ").percent("TIME"));
  d.ruler(RulerLine(0, 70, {{5, 'N'}}, 'J'));
  for (int i = 0; i < variant % 5; ++i) d.line("more text " + std::to_string(i));
  return d.finish();
}

TEST(DriveTrace, SameAsTheReferenceHostForARichDocument) {
  // The test host in tests/support registers its own routines through the C
  // interface; the driver and the trace sink must tell the same story.
  for (int variant : {0, 7}) {
    auto doc = richDocument(variant);
    Lines reference;
    for (const std::string &line : test::Convert(doc)) {
      if (line != "-- read") reference.push_back(line);
    }
    EXPECT_EQ(hosttest::lines(hosttest::traceOf(doc)), reference);
  }
}

TEST(DriveTrace, NotADocumentSendsNothing) {
  auto file =
      HostFile::fromMemory({'n', 'o', 't', ' ', 'a', ' ', 'd', 'o', 'c', 'u', 'm', 'e', 'n', 't', '!', '!'});
  std::ostringstream out;
  auto sink = makeTraceSink(out);
  DriveResult r = drive(realFilter(), *file, *sink);
  EXPECT_EQ(r.status, Status::NotADocument);
  EXPECT_EQ(r.message, "not an Enable Word Processor 4.x document");
  sink.reset();
  EXPECT_EQ(out.str(), "");
}

TEST(DriveBreaks, AnswerReachesTheFilter) {
  auto doc = Document().line("One").line("Two").empty().line("Three").finish();
  auto run = [&](std::function<std::int32_t(int)> answer, std::int32_t sinkReply, Lines *seen) {
    auto file = HostFile::fromMemory(doc);
    Recording sink;
    sink.breakReply = sinkReply;
    DriveOptions options;
    if (answer) {
      options.breakAnswer = [&, answer](int n) {
        seen->push_back(std::to_string(n));
        return answer(n);
      };
    }
    DriveResult r = drive(realFilter(), *file, sink, options);
    EXPECT_EQ(r.status, Status::Converted);
    return r.readCalls;
  };
  Lines seen;
  EXPECT_EQ(run(nullptr, 0, nullptr), 1);
  // Stopping at every paragraph end: one read call per paragraph, and one
  // more that meets the end marker.
  EXPECT_EQ(run([](int) { return 1; }, 0, &seen), 5);
  EXPECT_EQ(seen, (Lines{"1", "2", "3", "4"}));
  seen.clear();
  EXPECT_EQ(run([](int n) { return n == 2 ? 1 : 0; }, 0, &seen), 2);
  EXPECT_EQ(seen, (Lines{"1", "2", "3", "4"}));
  // Without breakAnswer the sink's own answer counts; with it, breakAnswer's.
  EXPECT_EQ(run(nullptr, 1, nullptr), 5);
  seen.clear();
  EXPECT_EQ(run([](int) { return 0; }, 1, &seen), 1);
}

TEST(DriveBreaks, ThrowingSinkOrAnswerIsReportedAndStopsTheSink) {
  auto doc = Document().line("One").line("Two").line("Three").finish();
  for (int throwAt : {0, 2, 5}) {
    SCOPED_TRACE(throwAt);
    auto file = HostFile::fromMemory(doc);
    Recording sink;
    sink.throwAt = throwAt;
    EXPECT_THROW(drive(realFilter(), *file, sink), std::runtime_error);
    EXPECT_EQ(static_cast<int>(sink.calls.size()), throwAt);
  }
  auto file = HostFile::fromMemory(doc);
  Recording sink;
  DriveOptions options;
  options.breakAnswer = [](int n) -> std::int32_t {
    if (n == 2) throw std::logic_error("answer failed");
    return 0;
  };
  EXPECT_THROW(drive(realFilter(), *file, sink, options), std::logic_error);
  EXPECT_EQ(sink.calls, (Lines{"char 79", "char 110", "char 101", "break 1", "char 84", "char 119",
                               "char 111", "break 1"}));
}

// A sink with its own character function hears every character there, in
// order, and nothing more once one of its calls threw.
class Direct : public Sink {
 public:
  CharFunction charFunction() noexcept override {
    return [](Sink &sink, std::int32_t ch) noexcept -> std::int32_t {
      static_cast<Direct &>(sink).calls.push_back("char " + std::to_string(ch));
      return 0;
    };
  }
  void charOut(std::int32_t) override { calls.push_back("charOut"); }
  void specialChar(std::int32_t code, std::int32_t) override {
    calls.push_back("special " + std::to_string(code));
    if (throwAtSpecial) throw std::runtime_error("sink failed");
  }
  std::int32_t breakOut(std::int32_t type, std::int32_t) override {
    calls.push_back("break " + std::to_string(type));
    if (throwAtBreak) throw std::runtime_error("sink failed");
    return 0;
  }

  Lines calls;
  bool throwAtBreak = false;
  bool throwAtSpecial = false;
};

TEST(DriveCharFunction, NothingMoreAfterAFailureInsideALine) {
  using builder::Run;
  auto doc = Document().text(Run().text("ab").tab().text("cd")).line("ef").finish();
  auto file = HostFile::fromMemory(doc);
  Direct sink;
  sink.throwAtSpecial = true;
  EXPECT_THROW(drive(realFilter(), *file, sink), std::runtime_error);
  EXPECT_EQ(sink.calls, (Lines{"char 97", "char 98", "special 1"}));
}

TEST(DriveCharFunction, TakesTheCharactersInPlaceOfCharOut) {
  auto doc = Document().line("One").line("Two").finish();
  for (const bool throwing : {false, true}) {
    SCOPED_TRACE(throwing);
    auto file = HostFile::fromMemory(doc);
    Direct sink;
    sink.throwAtBreak = throwing;
    if (throwing) {
      EXPECT_THROW(drive(realFilter(), *file, sink), std::runtime_error);
      EXPECT_EQ(sink.calls, (Lines{"char 79", "char 110", "char 101", "break 1"}));
    } else {
      EXPECT_EQ(drive(realFilter(), *file, sink).status, Status::Converted);
      EXPECT_EQ(sink.calls, (Lines{"char 79", "char 110", "char 101", "break 1", "char 84", "char 119",
                                   "char 111", "break 1", "break 2"}));
    }
  }
}

// Documents read at once each hear their own characters, also when there
// are more of them than routines bound to one document each (the driver
// then finds the document from the user words). Each sink here starts the
// next document from its first paragraph end, so all are open together.
TEST(DriveCharFunction, ManyDocumentsOpenAtOnceEachHearTheirOwn) {
  constexpr int kLevels = 100;
  std::vector<std::vector<std::uint8_t>> docs;
  for (int i = 0; i < kLevels; ++i) docs.push_back(Document().line("d" + std::to_string(i)).finish());
  std::vector<Lines> heard(kLevels);
  std::function<void(int)> read = [&](int level) {
    class Nesting : public Direct {
     public:
      std::function<void()> onFirstBreak;
      std::int32_t breakOut(std::int32_t type, std::int32_t zero) override {
        if (onFirstBreak) std::exchange(onFirstBreak, nullptr)();
        return Direct::breakOut(type, zero);
      }
    };
    auto file = HostFile::fromMemory(docs[static_cast<std::size_t>(level)]);
    Nesting sink;
    if (level + 1 < kLevels) sink.onFirstBreak = [&] { read(level + 1); };
    EXPECT_EQ(drive(realFilter(), *file, sink).status, Status::Converted) << level;
    heard[static_cast<std::size_t>(level)] = sink.calls;
  };
  read(0);
  for (int i = 0; i < kLevels; ++i) {
    Lines expected{"char 100"};
    for (char c : std::to_string(i)) expected.push_back("char " + std::to_string(static_cast<int>(c)));
    expected.insert(expected.end(), {"break 1", "break 2"});
    EXPECT_EQ(heard[static_cast<std::size_t>(i)], expected) << i;
  }
}

// The text generator takes its characters through its function; a stream
// that fails while a character is taken makes drive() throw, and the
// stream is not written again.
TEST(DriveCharFunction, TheTextSinksStreamFailingStopsTheDocument) {
  Document builder;
  for (int i = 0; i < 4000; ++i) builder.line(std::string(100, static_cast<char>('a' + i % 26)));
  auto file = HostFile::fromMemory(builder.finish());
  hosttest::RefusingBuffer refusing;
  std::ostream out(&refusing);
  out.exceptions(std::ios::badbit);
  auto sink = makeTextSink(out, DocumentOptions{});
  EXPECT_THROW(drive(realFilter(), *file, *sink), std::ios_base::failure);
  EXPECT_EQ(refusing.writes, 1);
}

// The paragraph assembler lends its character cursor to the routine bound
// to its document while the document is read, and has it back once the
// reader is gone: a sink that finishes after its reader, while the entry it
// held serves another document, writes its own text, not the other's.
TEST(DriveCharFunction, AParagraphSinkFinishedAfterItsReaderKeepsItsOwnText) {
  const auto firstDoc = Document().line("first document").line("its second line").finish();
  const auto otherDoc = Document().line(std::string(300, 'x')).finish();
  auto firstFile = HostFile::fromMemory(firstDoc);
  std::ostringstream firstOut;
  auto first = makeTextSink(firstOut, DocumentOptions{});
  const DriveOptions options;  // the Reader keeps a reference
  {
    Reader reader(realFilter(), *firstFile, *first, options);
    ASSERT_EQ(reader.open().status, Status::Converted);
    while (reader.read()) {
    }
  }
  auto otherFile = HostFile::fromMemory(otherDoc);
  std::ostringstream otherOut;
  auto other = makeTextSink(otherOut, DocumentOptions{});
  EXPECT_EQ(drive(realFilter(), *otherFile, *other).status, Status::Converted);
  other.reset();
  first->finish();
  first.reset();
  EXPECT_EQ(firstOut.str(), "first document\nits second line\n");
  EXPECT_EQ(otherOut.str(), std::string(300, 'x') + "\n");
}

// Two documents read into one text sink at once: the second reader finds
// the cursor lent to the first and takes the characters through the sink's
// function, and the first reader goes on storing where the sink writes.
TEST(DriveCharFunction, TwoReadersOfOneTextSinkAtOnceBothWriteWhereTheSinkDoes) {
  const auto firstDoc = Document().line("one").line("two").finish();
  const auto secondDoc = Document().line("three").finish();
  auto firstFile = HostFile::fromMemory(firstDoc);
  auto secondFile = HostFile::fromMemory(secondDoc);
  std::ostringstream out;
  auto sink = makeTextSink(out, DocumentOptions{});
  DriveOptions stopAtEachParagraph;  // the Readers keep references
  stopAtEachParagraph.breakAnswer = [](int) { return 1; };
  const DriveOptions readToTheEnd;
  {
    Reader first(realFilter(), *firstFile, *sink, stopAtEachParagraph);
    ASSERT_EQ(first.open().status, Status::Converted);
    ASSERT_TRUE(first.read());
    {
      Reader second(realFilter(), *secondFile, *sink, readToTheEnd);
      ASSERT_EQ(second.open().status, Status::Converted);
      while (second.read()) {
      }
    }
    while (first.read()) {
    }
  }
  sink->finish();
  sink.reset();
  EXPECT_EQ(out.str(), "one\nthree\ntwo\n");
}

// Paragraph sinks read at once, more of them than routines bound to one
// document each: each document starts the next from its first paragraph
// end, so all are open together, and each sink gets its own text.
TEST(DriveCharFunction, ManyParagraphSinksOpenAtOnceEachGetTheirOwnText) {
  constexpr int kLevels = 100;
  std::vector<std::vector<std::uint8_t>> docs;
  for (int i = 0; i < kLevels; ++i)
    docs.push_back(
        Document().line("document " + std::to_string(i)).line(std::to_string(i) + " ends").finish());
  std::vector<std::string> heard(kLevels);
  std::function<void(int)> read = [&](int level) {
    class Gathering : public DocumentEvents {
     public:
      std::function<void()> onFirstParagraph;
      std::string text;
      void insertText(std::string_view utf8) override { text.append(utf8); }
      void closeParagraph() override {
        text += '|';
        if (onFirstParagraph) std::exchange(onFirstParagraph, nullptr)();
      }
    };
    auto file = HostFile::fromMemory(docs[static_cast<std::size_t>(level)]);
    Gathering events;
    if (level + 1 < kLevels) events.onFirstParagraph = [&] { read(level + 1); };
    auto sink = makeParagraphSink(events, DocumentOptions{});
    EXPECT_EQ(drive(realFilter(), *file, *sink).status, Status::Converted) << level;
    sink.reset();
    heard[static_cast<std::size_t>(level)] = events.text;
  };
  read(0);
  for (int i = 0; i < kLevels; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(heard[static_cast<std::size_t>(i)], "document " + n + "|" + n + " ends|") << i;
  }
}

// A trace read with stops at some paragraph ends, chosen by `seed`.
std::string stoppingTrace(const std::vector<std::uint8_t> &doc, int seed, Status *status) {
  auto file = HostFile::fromMemory(doc);
  std::ostringstream out;
  auto sink = makeTraceSink(out);
  DriveOptions options;
  options.breakAnswer = [seed](int n) { return (n + seed) % 3 == 0 ? 1 : 0; };
  *status = drive(realFilter(), *file, *sink, options).status;
  sink.reset();
  return out.str();
}

TEST(DriveThreads, ManyDocumentsAtOnceGiveTheSameTracesAsOneByOne) {
  constexpr int kDocuments = 64;
  constexpr int kThreads = 16;
  std::vector<std::vector<std::uint8_t>> docs;
  std::vector<std::string> expected;
  for (int i = 0; i < kDocuments; ++i) {
    docs.push_back(richDocument(i));
    Status status;
    expected.push_back(stoppingTrace(docs.back(), i, &status));
    ASSERT_EQ(status, Status::Converted);
  }
  std::vector<std::string> got(kDocuments);
  std::vector<Status> status(kDocuments, Status::Failed);
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < kDocuments;) got[i] = stoppingTrace(docs[i], i, &status[i]);
    });
  }
  for (auto &th : threads) th.join();
  for (int i = 0; i < kDocuments; ++i) {
    EXPECT_EQ(status[i], Status::Converted) << i;
    EXPECT_EQ(got[i], expected[i]) << i;
  }
}

}  // namespace
}  // namespace en4::host
