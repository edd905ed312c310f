// The file(1) magic entry and the shared-mime-info entry against our
// examples, documents made here (sound, damaged, unusual) and the files
// that are not documents which the other tests use.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "en4/builder.h"
#include "recognition_support.h"

namespace fs = std::filesystem;

namespace en4::test {
namespace {

using builder::Bytes;
using builder::Document;
using builder::LineEnd;
using builder::RulerLine;

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes Example(const std::string &name) {
  std::ifstream in(fs::path(EN4_EXAMPLES_DIR) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A short sound document: a ruler, then two lines.
Document Short(std::uint16_t textStart = 16) {
  Document doc(textStart);
  doc.ruler(RulerLine(0, 65, {{40, 'T'}}));
  doc.line("Dear Ms Doe,");
  doc.line("thank you for your letter.");
  return doc;
}

Bytes Patched(Bytes bytes, std::size_t at, std::initializer_list<std::uint8_t> with) {
  for (std::uint8_t b : with) bytes.at(at++) = b;
  return bytes;
}

Bytes Cut(const Bytes &bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

// A table of small 32-bit little-endian integers behind a header-like start
// whose bytes 6 to 10 are zero: the shape of many binary files.
Bytes IntegerTable() {
  Bytes out = {0x0B, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00,
               0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  for (std::uint32_t v : {28u, 88u, 5u, 0u, 56u, 4280u, 0u, 2u, 71u, 4392u, 2u, 0u}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  out.resize(600, 0);
  return out;
}

struct Case {
  std::string name;
  Bytes bytes;
  bool byFile;  // file(1) with en4.magic names it as ours
  bool byMime;  // GIO over en4.xml names it as ours by its content
};

std::vector<Case> Cases() {
  const Bytes letter = Example("letter.en4");
  const Bytes fonts = Example("fonts.en4");
  Document emptyFirst;
  emptyFirst.empty().ruler(RulerLine(0, 65)).line("After a blank line.");
  Document plainThenParagraph;
  plainThenParagraph.line("A plain line", LineEnd::Plain).line("and the end of its paragraph.");
  Document plainThenPlain;
  plainThenPlain.line("A plain line", LineEnd::Plain).line("and another one", LineEnd::Plain);
  Document softFirst;
  softFirst.line("A line that runs on", LineEnd::Soft).line("into this one.");
  Document specFirst;
  specFirst.lineSpacing("2").line("Double spaced.");
  Document blankLines;
  blankLines.ruler(RulerLine(0, 70)).empty().empty().line("After two blank lines.");
  Document rulerOnly;
  rulerOnly.ruler(RulerLine(0, 70));
  Document otherSecond;
  otherSecond.ruler(RulerLine(0, 70)).other(Text("unknown")).line("Then a line.");
  Document longRuler;  // a ruler of 32 KiB
  longRuler.record(0x08, 0x00, Bytes(0x8000, '-')).line("Then a line.");
  const Bytes shortDoc = Short().finish();
  // letter: the ruler's header at 16, its payload of 14 bytes, then the first
  // text line's header at 34.
  return {
      {"letter", letter, true, true},
      {"report", Example("report.en4"), true, true},
      {"fonts", fonts, true, true},
      {"other-bytes-0-to-2", Patched(letter, 0, {0xFF, 0x00, 0x7F}), true, true},
      {"zero-bytes-0-to-2", Patched(fonts, 0, {0x00, 0x00, 0x00}), true, true},
      {"byte-5-set", Patched(letter, 5, {0xA5}), true, true},
      {"text-start-11", Short(11).finish(), true, true},
      {"text-start-128", Short(128).finish(), true, true},
      {"text-start-511", Short(511).finish(), true, true},
      {"text-start-512", Short(512).finish(), false, false},
      {"empty-record-first", emptyFirst.finish(), true, false},
      {"plain-then-paragraph", plainThenParagraph.finish(), true, false},
      {"plain-then-plain", plainThenPlain.finish(), false, false},
      {"soft-line-first", softFirst.finish(), true, true},
      {"spec-first", specFirst.finish(), true, true},
      {"ruler-then-end", rulerOnly.finish(), true, true},
      {"ruler-then-blank-lines", blankLines.finish(), true, true},
      {"other-record-second", otherSecond.finish(), false, true},
      {"ruler-of-32KiB", longRuler.finish(), false, false},
      // Damaged documents.
      {"cut-after-second-header", Cut(letter, 38), true, true},
      {"cut-in-second-payload", Cut(letter, 45), true, true},
      {"cut-in-first-payload", Cut(letter, 30), false, true},
      {"cut-in-header", Cut(letter, 8), false, false},
      {"header-only", Cut(letter, 11), false, false},
      {"byte-6-set", Patched(letter, 6, {0x01}), false, false},
      {"byte-8-set", Patched(letter, 8, {0x01}), false, false},
      {"byte-10-set", Patched(shortDoc, 10, {0x80}), false, false},
      {"text-start-0", Patched(letter, 3, {0x00, 0x00}), false, false},
      {"text-start-inside-header", Patched(letter, 3, {0x05, 0x00}), false, false},
      {"text-start-past-the-end", Patched(shortDoc, 3, {0xF0, 0x01}), false, false},
      {"text-start-one-late", Patched(letter, 3, {0x11, 0x00}), false, false},
      {"length-past-the-end", Patched(shortDoc, 16, {0x00, 0x03}), false, true},
      // Not documents: what the other tests feed the converter, its outputs,
      // and binary shapes with the five zero bytes at offset 6.
      {"plain-text", Text("Dear Sir, this is a plain text file.\n"), false, false},
      {"notes", Text("just some notes\n"), false, false},
      {"short-notes", Text("notes"), false, false},
      {"not-a-document", Text("plain text, not a document"), false, false},
      {"digits", Text("0123456789"), false, false},
      {"empty-file", {}, false, false},
      {"zero-filled", Patched(Bytes(512, 0), 3, {0x10, 0x00}), false, false},
      {"integer-table", IntegerTable(), false, false},
  };
}

class Recognition : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database_ = new MimeDatabase;
    database_->Use();
  }
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
  }

  static std::string FileSays(const fs::path &path, const std::string &options = "") {
    return RunShell(Quote(EN4_FILE) + " -b " + options + " -m " + Quote(EN4_MAGIC) + " " +
                    Quote(path.string()));
  }
  static std::string MimeSays(const fs::path &path) {
    return RunShell(Quote(EN4_XDG_MIME) + " query filetype " + Quote(path.string()) + " 2>/dev/null");
  }

  TempDir dir_;
  static MimeDatabase *database_;
};

MimeDatabase *Recognition::database_ = nullptr;

// Files without a name ending: both entries judge them by content alone.
TEST_F(Recognition, ByContent) {
  for (const Case &c : Cases()) {
    const fs::path path = dir_ / c.name;
    WriteBytes(path, c.bytes);
    const std::string file = FileSays(path);
    if (c.byFile) {
      EXPECT_EQ(file, std::string(kDescription) + "\n") << c.name;
      EXPECT_EQ(FileSays(path, "--mime-type"), std::string(kMimeType) + "\n") << c.name;
    } else {
      EXPECT_EQ(file.find("Enable"), std::string::npos) << c.name << ": " << file;
    }
    const std::string mime = MimeSays(path);
    EXPECT_FALSE(mime.empty()) << c.name << ": xdg-mime gave no answer";
    EXPECT_EQ(mime == std::string(kMimeType) + "\n", c.byMime) << c.name << ": " << mime;
  }
}

// file(1) goes by content and ignores the name; the desktop goes by the
// name first, so a file called *.en4 is taken for a document.
TEST_F(Recognition, NamesEndingInEn4) {
  const fs::path letter = dir_ / "letter.en4";
  WriteBytes(letter, Example("letter.en4"));
  const fs::path notes = dir_ / "notes.en4";
  WriteBytes(notes, Text("just some notes\n"));
  EXPECT_EQ(FileSays(letter, "--extension"), "en4\n");
  EXPECT_EQ(FileSays(notes).find("Enable"), std::string::npos);
  EXPECT_EQ(MimeSays(letter), std::string(kMimeType) + "\n");
  EXPECT_EQ(MimeSays(notes), std::string(kMimeType) + "\n");
}

// The converter's expected outputs are text, not documents.
TEST_F(Recognition, ConverterOutputsAreNotDocuments) {
  int seen = 0;
  for (const auto &entry : fs::directory_iterator(EN4_EXPECTED_DIR)) {
    ++seen;
    const std::string file = FileSays(entry.path());
    EXPECT_EQ(file.find("Enable"), std::string::npos) << entry.path() << ": " << file;
    // letter.txt becomes letter-txt: no name ending, so the content decides.
    std::string bare = entry.path().filename().string();
    bare[entry.path().stem().string().size()] = '-';
    fs::copy_file(entry.path(), dir_ / bare);
    EXPECT_NE(MimeSays(dir_ / bare), std::string(kMimeType) + "\n") << entry.path();
  }
  EXPECT_GT(seen, 0) << "no expected outputs in " << EN4_EXPECTED_DIR;
}

// The command a user runs: the system's database and ours together. Our
// entry must not be shadowed by another, nor shadow the system's own types.
TEST_F(Recognition, BesideTheSystemMagic) {
  const std::string both = std::string(EN4_SYSTEM_MAGIC) + ":" + EN4_MAGIC;
  for (const char *name : {"letter.en4", "report.en4", "fonts.en4"}) {
    const std::string out = RunShell(Quote(EN4_FILE) + " -b -m " + Quote(both) + " " +
                                     Quote((fs::path(EN4_EXAMPLES_DIR) / name).string()));
    EXPECT_EQ(out, std::string(kDescription) + "\n") << name;
  }
  const fs::path notes = dir_ / "notes";
  WriteBytes(notes, Text("just some notes\n"));
  EXPECT_EQ(RunShell(Quote(EN4_FILE) + " -b -m " + Quote(both) + " " + Quote(notes.string())),
            "ASCII text\n");
}

}  // namespace
}  // namespace en4::test
