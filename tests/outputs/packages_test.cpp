// en4 odt and en4 epub: the packages' structure, the text they carry, and
// that a given SOURCE_DATE_EPOCH repeats them byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "odt_writer.h"
#include "package_reader.h"
#include "run_en4.h"

namespace en4::test {
namespace {

namespace fs = std::filesystem;

struct Kind {
  std::string command;
  std::string mediaType;
  std::vector<std::string> required;  // entries every package has
};

const Kind kKinds[] = {
    {"odt",
     "application/vnd.oasis.opendocument.text",
     {"META-INF/manifest.xml", "content.xml", "styles.xml", "meta.xml"}},
    {"epub", "application/epub+zip", {"META-INF/container.xml", "OEBPS/content.opf"}},
};

const char *const kExamples[] = {"letter", "report", "fonts"};

fs::path example(const std::string &name) { return fs::path(EN4_EXAMPLES_DIR) / (name + ".en4"); }

// Runs en4 with the output in a file and reads it back as a package.
Package convert(const TempDir &dir, const std::vector<std::string> &args,
                const std::vector<std::string> &env = {}) {
  const fs::path out = dir / "out.zip";
  RunOptions options = RunOptions().withStdout(out);
  for (const std::string &e : env) options.withEnv(e);
  const Outcome o = en4(args, options);
  EXPECT_EQ(o.status, 0) << o.err;
  return readPackage(out);
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Without white space, no-break spaces (U+00A0) included.
std::string withoutSpaces(std::string text) {
  for (std::size_t at; (at = text.find("\xC2\xA0")) != std::string::npos;) text.erase(at, 2);
  text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
             text.end());
  return text;
}

TEST(Packages, MimetypeFirstStoredAndEveryEntryPresent) {
  TempDir dir;
  for (const Kind &kind : kKinds) {
    for (const char *name : kExamples) {
      SCOPED_TRACE(kind.command + " " + name);
      const Package package = convert(dir, {kind.command, example(name).string()});
      ASSERT_FALSE(package.entries.empty());
      const PackageEntry &first = package.entries.front();
      EXPECT_EQ(first.name, "mimetype");
      EXPECT_TRUE(first.stored);
      EXPECT_FALSE(first.hasExtraField);
      EXPECT_EQ(first.data, kind.mediaType);
      for (const std::string &entry : kind.required) EXPECT_TRUE(package.entry(entry)) << entry;
    }
  }
}

TEST(Packages, OdtManifestListsTheStreams) {
  TempDir dir;
  const Package package = convert(dir, {"odt", example("letter").string()});
  const std::string manifest = package.entry("META-INF/manifest.xml").value_or("");
  for (const char *stream : {"content.xml", "styles.xml", "meta.xml"}) {
    EXPECT_NE(manifest.find(std::string("manifest:full-path=\"") + stream + "\""), std::string::npos)
        << stream;
  }
  EXPECT_NE(manifest.find(
                "manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\""),
            std::string::npos);
}

// The paragraphs of the ODT, and the text of the EPUB's pages, are those of
// en4 text, for documents with every kind of content.
TEST(Packages, CarryTheTextOfEnText) {
  TempDir dir;
  std::vector<std::pair<std::string, fs::path>> documents;
  for (const char *name : kExamples) documents.emplace_back(name, example(name));
  for (int seed = 0; seed < 8; ++seed) {
    const builder::Bytes doc = sampleDocument(seed);
    const fs::path path = dir / ("sample" + std::to_string(seed) + ".en4");
    writeBytes(path, doc);
    documents.emplace_back(path.stem().string(), path);
  }
  for (const auto &[name, path] : documents) {
    SCOPED_TRACE(name);
    const Outcome text = en4({"text", "--fields", "placeholder", path.string()});
    ASSERT_EQ(text.status, 0) << text.err;

    const Package odt = convert(dir, {"odt", "--fields", "placeholder", path.string()});
    EXPECT_EQ(elementTexts(odt.entry("content.xml").value_or(""), "text:p"), lines(text.out));

    const Package epub = convert(dir, {"epub", "--fields", "placeholder", path.string()});
    std::string pages;
    for (const PackageEntry &entry : epub.entries) {
      if (entry.name.rfind("OEBPS/sections/", 0) != 0) continue;
      for (const std::string &p : elementTexts(entry.data, "p")) pages += p;
    }
    EXPECT_EQ(withoutSpaces(pages), withoutSpaces(text.out));
  }
}

TEST(Packages, SourceDateEpochRepeatsThemByteForByte) {
  TempDir dir;
  for (const Kind &kind : kKinds) {
    SCOPED_TRACE(kind.command);
    std::string first;
    for (const char *when : {"1700000000", "1700000000", "1800000000"}) {
      const Outcome o = en4({kind.command, example("fonts").string()},
                            RunOptions().withEnv(std::string("SOURCE_DATE_EPOCH=") + when));
      ASSERT_EQ(o.status, 0) << o.err;
      if (first.empty()) {
        first = o.out;
      } else if (std::string(when) == "1700000000") {
        EXPECT_EQ(o.out, first);
      } else {
        EXPECT_NE(o.out, first);  // the time is in the package
      }
    }
  }
}

// Text that XML cannot hold as it is: markup characters are escaped, and
// the package still reads back.
TEST(Packages, MarkupInTheTextIsEscaped) {
  TempDir dir;
  builder::Document doc;
  doc.line("a < b & c > \"d\" 'e'");
  const fs::path path = dir / "markup.en4";
  writeBytes(path, doc.finish());
  const Package odt = convert(dir, {"odt", path.string()});
  EXPECT_EQ(elementTexts(odt.entry("content.xml").value_or(""), "text:p"),
            std::vector<std::string>{"a < b & c > \"d\" 'e'"});
}

TEST(Packages, BatchGivesTheExtensions) {
  TempDir dir;
  for (const Kind &kind : kKinds) {
    const Outcome o =
        en4({kind.command, "-q", "-o", (dir / "out").string() + "/", example("letter").string()});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NO_THROW(readPackage(dir / "out" / ("letter." + kind.command)));
  }
  EXPECT_EQ(listFiles(dir / "out"), (std::vector<std::string>{"letter.epub", "letter.odt"}));
}

}  // namespace
}  // namespace en4::test

namespace en4::test {
namespace {

namespace fs = std::filesystem;

std::string entryOf(const Package &package, const std::string &name) {
  const std::optional<std::string> data = package.entry(name);
  EXPECT_TRUE(data) << name;
  return data.value_or("");
}

// The values of every `attribute="..."` in `xml`.
std::vector<std::string> attributeValues(const std::string &xml, const std::string &attribute) {
  std::vector<std::string> values;
  const std::string key = attribute + "=\"";
  for (std::size_t at = xml.find(key); at != std::string::npos; at = xml.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    values.push_back(xml.substr(start, xml.find('"', start) - start));
  }
  return values;
}

// Our own writers by default, libodfgen's and libepubgen's through --via revenge.
TEST(Packages, ViaRevengeGivesLibrevengesPackages) {
  TempDir dir;
  const std::string letter = fs::path(EN4_EXAMPLES_DIR "/letter.en4").string();
  struct Case {
    std::string command, entry, ours, theirs;
  };
  const Case cases[] = {
      {"odt", "meta.xml", "<meta:generator>en4/", "<meta:generator>libodfgen/"},
      {"epub", "OEBPS/content.opf", "content=\"en4/", "content=\"libepubgen/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    const std::string ours = entryOf(convert(dir, {c.command, letter}), c.entry);
    EXPECT_NE(ours.find(c.ours), std::string::npos) << ours;
    const std::string theirs = entryOf(convert(dir, {c.command, "--via", "revenge", letter}), c.entry);
    EXPECT_NE(theirs.find(c.theirs), std::string::npos) << theirs;
  }
}

// A title made from a file name that is no UTF-8 is made UTF-8 (U+FFFD for
// the malformed byte): XML cannot hold it as it is.
TEST(Packages, ATitleThatIsNoUtf8IsMadeUtf8) {
  TempDir dir;
  const fs::path path = dir / "bad\xFFname.en4";
  fs::copy_file(EN4_EXAMPLES_DIR "/letter.en4", path);
  for (const char *command : {"odt", "epub"}) {
    for (const char *via : {"en4", "revenge"}) {
      SCOPED_TRACE(std::string(command) + " via " + via);
      const Package package = convert(dir, {command, "--via", via, path.string()});
      std::size_t titles = 0;
      for (const PackageEntry &entry : package.entries) {
        EXPECT_EQ(entry.data.find('\xFF'), std::string::npos) << entry.name;
        if (entry.data.find("bad\xEF\xBF\xBDname") != std::string::npos) ++titles;
      }
      EXPECT_GE(titles, 1u);
    }
  }
}

// The styles of an ODT: those content.xml's automatic styles declare, in
// order, and those its body names.
struct OdtStyles {
  std::vector<std::string> declared, named;
};

OdtStyles odtStyles(const std::string &content) {
  const std::size_t styles = content.find("<office:automatic-styles>"), body = content.find("<office:body>");
  EXPECT_NE(body, std::string::npos);
  EXPECT_LT(styles, body) << "no automatic styles before the body";
  if (styles >= body || body == std::string::npos) return {};
  return {attributeValues(content.substr(styles, body - styles), "style:name"),
          attributeValues(content.substr(body), "text:style-name")};
}

// Every style the body names is declared, and no name twice.
void expectEveryStyleDeclaredOnce(const OdtStyles &styles) {
  std::vector<std::string> declared = styles.declared;
  std::sort(declared.begin(), declared.end());
  const auto twice = std::adjacent_find(declared.begin(), declared.end());
  EXPECT_EQ(twice, declared.end()) << *twice << " is declared twice";
  for (const std::string &name : styles.named)
    ASSERT_TRUE(std::binary_search(declared.begin(), declared.end(), name)) << name << " is not declared";
}

std::size_t countPrefixed(const std::vector<std::string> &names, const std::string &prefix) {
  return static_cast<std::size_t>(std::count_if(
      names.begin(), names.end(), [&](const std::string &n) { return n.rfind(prefix, 0) == 0; }));
}

// Paragraph and span formats are automatic styles of content.xml, declared
// before the body, each distinct format once however far apart the
// paragraphs taking it are; styles.xml keeps only the real common styles
// (the default paragraph style and Standard). The formats come out as the
// rulers give them.
TEST(Packages, OdtDeclaresEachFormatOnceAsAnAutomaticStyle) {
  TempDir dir;
  builder::Document doc;
  constexpr int kFormats = 500;  // 10 left margins by 50 tab stops
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kFormats; i += round == 0 ? 1 : 7) {
      doc.ruler(builder::RulerLine(i % 10, 70, {{12 + i / 10, 'T'}, {65, 'X', '.'}}));
      builder::Run run(i % 2 == 0 ? builder::attr::kBit04 | builder::attr::kPlain : builder::attr::kPlain);
      run.text("cell").tab().text(std::to_string(i) + ".5");
      doc.text(run);
    }
  }
  const fs::path path = dir / "formats.en4";
  writeBytes(path, doc.finish());
  const Package odt = convert(dir, {"odt", path.string()});
  const std::string content = entryOf(odt, "content.xml"), styles = entryOf(odt, "styles.xml");
  const OdtStyles found = odtStyles(content);
  expectEveryStyleDeclaredOnce(found);
  EXPECT_EQ(countPrefixed(found.declared, "Para"), std::size_t{kFormats});
  EXPECT_EQ(countPrefixed(found.declared, "Span"), 1u);  // bold
  EXPECT_GE(found.named.size(), std::size_t{kFormats});
  EXPECT_EQ(attributeValues(styles, "style:family"), (std::vector<std::string>{"paragraph", "paragraph"}));
  // Column 12 is 1.2 inch from the left margin at column 0, at 10
  // characters an inch; the aligned stop at column 65 aligns on the decimal
  // point.
  EXPECT_NE(content.find("<style:tab-stop style:position=\"1.2in\"/>"
                         "<style:tab-stop style:position=\"6.5in\" style:type=\"char\" style:char=\".\"/>"),
            std::string::npos);
  EXPECT_NE(content.find("fo:font-weight=\"bold\""), std::string::npos);
}

// Past the number of formats the writer remembers, a format met again is
// declared once more under a new name: the package still names only
// declared styles, each declared once, and keeps its text.
TEST(Packages, OdtPastItsFormatBoundStillDeclaresEveryStyleItNames) {
  TempDir dir;
  constexpr std::size_t kBound = 8;
  constexpr int kFormats = 20, kRounds = 3;
  std::ostringstream out;
  std::vector<std::string> texts;
  {
    const auto sink = converter::makeOdtSink(out, host::DocumentOptions{}, converter::Stamp{}, kBound);
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kFormats; ++i) {
        sink->paraIndents(SO_TWIPS_PER_COLUMN * i, 0, 0);
        texts.push_back("paragraph " + std::to_string(i));
        for (const char c : texts.back()) sink->charOut(c);
        sink->breakOut(SO_BREAK_PARAGRAPH, 0);
      }
    }
    sink->breakOut(SO_BREAK_DOCUMENT, 0);
    sink->finish();
  }
  const fs::path path = dir / "bounded.odt";
  std::ofstream(path, std::ios::binary) << out.str();
  const Package odt = readPackage(path);
  const std::string content = entryOf(odt, "content.xml");
  EXPECT_EQ(elementTexts(content, "text:p"), texts);
  const OdtStyles found = odtStyles(content);
  expectEveryStyleDeclaredOnce(found);
  // Each format met again after kBound others is declared again.
  EXPECT_EQ(countPrefixed(found.declared, "Para"), texts.size());
}

// A long book is split into chapters, each a complete XHTML page, listed in
// order by the package document's spine and the navigation document.
TEST(Packages, EpubSplitsALongBookIntoChapters) {
  TempDir dir;
  builder::Document doc;
  for (int i = 0; i < 12000; ++i)
    doc.line("Paragraph " + std::to_string(i) + " of a long book, with some words.");
  const fs::path path = dir / "long.en4";
  writeBytes(path, doc.finish());
  const Package epub = convert(dir, {"epub", path.string()});
  std::vector<std::string> chapters;
  std::string text;
  for (const PackageEntry &entry : epub.entries) {
    if (entry.name.rfind("OEBPS/sections/", 0) != 0) continue;
    chapters.push_back(entry.name.substr(std::string("OEBPS/").size()));
    EXPECT_NE(entry.data.find("</body></html>"), std::string::npos) << entry.name;
    for (const std::string &p : elementTexts(entry.data, "p")) text += p + "\n";
  }
  ASSERT_GE(chapters.size(), 2u);
  const std::string opf = entryOf(epub, "OEBPS/content.opf");
  std::vector<std::string> spine;
  for (const std::string &id : attributeValues(opf, "idref")) {
    const std::size_t item = opf.find("id=\"" + id + "\"");
    ASSERT_NE(item, std::string::npos) << id;
    const std::size_t href = opf.find("href=\"", item) + 6;
    spine.push_back(opf.substr(href, opf.find('"', href) - href));
  }
  EXPECT_EQ(spine, chapters);
  EXPECT_EQ(attributeValues(entryOf(epub, "OEBPS/toc.xhtml"), "href"), chapters);
  const Outcome plain = en4({"text", path.string()});
  EXPECT_EQ(text, plain.out);
}

}  // namespace
}  // namespace en4::test
