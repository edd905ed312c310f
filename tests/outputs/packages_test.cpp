// en4 odt and en4 epub: the packages' structure, the text they carry, and
// that a given SOURCE_DATE_EPOCH repeats them byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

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
