// The en4 command run as people run it: one document to standard output,
// standard input, the bundled examples, errors and usage errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include "run_en4.h"

namespace en4::test {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = EN4_EXAMPLES_DIR;
const fs::path kExpected = EN4_EXPECTED_DIR;

std::string contents(const builder::Bytes &b) { return std::string(b.begin(), b.end()); }

// Each bundled example traced exactly as stored.
TEST(Examples, TraceAsStored) {
  for (const std::string name : {"letter", "report", "fonts"}) {
    const fs::path example = kExamples / (name + ".en4");
    ASSERT_TRUE(fs::exists(example)) << example;
    const Outcome run = en4({"trace", example.string()});
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, readText(kExpected / (name + ".trace"))) << name;
  }
}

// The letter as text, HTML and RTF, with placeholders for its fields so that
// the stored files do not depend on the day.
TEST(Examples, LetterDocumentsAsStored) {
  const std::string letter = (kExamples / "letter.en4").string();
  for (const std::string format : {"text", "html", "rtf"}) {
    const std::string ext = format == "text" ? ".txt" : "." + format;
    const Outcome run = en4({format, "--fields", "placeholder", letter});
    EXPECT_EQ(run.status, 0) << format << ": " << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, readText(kExpected / ("letter" + ext))) << format;
  }
}

TEST(Examples, InfoAsStored) {
  const Outcome run = en4({"info", "fonts.en4"}, at(kExamples));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, readText(kExpected / "fonts.info"));
}

TEST(StandardInput, ConvertsLikeTheFile) {
  TempDir dir;
  const builder::Bytes doc = sampleDocument(7);
  writeBytes(dir / "doc.en4", doc);
  for (const std::string format : {"trace", "json", "text", "html", "rtf"}) {
    std::vector<std::string> args{format};
    if (format == "text" || format == "html" || format == "rtf")
      args.insert(args.end(), {"--fields", "placeholder"});
    std::vector<std::string> fileArgs = args, stdinArgs = args;
    fileArgs.push_back("doc.en4");
    stdinArgs.push_back("-");
    const Outcome fromFile = en4(fileArgs, at(dir.path()));
    const Outcome fromStdin = en4(stdinArgs, RunOptions().withInput(contents(doc)));
    ASSERT_EQ(fromFile.status, 0) << format << ": " << fromFile.err;
    EXPECT_EQ(fromStdin.status, 0) << format << ": " << fromStdin.err;
    EXPECT_FALSE(fromFile.out.empty()) << format;
    if (format == "html" || format == "rtf") continue;  // they carry the file's name as their title
    EXPECT_EQ(fromStdin.out, fromFile.out) << format;
  }
  const Outcome info = en4({"info", "-"}, RunOptions().withInput(contents(doc)));
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out.rfind("file: -\nsize: " + std::to_string(doc.size()) + " bytes\n", 0), 0u) << info.out;

  const Outcome bad = en4({"text", "-"}, RunOptions().withInput("plain text, not a document"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "en4: standard input: not an Enable Word Processor 4.x document\n");
}

// A document that cannot be converted gives one line naming it, status 1 and
// nothing on standard output, whatever the format.
TEST(BadInput, OneLineNamingTheFileAndNoOutput) {
  TempDir dir;
  const builder::Bytes doc = sampleDocument(1);
  writeText(dir / "letter.txt", "Dear Sir, this is a plain text file.\n");
  writeBytes(dir / "cut.en4", builder::Bytes(doc.begin(), doc.begin() + 8));
  writeText(dir / "empty.en4", "");
  struct Case {
    std::string file, message;
  };
  const Case cases[] = {
      {"letter.txt", "not an Enable Word Processor 4.x document"},
      {"cut.en4", "not an Enable Word Processor 4.x document"},
      {"empty.en4", "not an Enable Word Processor 4.x document"},
      {"missing.en4", "No such file or directory"},
  };
  for (const std::string format : {"text", "html", "rtf", "trace", "json"}) {
    for (const Case &c : cases) {
      const Outcome run = en4({format, c.file}, at(dir.path()));
      EXPECT_EQ(run.status, 1) << format << " " << c.file;
      EXPECT_EQ(run.out, "") << format << " " << c.file;
      EXPECT_EQ(run.err, "en4: " + c.file + ": " + c.message + "\n") << format;
    }
  }
  // info describes any readable file, and fails only for a missing one.
  const Outcome info = en4({"info", "letter.txt"}, at(dir.path()));
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find(
                "format: not an Enable Word Processor 4.x document (header bytes 6 to 10 are not all zero)"),
            std::string::npos)
      << info.out;
  const Outcome missing = en4({"info", "missing.en4"}, at(dir.path()));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "en4: missing.en4: No such file or directory\n");
}

TEST(BadInput, ABodyCutShortConvertsWhatItHolds) {
  TempDir dir;
  const builder::Bytes doc = builder::Document().line("First line").line("Second line").unfinished();
  writeBytes(dir / "cut.en4", doc);
  const Outcome run = en4({"text", "cut.en4"}, at(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "First line\nSecond line\n");
  const Outcome info = en4({"info", "cut.en4"}, at(dir.path()));
  EXPECT_NE(info.out.find("end: end of input at offset " + std::to_string(doc.size()) + ", no end marker"),
            std::string::npos)
      << info.out;
}

TEST(StandardOutput, AWriteErrorIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  writeBytes(dir / "doc.en4", sampleDocument(2));
  const Outcome run = en4({"trace", "doc.en4"}, at(dir.path()).withStdout("/dev/full"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "en4: standard output: No space left on device\n");
}

// The result waits in a temporary file without a name; where none can be
// made it waits in memory. Either way the output is the same and nothing is
// left in the temporary folder.
TEST(StandardOutput, HeldBackInTheTemporaryFolderOrInMemory) {
  TempDir dir;
  writeBytes(dir / "doc.en4", sampleDocument(3));
  fs::create_directories(dir / "tmp");
  const Outcome plain = en4({"text", "doc.en4"}, at(dir.path()));
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_FALSE(plain.out.empty());
  for (const std::string &tmpdir : {(dir / "tmp").string(), (dir / "missing").string()}) {
    const Outcome run = en4({"text", "doc.en4"}, at(dir.path()).withEnv("TMPDIR=" + tmpdir));
    EXPECT_EQ(run.status, 0) << tmpdir << ": " << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, plain.out) << tmpdir;
    const Outcome bad =
        en4({"text", "-"}, at(dir.path()).withEnv("TMPDIR=" + tmpdir).withInput("not a document"));
    EXPECT_EQ(bad.status, 1) << bad.err;
    EXPECT_EQ(bad.out, "");
  }
  EXPECT_EQ(listFiles(dir / "tmp"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(Usage, ErrorsExitWithStatus2) {
  TempDir dir;
  writeBytes(dir / "a.en4", sampleDocument(0));
  writeBytes(dir / "b.en4", sampleDocument(1));
  fs::create_directory(dir / "folder");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"convert", "a.en4"},
      {"text"},
      {"text", "a.en4", "b.en4"},
      {"text", "folder"},
      {"text", "-o", "out", "-"},
      {"text", "-j", "0", "-o", "out", "a.en4"},
      {"text", "-j", "many", "-o", "out", "a.en4"},
      {"text", "--jobs"},
      {"text", "--no-such-option", "a.en4"},
      {"text", "--fields", "yesterday", "a.en4"},
      {"text", "--encoding", "NO-SUCH-CODE-PAGE", "a.en4"},
      {"trace", "--encoding", "CP850", "a.en4"},  // trace has no characters to decode
      {"text", "html", "a.en4"},
  };
  for (const auto &args : cases) {
    std::string joined;
    for (const std::string &a : args) joined += " " + a;
    const Outcome run = en4(args, at(dir.path()));
    EXPECT_EQ(run.status, 2) << joined << "\n" << run.err;
    EXPECT_EQ(run.out, "") << joined;
    EXPECT_EQ(run.err.rfind("en4: ", 0), 0u) << joined << "\n" << run.err;
    EXPECT_NE(run.err.find("Try 'en4 --help'"), std::string::npos) << joined;
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(Usage, HelpAndVersion) {
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"html", "--help"}}) {
    const Outcome help = en4(args);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: en4"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--output DIR"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
  }
  const Outcome version = en4({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "en4 1.0.0\nfilter: Enable Word Processor 4.x (" EN4_FILTER_PATH ")\n");
}

TEST(Filter, AFilterThatCannotBeLoadedIsNamed) {
  TempDir dir;
  writeBytes(dir / "a.en4", sampleDocument(0));
  writeText(dir / "fake.so", "not a library");
  for (const std::string &lib : {(dir / "none.so").string(), (dir / "fake.so").string()}) {
    const Outcome run = en4({"text", "--filter", lib, "a.en4"}, at(dir.path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("en4: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(lib), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
  // The environment names the filter when --filter does not; info needs none.
  const Outcome env =
      en4({"text", "a.en4"}, at(dir.path()).withEnv("EN4_FILTER=" + (dir / "none.so").string()));
  EXPECT_EQ(env.status, 1);
  EXPECT_NE(env.err.find((dir / "none.so").string()), std::string::npos) << env.err;
  const Outcome info =
      en4({"info", "a.en4"}, at(dir.path()).withEnv("EN4_FILTER=" + (dir / "none.so").string()));
  EXPECT_EQ(info.status, 0) << info.err;
}

}  // namespace
}  // namespace en4::test
