/*
 * Checks the importer's parse() and isSupported() on documents built in memory and on the bundled
 * examples. Input goes through streamOf() and parseBytes() into either librevenge's plain text
 * generator, whose text is compared with the host's own text output after normalised() has removed
 * the intended differences, or a Recorder, whose list of calls the tests search. The detection
 * tests set the confidence given for a file beside the result of parsing it. lastMessage() is
 * shared by all parses, so it is read right after the parse it belongs to.
 */
#include <gtest/gtest.h>
#include <librevenge-generators/librevenge-generators.h>
#include <librevenge-stream/librevenge-stream.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "en4/builder.h"
#include "en4/host/documents.h"
#include "en4/host/driver.h"
#include "en4/revenge/document.h"

namespace en4::revenge {
namespace {

using builder::Bytes;
using builder::Document;
using builder::LineEnd;
using builder::RulerLine;
using Line = builder::Run;  // a test has a Run() of its own

// With placeholders a field gives [date] or [time] instead of the clock's value, so two
// conversions made at different moments still compare equal.
Options placeholders() {
  Options options;
  options.fields = Options::Fields::Placeholder;
  return options;
}

// A file that cannot be opened gives no bytes rather than an error. Parsing them then yields
// NotADocument, so the tests that expect Ok still fail.
Bytes readFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Directory order is unspecified, so the paths are sorted to run the examples in the same order
// each time. A missing folder throws, since the iterator is made without an error code.
std::vector<std::filesystem::path> examples() {
  std::vector<std::filesystem::path> out;
  for (const auto &entry : std::filesystem::directory_iterator(EN4_EXAMPLES_DIR)) {
    if (entry.path().extension() == ".en4") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The returned stream is built directly in the caller's variable, so no copy or move of it takes
// place.
librevenge::RVNGStringStream streamOf(const Bytes &bytes) {
  return librevenge::RVNGStringStream(bytes.data(), static_cast<unsigned>(bytes.size()));
}

// librevenge's text generator over a stream, with the calls that carry
// properties written down as "name{properties}".
class Recorder : public librevenge::RVNGTextTextGenerator {
 public:
  Recorder() : librevenge::RVNGTextTextGenerator(text) {}

  // Calls that are only recorded here never reach the base class and so add nothing to `text`;
  // paragraphs, spaces and text are recorded and passed on. Calls not overridden, such as tabs and
  // the closing ones, still act on the base but leave no entry in `calls`. Tests that look at
  // neighbouring entries depend on that.
  void setDocumentMetaData(const librevenge::RVNGPropertyList &p) override { add("meta", p); }
  void openPageSpan(const librevenge::RVNGPropertyList &p) override { add("page", p); }
  void openParagraph(const librevenge::RVNGPropertyList &p) override {
    add("paragraph", p);
    RVNGTextTextGenerator::openParagraph(p);
  }
  void openSpan(const librevenge::RVNGPropertyList &p) override { add("span", p); }
  void insertField(const librevenge::RVNGPropertyList &p) override { add("field", p); }
  void insertSpace() override {
    calls.push_back("space");
    RVNGTextTextGenerator::insertSpace();
  }
  void insertText(const librevenge::RVNGString &t) override {
    calls.push_back(std::string("text ") + t.cstr());
    RVNGTextTextGenerator::insertText(t);
  }
  // This entry lets a test see that a document was delivered to its end, even a damaged one.
  void endDocument() override {
    calls.push_back("end");
    RVNGTextTextGenerator::endDocument();
  }

  // The first recorded call of `name` that holds `fragment`, or "".
  std::string find(const std::string &name, const std::string &fragment = "") const {
    // The brace is part of the prefix, so only calls stored through add() can match; the "space",
    // "text ..." and "end" entries cannot. An empty fragment matches at once, which makes
    // find("page") the first page span whatever its properties.
    for (const std::string &c : calls) {
      if (c.rfind(name + "{", 0) == 0 && c.find(fragment) != std::string::npos) return c;
    }
    return {};
  }
  int count(const std::string &name, const std::string &fragment = "") const {
    int n = 0;
    for (const std::string &c : calls)
      n += c.rfind(name + "{", 0) == 0 && c.find(fragment) != std::string::npos;
    return n;
  }

  librevenge::RVNGString text;
  std::vector<std::string> calls;

 private:
  // The properties come out as "name: value" pairs joined by ", ", so a title alone is stored as
  // "meta{dc:title: Letter}". The expected fragments in the tests follow this form, down to the
  // four decimals of a length.
  void add(const char *name, const librevenge::RVNGPropertyList &p) {
    calls.push_back(std::string(name) + "{" + p.getPropString().cstr() + "}");
  }
};

// Each call reads from a fresh stream at its start, so an earlier isSupported() or parse cannot
// shift the position. The receiving interface is not reset, which is why tests use a new Recorder
// for each document.
Result parseBytes(const Bytes &bytes, librevenge::RVNGTextInterface &document, const Options &options = {}) {
  librevenge::RVNGStringStream input = streamOf(bytes);
  return parse(&input, &document, options);
}

// --- The text generator gives what `en4 text` gives ---------------------------

// `en4 text` with what differs on purpose taken out: librevenge's text
// generator shows no field text, and a page break is a paragraph boundary
// there (a form feed starting a paragraph goes, one inside it ends a line).
std::string normalised(std::string text) {
  // Field texts go first because the step for form feeds looks at the character before each one:
  // "\n[date]\f" has to become "\n\f" for the form feed to count as starting a paragraph.
  for (const char *field : {"[date]", "[time]"}) {
    for (std::size_t at; (at = text.find(field)) != std::string::npos;)
      text.erase(at, std::string(field).size());
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\f') {
      // "a\n\fb" and "a\fb" both become "a\nb", and a form feed at the very start vanishes. The
      // character before is taken from the input, not from what was written, so "a\f\fb" gives two
      // line ends.
      out += text[i];
    } else if (i != 0 && text[i - 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

// Runs the document through the loaded filter and the host's text sink, a path that does not use
// the importer, to give the expected text.
std::string hostText(const Bytes &bytes) {
  std::ostringstream out;
  host::DocumentOptions options;
  options.fields = host::DocumentOptions::Fields::Placeholder;
  const host::Filter filter(host::Filter::defaultPath());
  std::unique_ptr<host::HostFile> file = host::HostFile::fromMemory(bytes);
  const std::unique_ptr<host::Sink> sink = host::makeTextSink(out, options);
  EXPECT_EQ(host::drive(filter, *file, *sink).status, host::DriveResult::Status::Converted);
  return out.str();
}

std::string revengeText(const Bytes &bytes) {
  librevenge::RVNGString text;
  librevenge::RVNGTextTextGenerator generator(text);
  // ASSERT_EQ cannot be used in a function that returns a value, so a failed parse is reported
  // here and the text gathered so far is still returned and compared.
  EXPECT_EQ(parseBytes(bytes, generator, placeholders()), Result::Ok) << lastMessage();
  return text.cstr();
}

#ifdef EN4_COMMAND
TEST(RevengeText, ExamplesGiveTheTextOfEn4Text) {
  for (const auto &example : examples()) {
    SCOPED_TRACE(example.string());
    const std::string command =
        std::string(EN4_COMMAND) + " text --fields placeholder '" + example.string() + "'";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string en4Text;
    char buffer[4096];
    // The pipe is read until nothing more comes before it is closed; closing early could stop the
    // command in the middle of its output and spoil the exit status checked next.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;) en4Text.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0);
    // Without this, two empty texts would compare equal and the example would pass without testing
    // anything.
    ASSERT_FALSE(en4Text.empty());
    EXPECT_EQ(revengeText(readFile(example)), normalised(en4Text));
  }
}
#endif

struct TextCase {
  const char *name;
  Bytes document;
};

// Each case adds one kind of content, and its name appears in the failure trace. The expected text
// is computed by hostText() at run time rather than written out, so the test demands that both
// paths agree, not that either gives a particular text.
TEST(RevengeText, BuilderDocumentsGiveTheTextOfTheTextGenerator) {
  const TextCase cases[] = {
      {"plain lines", Document().line("one").line("two").empty().line("three").finish()},
      {"soft line ends", Document().line("joined", LineEnd::Soft).line("here").finish()},
      {"runs of spaces", Document().text(Line().text("ab    cd  ef ")).line("   lead in").finish()},
      {"tabs and stops", Document()
                             .ruler(RulerLine(5, 65, {{10, 'T'}, {30, '^'}, {50, 'N'}}))
                             .text(Line().tab().text("left").tab().text("centred").tab().text("12.50"))
                             .finish()},
      {"page breaks", Document()
                          .line("before")
                          .forceBreak()
                          .line("after")
                          .line("inside", LineEnd::Soft)
                          .special4()
                          .line("tail")
                          .finish()},
      {"attributes and fonts", Document()
                                   .fontTable({{1, 120}, {2, 180}})
                                   .text(Line(builder::attr::kBit04)
                                             .text("bold ")
                                             .font(1)
                                             .text("big")
                                             .attribute(builder::attr::kBit40)
                                             .text(" it"))
                                   .finish()},
      {"fields", Document().text(Line().percent("date").text(" at ").percent("time")).finish()},
      {"code page", Document().line("caf\x82 \x9c").finish()},
  };
  for (const TextCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = hostText(c.document);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(revengeText(c.document), normalised(expected));
  }
}

// --- The mapping ---------------------------------------------------------------

TEST(RevengeMapping, PageParagraphsAndSpans) {
  const Bytes doc = Document()
                        .ruler(RulerLine(5, 65, {{10, 'T'}, {30, '^'}, {50, 'N'}}))
                        .lineSpacing("2")
                        .text(Line(builder::attr::kBit08).text("a").tab().text("b"))
                        .finish();
  Recorder r;
  Options options = placeholders();
  options.title = "Letter";
  ASSERT_EQ(parseBytes(doc, r, options), Result::Ok);
  EXPECT_EQ(r.find("meta"), "meta{dc:title: Letter}");
  // 75 columns at 10 to the inch, half-inch margins.
  const std::string page = r.find("page");
  // The width is 75 / 10 = 7.5 inches of columns plus two margins of 0.5, which makes 8.5.
  EXPECT_NE(page.find("fo:page-width: 8.5000in"), std::string::npos) << page;
  EXPECT_NE(page.find("fo:margin-left: 0.5000in"), std::string::npos) << page;
  const std::string paragraph = r.find("paragraph", "fo:line-height: 200.0000%");
  ASSERT_FALSE(paragraph.empty()) << ::testing::PrintToString(r.calls);
  EXPECT_NE(paragraph.find("fo:margin-left: 0.5000in"), std::string::npos) << paragraph;   // column 5
  EXPECT_NE(paragraph.find("fo:margin-right: 1.0000in"), std::string::npos) << paragraph;  // columns 65 to 75
  // Stops measured from the paragraph's left indent: columns 10, 30, 50.
  for (const char *stop :
       {"style:position: 0.5000in, style:type: left", "style:position: 2.5000in, style:type: center",
        "style:char: ., style:leader-text:  , style:position: 4.5000in, style:type: char"}) {
    // With the left indent at column 5 the positions are (10 - 5) / 10 = 0.5, (30 - 5) / 10 = 2.5
    // and (50 - 5) / 10 = 4.5 inches. 'T' becomes a left stop, '^' a centred one and 'N' one that
    // aligns on the decimal point.
    EXPECT_NE(paragraph.find(stop), std::string::npos) << stop << " in " << paragraph;
  }
  const std::string span = r.find("span");
  for (const char *property :
       {"style:font-name: Courier New", "fo:font-size: 12.0000pt", "style:text-underline-type: single"}) {
    EXPECT_NE(span.find(property), std::string::npos) << property << " in " << span;
  }
}

// The same columns measured at 12 to the inch: the page is 75 / 12 + 1 = 7.25 inches wide, column
// 6 lies at 0.5 inches, and the type size drops from 12 to 10 points. As find() gives "" when
// nothing matches, comparing with "" asks whether such a call exists.
TEST(RevengeMapping, PitchSetsLengthsAndTypeSize) {
  Recorder r;
  Options options = placeholders();
  options.pitch = 12;
  ASSERT_EQ(parseBytes(Document().ruler(RulerLine(6, 75)).line("some words").finish(), r, options),
            Result::Ok);
  EXPECT_NE(r.find("page", "fo:page-width: 7.2500in"), "") << r.find("page");
  EXPECT_NE(r.find("paragraph", "fo:margin-left: 0.5000in"), "") << r.find("paragraph");  // column 6
  EXPECT_NE(r.find("span", "fo:font-size: 10.0000pt"), "") << r.find("span");

  // Only the pitch changes from the options that worked above, so the failure is due to it alone.
  // It has to come before the first call, leaving the consumer without a half-started document.
  for (double bad : {0.0, 4.9, 21.0}) {
    Recorder none;
    options.pitch = bad;
    EXPECT_EQ(parseBytes(Document().line("some words").finish(), none, options), Result::Failed) << bad;
    EXPECT_TRUE(none.calls.empty()) << bad;
  }
}

TEST(RevengeMapping, SpacesAGeneratorWouldFoldGoAsInsertSpace) {
  Recorder r;
  ASSERT_EQ(parseBytes(Document().text(Line().text("  ab cd    ef").tab().text(" gh")).finish(), r),
            Result::Ok);
  // Both leading spaces go as insertSpace(). Of the four after "cd" the first stays in the text
  // and the other three go separately. The tab leaves no entry here, but the single space after it
  // counts as leading again and is sent on its own.
  const std::vector<std::string> expected = {"space", "space",   "text ab cd ", "space",  "space",
                                             "space", "text ef", "space",       "text gh"};
  std::vector<std::string> content;
  for (const std::string &c : r.calls) {
    if (c == "space" || c.rfind("text ", 0) == 0) content.push_back(c);
  }
  EXPECT_EQ(content, expected);
}

TEST(RevengeMapping, PageBreaksStartParagraphsOnANewPage) {
  Recorder r;
  ASSERT_EQ(parseBytes(Document()
                           .line("first words")
                           .special4()
                           .line("second words")
                           .line("third words", LineEnd::Soft)
                           .special4()
                           .line("fourth words")
                           .finish(),
                       r),
            Result::Ok);
  // One break starts a paragraph of its own; the other splits "third words
  // fourth words" in two, the second part on the next page.
  EXPECT_EQ(r.count("paragraph", "fo:break-before: page"), 2) << ::testing::PrintToString(r.calls);
  const auto fourth = std::find(r.calls.begin(), r.calls.end(), "text fourth words");
  // Guards the negative indexes below, which would otherwise reach before the first call.
  ASSERT_GE(fourth - r.calls.begin(), 3);
  // Two entries before the text is the paragraph that holds it, with one recorded call in between.
  // Three before is the text that ended the previous page, whose trailing space comes from the
  // soft line end.
  EXPECT_NE(fourth[-2].find("fo:break-before: page"), std::string::npos) << fourth[-2];
  EXPECT_EQ(fourth[-3], "text third words ");
}

TEST(RevengeMapping, FieldsCarryTheirText) {
  Recorder r;
  Options options;
  // 365 days after the epoch is 1 January 1971 in UTC, as 1970 had no leap day. The fragment
  // compared below leaves the last digit of the day open.
  options.now = 86400 * 365;
  ASSERT_EQ(parseBytes(Document().text(Line().percent("date").percent("time")).finish(), r, options),
            Result::Ok);
  EXPECT_NE(r.find("field", "librevenge:field-content: 1971-01-0"), "") << ::testing::PrintToString(r.calls);
  EXPECT_NE(r.find("field", "librevenge:field-type: text:date"), "");
  EXPECT_NE(r.find("field", "librevenge:field-type: text:time"), "");
  Recorder held;
  ASSERT_EQ(parseBytes(Document().text(Line().percent("date")).finish(), held, placeholders()), Result::Ok);
  EXPECT_NE(held.find("field", "librevenge:field-content: [date]"), "") << held.find("field");
}

// --- Detection and result codes --------------------------------------------------

Bytes damagedTextStart() {
  Bytes doc = Document().line("some words").finish();
  // Bytes 3 and 4 hold the text start; taken low byte first they now read 0x7FF0, or 32752, in a
  // file of one short line.
  doc[3] = 0xF0;  // a text start far past the end
  doc[4] = 0x7F;
  return doc;
}

Bytes recordPastTheEnd() {
  Bytes doc = Document().line("first").line("second").unfinished();
  // unfinished() leaves off the end marker, and dropping three more bytes cuts into the last
  // record, so that its length points beyond the file. The line "first" stays whole, which a later
  // test relies on.
  doc.resize(doc.size() - 3);
  return doc;
}

Bytes notZeroHeader() {
  Bytes doc = Document().line("some words").finish();
  // Byte 8 is one of bytes 6 to 10, which are zero in a document. One wrong value there is enough
  // to make the file not a document at all, rather than a damaged one.
  doc[8] = 1;
  return doc;
}

// Confidence and result are given separately because they do not follow from each other: damaged
// documents rate Good or Weak here, and a long one further down rates Excellent although parsing
// it finds damage.
struct DetectCase {
  const char *name;
  Bytes bytes;
  Confidence confidence;
  Result result;
};

std::vector<DetectCase> detectCases() {
  std::vector<DetectCase> cases = {
      {"builder document", Document().line("hello").finish(), Confidence::Excellent, Result::Ok},
      {"padding after the end marker",
       [] {
         Bytes d = Document().line("hello").finish();
         d.resize(d.size() + 100, 0);
         return d;
       }(),
       Confidence::Excellent, Result::Ok},
      {"no end marker", Document().line("first").line("second").unfinished(), Confidence::Good,
       Result::Damaged},
      {"record past the end", recordPastTheEnd(), Confidence::Good, Result::Damaged},
      {"text start past the end", damagedTextStart(), Confidence::Weak, Result::Damaged},
      {"empty", {}, Confidence::None, Result::NotADocument},
      {"shorter than the header", Bytes{0, 0, 0, 16, 0}, Confidence::None, Result::NotADocument},
      {"header bytes not zero", notZeroHeader(), Confidence::None, Result::NotADocument},
      {"plain text", Bytes{'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n'},
       Confidence::None, Result::NotADocument},
  };
  for (const auto &example : examples()) {
    cases.push_back({"example", readFile(example), Confidence::Excellent, Result::Ok});
  }
  return cases;
}

TEST(RevengeDetect, ConfidenceAndResultOfEachKindOfFile) {
  for (const DetectCase &c : detectCases()) {
    SCOPED_TRACE(c.name);
    librevenge::RVNGStringStream input = streamOf(c.bytes);
    // The empty case hands isSupported() a null stream, so that None is also the answer when there
    // is no input. parseBytes() below still gets a real stream of no bytes.
    EXPECT_EQ(isSupported(c.bytes.empty() ? nullptr : &input), c.confidence);
    Recorder r;
    EXPECT_EQ(parseBytes(c.bytes, r, placeholders()), c.result) << lastMessage();
    // A document, damaged or not, is delivered to its end; a file that is
    // not one delivers nothing.
    if (c.result == Result::NotADocument) {
      EXPECT_TRUE(r.calls.empty());
      EXPECT_FALSE(lastMessage().empty());
    } else {
      // Must stop the test here, as back() on an empty list is undefined.
      ASSERT_FALSE(r.calls.empty());
      EXPECT_EQ(r.calls.back(), "end");
    }
  }
}

TEST(RevengeDetect, DamagedDocumentsDeliverWhatCanBeRead) {
  Recorder r;
  EXPECT_EQ(parseBytes(recordPastTheEnd(), r, placeholders()), Result::Damaged);
  EXPECT_NE(std::string(r.text.cstr()).find("first"), std::string::npos) << r.text.cstr();
  EXPECT_NE(lastMessage().find("damaged"), std::string::npos) << lastMessage();
}

// A stream over bytes that counts what is read of it, and fails reads at or
// past `failAt`.
class TestStream : public librevenge::RVNGStringStream {
 public:
  TestStream(const Bytes &bytes, long failAt = -1)
      : librevenge::RVNGStringStream(bytes.data(), static_cast<unsigned>(bytes.size())), failAt_(failAt) {}
  // A read fails when it would end past `failAt_`, even if it starts before it: with a limit of 5,
  // asking for 11 bytes at position 0 gives null, while asking for 5 succeeds. The whole request
  // is refused, never shortened, and the count is set to 0 first so that the caller does not see
  // an old value. A negative limit turns failing off.
  const unsigned char *read(unsigned long numBytes, unsigned long &numBytesRead) override {
    numBytesRead = 0;
    if (failAt_ >= 0 && tell() + static_cast<long>(numBytes) > failAt_) return nullptr;
    const unsigned char *bytes = RVNGStringStream::read(numBytes, numBytesRead);
    // The position after the read is what counts, so seeking far ahead without reading does not
    // raise it.
    furthest = std::max(furthest, tell());
    return bytes;
  }
  long furthest = 0;

 private:
  long failAt_;
};

// 4000 lines of 38 characters come to more than 150000 bytes, well above the 128 KiB demanded
// below. As detection may read no further than 64 KiB, it cannot notice the missing end marker and
// answers Excellent, while the full parse of the same bytes reports the damage. A short document
// without the marker rates only Good.
TEST(RevengeDetect, ReadsOnlyTheHeaderAndTheFirstRecords) {
  Document doc;
  for (int i = 0; i < 4000; ++i) doc.line("a line of a long document, one of many");
  Bytes bytes = doc.unfinished();  // damaged at its end, far past what detection reads
  ASSERT_GT(bytes.size(), 128u * 1024);
  TestStream input(bytes);
  EXPECT_EQ(isSupported(&input), Confidence::Excellent);
  EXPECT_LE(input.furthest, 64 * 1024);
  Recorder r;
  EXPECT_EQ(parseBytes(bytes, r), Result::Damaged);
}

TEST(RevengeParse, AFailingStreamIsAReadError) {
  Document doc;
  for (int i = 0; i < 200; ++i) doc.line("some text in a line");
  const Bytes bytes = doc.finish();
  // The limits make the stream fail at the first read, inside the header, among the lines and just
  // before the end. Each must be told apart from damage, although the importer runs out of bytes
  // in both cases.
  for (long failAt : {0L, 5L, 600L, static_cast<long>(bytes.size()) - 2}) {
    SCOPED_TRACE(failAt);
    TestStream input(bytes, failAt);
    Recorder r;
    EXPECT_EQ(parse(&input, &r), Result::ReadError) << lastMessage();
  }
  Recorder r;
  // A missing input counts as a read error, a missing receiver as a failure, even when the input
  // itself is good.
  EXPECT_EQ(parse(nullptr, &r), Result::ReadError);
  librevenge::RVNGStringStream input = streamOf(bytes);
  EXPECT_EQ(parse(&input, nullptr), Result::Failed);
}

TEST(RevengeParse, WhatTheDocumentInterfaceThrowsStaysInside) {
  // An exception derived from std::exception must come back as Failed with its own text as the
  // message. The int thrown by the next type has no text, so only some message is demanded for it.
  struct Throwing : Recorder {
    void insertText(const librevenge::RVNGString &) override { throw std::runtime_error("consumer gave up"); }
  };
  struct ThrowingOther : Recorder {
    void openParagraph(const librevenge::RVNGPropertyList &) override { throw 42; }
  };
  Throwing t;
  EXPECT_EQ(parseBytes(Document().line("some words").finish(), t), Result::Failed);
  EXPECT_EQ(lastMessage(), "consumer gave up");
  ThrowingOther o;
  EXPECT_EQ(parseBytes(Document().line("some words").finish(), o), Result::Failed);
  EXPECT_FALSE(lastMessage().empty());
}

TEST(RevengeParse, UnknownEncodingFailsBeforeAnyCall) {
  Recorder r;
  Options options;
  options.encoding = "NO-SUCH-CODE-PAGE";
  // The encoding has to be looked up before the document is started, and the message must name it
  // so that a user can see which option was wrong.
  EXPECT_EQ(parseBytes(Document().line("some words").finish(), r, options), Result::Failed);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_NE(lastMessage().find("NO-SUCH-CODE-PAGE"), std::string::npos) << lastMessage();
}

// --- A document in memory reads as one in a file ---------------------------------

TEST(RevengeStreams, MemoryAndFileStreamsGiveTheSameCalls) {
  for (const auto &example : examples()) {
    SCOPED_TRACE(example.string());
    librevenge::RVNGFileStream file(example.c_str());
    Recorder fromFile;
    ASSERT_EQ(parse(&file, &fromFile, placeholders()), Result::Ok);
    Recorder fromMemory;
    ASSERT_EQ(parseBytes(readFile(example), fromMemory, placeholders()), Result::Ok);
    // Two lists that are equal because hardly anything was delivered would prove nothing, so a
    // minimum is asked for.
    EXPECT_GT(fromFile.calls.size(), 10u);
    EXPECT_EQ(fromFile.calls, fromMemory.calls);
    // The first file stream has already been read by parse(), so detection gets a new one that
    // starts at the beginning.
    librevenge::RVNGFileStream again(example.c_str());
    EXPECT_EQ(isSupported(&again), Confidence::Excellent);
  }
}

}  // namespace
}  // namespace en4::revenge
