// The en4 command run as people run it: one document to standard output,
// standard input, the bundled examples, errors and usage errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "en4_version.h"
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

// Each bundled example as call-by-call JSON and as paragraph JSON (with
// placeholders for its fields), as stored after the format line, which
// names the version.
TEST(Examples, JsonAsStored) {
  struct Output {
    std::vector<std::string> args;
    std::string extension;
    std::string format;
  };
  const Output outputs[] = {
      {{"json"}, ".json", "en4-events"},
      {{"json", "--paragraphs", "--fields", "placeholder"}, ".paragraphs.json", "en4-paragraphs"},
  };
  for (const std::string name : {"letter", "report", "fonts"}) {
    for (const Output &output : outputs) {
      SCOPED_TRACE(name + output.extension);
      std::vector<std::string> args = output.args;
      args.push_back((kExamples / (name + ".en4")).string());
      const Outcome run = en4(args);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      const std::size_t head = run.out.find('\n') + 1;
      EXPECT_EQ(run.out.substr(0, head), R"({"type":"format","format":")" + output.format +
                                             R"(","version":")" + converter::kVersion + "\"}\n");
      EXPECT_EQ(run.out.substr(head), readText(kExpected / (name + output.extension)));
    }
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

// The paragraph JSON of the letter, read with a JSON parser: the text of its
// paragraphs, a line each, is the stored text.
TEST(Examples, LetterParagraphsAsJsonHoldTheText) {
  const std::string letter = (kExamples / "letter.en4").string();
  const Outcome run = en4({"json", "--paragraphs", "--fields", "placeholder", letter});
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  const nlohmann::json format = nlohmann::json::parse(line);
  EXPECT_EQ(format["type"], "format");
  EXPECT_EQ(format["format"], "en4-paragraphs");
  std::string text;
  while (std::getline(lines, line)) {
    const nlohmann::json paragraph = nlohmann::json::parse(line);
    EXPECT_EQ(paragraph["type"], "paragraph");
    for (const nlohmann::json &span : paragraph["spans"])
      text += span.contains("break") ? "\f" : span["text"].get<std::string>();
    text += '\n';
  }
  EXPECT_EQ(text, readText(kExpected / "letter.txt"));
  EXPECT_EQ(en4({"json", "--paragraphs", "--encoding", "NO-SUCH-CODEPAGE", letter}).status, 2);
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

// Standard output of every kind is never left half written by a conversion
// that fails after its output began (the filter crashing on a read far into
// a long document): a file written straight is cut back to what it held, also one
// appended to; a pipe is given nothing. The messages and statuses are those
// of any failure, and the temporary folder is left empty.
TEST(StandardOutput, AFailureMidwayLeavesNothingHalfWritten) {
  enum class Kind { File, AppendedFile, Null, Pipe };
  struct Case {
    const char *name;
    Kind kind;
  };
  const Case cases[] = {
      {"file", Kind::File},
      {"appended-to file", Kind::AppendedFile},
      {"/dev/null", Kind::Null},
      {"pipe", Kind::Pipe},
  };
  TempDir dir, tmp;
  builder::Document doc;
  for (int i = 0; i < 20000; ++i)
    doc.line("Line " + std::to_string(i) + " of a document long enough to span blocks");
  writeBytes(dir / "long.en4", doc.finish());
  const Outcome plain = en4({"text", "long.en4"}, at(dir.path()));
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_GT(plain.out.size(), 3u * 256 * 1024);
  const std::string former = "former contents\n";
  for (const Case &c : cases) {
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fails ? ", failing" : ", converting"));
      RunOptions options = at(dir.path()).withEnv("TMPDIR=" + tmp.path().string());
      if (fails) {
        options.withEnv("LD_PRELOAD=" EN4_CRASHING_READ)
            .withEnv("EN4_CRASH_READ_AT=600000")
            .withEnv("ASAN_OPTIONS=verify_asan_link_order=0");
      }
      const fs::path out = dir / "out.txt";
      writeText(out, former);
      std::string carried;
      std::thread reader;
      switch (c.kind) {
        case Kind::File: options.withStdout(out); break;
        case Kind::AppendedFile: options.withStdoutAppended(out); break;
        case Kind::Null: options.withStdout("/dev/null"); break;
        case Kind::Pipe:
          fs::remove(out);
          ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
          options.withStdout(out);
          reader = std::thread([&] { carried = readText(out); });
          break;
      }
      const Outcome run = en4({"text", "--isolate", "long.en4"}, options);
      if (reader.joinable()) reader.join();
      if (fails) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "en4: long.en4: the filter crashed (signal 6, SIGABRT)\n");
      } else {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
      }
      const std::string written = fails ? "" : plain.out;
      std::string expected, got;
      switch (c.kind) {
        case Kind::File:
          expected = written;
          got = readText(out);
          break;
        case Kind::AppendedFile:
          expected = former + written;
          got = readText(out);
          break;
        case Kind::Null: break;
        case Kind::Pipe:
          expected = written;
          got = carried;
          fs::remove(out);
          break;
      }
      EXPECT_TRUE(got == expected) << got.size() << " bytes, not " << expected.size();
      EXPECT_EQ(listFiles(tmp.path()), std::vector<std::string>{});
    }
  }
}

// A terminating signal far into a long document ends the process as the
// signal would, and cuts back the file that took the output straight.
TEST(StandardOutput, ATerminatingSignalCutsTheFileBack) {
  TempDir dir;
  builder::Document doc;
  for (int i = 0; i < 20000; ++i)
    doc.line("Line " + std::to_string(i) + " of a document long enough to span blocks");
  writeBytes(dir / "long.en4", doc.finish());
  const std::string former = "former contents\n";
  writeText(dir / "out.txt", former);
  const Outcome run = en4({"text", "long.en4"}, at(dir.path())
                                                    .withStdoutAppended(dir / "out.txt")
                                                    .withEnv("LD_PRELOAD=" EN4_CRASHING_READ)
                                                    .withEnv("EN4_CRASH_READ_AT=600000")
                                                    .withEnv("EN4_CRASH_READ_TERMINATES=1")
                                                    .withEnv("ASAN_OPTIONS=verify_asan_link_order=0"));
  EXPECT_EQ(run.status, 128 + SIGTERM);
  const std::string now = readText(dir / "out.txt");
  EXPECT_TRUE(now == former) << now.size() << " bytes";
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
      {"text", "-o", "out/", "-"},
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

const std::string kTryHelp = "Try 'en4 --help' for more information.\n";

// Usage errors that say what is wrong, each with status 2 and the usual hint.
TEST(Usage, MessagesSayWhatIsWrong) {
  TempDir dir;
  writeBytes(dir / "a.en4", sampleDocument(0));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string unknown =
      "en4: unknown command 'pdf' (the commands are text, html, rtf, odt, epub, trace, json and info)\n";
  const Case cases[] = {
      {{"pdf", "a.en4"}, unknown},
      {{"-q", "-o", "out", "pdf", "a.en4"}, unknown},
      {{"pdf"}, unknown},
      {{"text", "-j", "abc", "-o", "out", "a.en4"}, "en4: --jobs: abc is not a number\n"},
      {{"text", "-j", "4x", "-o", "out", "a.en4"}, "en4: --jobs: 4x is not a number\n"},
      {{"text", "-j", "0", "-o", "out", "a.en4"}, "en4: --jobs: Value 0 not in range 1 to 1024\n"},
      {{"text", "-j", "1025", "-o", "out", "a.en4"}, "en4: --jobs: Value 1025 not in range 1 to 1024\n"},
      {{"text", "-", "-"}, "en4: - (standard input) is given more than once\n"},
      {{"json", "-o", "out", "-", "a.en4", "-"}, "en4: - (standard input) is given more than once\n"},
      {{"json", "--encoding", "CP850", "a.en4"}, "en4: --encoding applies to json --paragraphs only\n"},
      {{"json", "--fields", "placeholder", "a.en4"}, "en4: --fields applies to json --paragraphs only\n"},
      {{"text", "-0", "-o", "out", "a.en4"}, "en4: -0 applies to the names of --files-from\n"},
      {{"text", "--files-from", "-", "-o", "out", "-"},
       "en4: standard input cannot hold both the names of --files-from and a document (-)\n"},
      {{"text", "--shard", "0/3", "-o", "out", "a.en4"}, "en4: --shard 0/3: K counts from 1 to N (3)\n"},
      {{"text", "--shard", "2", "-o", "out", "a.en4"},
       "en4: --shard 2: not K/N (shard K of N, both whole numbers, e.g. 1/4)\n"},
      {{"text", "--shard", "1/2", "a.en4"}, "en4: --shard applies to batches with -o DIR only\n"},
  };
  for (const Case &c : cases) {
    std::string joined;
    for (const std::string &a : c.args) joined += " " + a;
    const Outcome run = en4(c.args, at(dir.path()));
    EXPECT_EQ(run.status, 2) << joined;
    EXPECT_EQ(run.out, "") << joined;
    EXPECT_EQ(run.err, c.message + kTryHelp) << joined;
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Named inputs that are not regular files: a pipe is read to its end like
// standard input, and an empty one is simply not a document.
TEST(Inputs, PipesAndDevicesAreRead) {
  TempDir dir;
  const builder::Bytes doc = sampleDocument(4);
  writeBytes(dir / "doc.en4", doc);
  const Outcome expected = en4({"text", "--fields", "placeholder", "doc.en4"}, at(dir.path()));
  ASSERT_EQ(expected.status, 0) << expected.err;

  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const bool batch : {false, true}) {
    // The writer waits for en4 to open the pipe, and gives up after a while
    // so that a failing en4 cannot hang the test.
    std::thread writer([&] {
      int fd = -1;
      for (int tries = 0; fd < 0 && tries < 2000; ++tries) {
        fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (fd < 0) return;
      ::fcntl(fd, F_SETFL, 0);
      (void)!::write(fd, doc.data(), doc.size());
      ::close(fd);
    });
    std::vector<std::string> args{"text", "--fields", "placeholder", "-q", "pipe"};
    if (batch) args.insert(args.end(), {"-o", "out/"});
    const Outcome run = en4(args, at(dir.path()));
    writer.join();
    EXPECT_EQ(run.status, 0) << batch << ": " << run.err;
    EXPECT_EQ(run.err, "") << batch;
    EXPECT_EQ(batch ? readText(dir / "out/pipe.txt") : run.out, expected.out) << batch;
  }

  for (const std::string format : {"text", "trace"}) {
    const Outcome empty = en4({format, "/dev/null"});
    EXPECT_EQ(empty.status, 1) << format;
    EXPECT_EQ(empty.out, "") << format;
    EXPECT_EQ(empty.err, "en4: /dev/null: not an Enable Word Processor 4.x document\n") << format;
  }
}

// Descriptors 0, 1 and 2 may each be closed when en4 starts. A file size
// limit stops a result copied onto itself from filling the disk.
TEST(ClosedDescriptors, StandardOutputClosedHasNowhereToGo) {
  TempDir dir, spool;
  writeBytes(dir / "doc.en4", sampleDocument(5));
  const RunOptions closed =
      at(dir.path()).withClosed(1).withFileSizeLimit(1 << 20).withEnv("TMPDIR=" + spool.path().string());
  for (const std::string format : {"text", "html", "trace", "info"}) {
    const Outcome run = en4({format, "doc.en4"}, closed);
    EXPECT_EQ(run.status, 1) << format;
    EXPECT_EQ(run.err, "en4: standard output is closed (write results into files with -o DIR)\n") << format;
  }
  const Outcome help = en4({"--help"}, closed);
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.err, "en4: standard output is closed\n");
  EXPECT_EQ(listFiles(spool.path()), std::vector<std::string>{});
  EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"doc.en4"});

  // Results that go into files do not need standard output.
  const Outcome batch = en4({"text", "-q", "-o", "out/", "doc.en4"}, closed);
  EXPECT_EQ(batch.status, 0) << batch.err;
  const Outcome open = en4({"text", "doc.en4"}, at(dir.path()));
  EXPECT_EQ(readText(dir / "out/doc.txt"), open.out);
}

TEST(ClosedDescriptors, StandardInputClosed) {
  TempDir dir;
  writeBytes(dir / "doc.en4", sampleDocument(6));
  const RunOptions closed = at(dir.path()).withClosed(0).withFileSizeLimit(1 << 20);
  for (const std::string format : {"text", "info"}) {
    const Outcome run = en4({format, "-"}, closed);
    EXPECT_EQ(run.status, 1) << format;
    EXPECT_EQ(run.out, "") << format;
    EXPECT_EQ(run.err, "en4: standard input is closed\n") << format;
  }
  const Outcome file = en4({"trace", "doc.en4"}, closed);
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out, en4({"trace", "doc.en4"}, at(dir.path())).out);
}

// Messages go nowhere; everything else works as usual, and no message ends
// up in a result.
TEST(ClosedDescriptors, StandardErrorClosed) {
  TempDir dir;
  writeBytes(dir / "docs/a.en4", sampleDocument(7));
  writeText(dir / "docs/b.en4", "not a document");
  const RunOptions closed = at(dir.path()).withClosed(2).withFileSizeLimit(1 << 20);
  const Outcome expected = en4({"trace", "docs/a.en4"}, at(dir.path()));
  ASSERT_EQ(expected.status, 0) << expected.err;

  const Outcome one = en4({"trace", "docs/a.en4"}, closed);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, expected.out);
  const Outcome bad = en4({"trace", "-"}, RunOptions(closed).withInput("not a document"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  const Outcome usage = en4({"trace", "-j", "abc", "-o", "out", "docs"}, closed);
  EXPECT_EQ(usage.status, 2);

  const Outcome batch = en4({"trace", "-j", "1", "-o", "out", "docs/a.en4", "docs/b.en4"}, closed);
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(listFiles(dir / "out"), std::vector<std::string>{"a.trace"});
  EXPECT_EQ(readText(dir / "out/a.trace"), expected.out);
}

// With SOURCE_DATE_EPOCH the fields show that moment in UTC, whatever the
// time zone, so that two conversions give the same bytes.
TEST(Fields, SourceDateEpochGivesTheDateAndTimeInUtc) {
  TempDir dir;
  writeBytes(dir / "doc.en4", sampleDocument(8));
  struct Case {
    std::string epoch, shown;
  };
  const Case cases[] = {
      {"1700000000", "Dated 2023-11-14 at 22:13"},
      {"0", "Dated 1970-01-01 at 00:00"},
      {"86399", "Dated 1970-01-01 at 23:59"},
      {"-60", "Dated 1969-12-31 at 23:59"},
  };
  for (const Case &c : cases) {
    for (const std::string format : {"text", "html", "rtf"}) {
      const RunOptions env = at(dir.path()).withEnv("SOURCE_DATE_EPOCH=" + c.epoch).withEnv("TZ=EST5");
      const Outcome first = en4({format, "doc.en4"}, env);
      const Outcome second = en4({format, "--fields", "now", "doc.en4"}, env);
      ASSERT_EQ(first.status, 0) << first.err;
      EXPECT_EQ(first.out, second.out) << format << " " << c.epoch;
      EXPECT_NE(first.out.find(c.shown), std::string::npos) << format << " " << c.epoch << "\n" << first.out;
    }
  }
  // Placeholders and the formats without fields do not look at it.
  const RunOptions bad = at(dir.path()).withEnv("SOURCE_DATE_EPOCH=soon");
  EXPECT_EQ(en4({"text", "--fields", "placeholder", "doc.en4"}, bad).status, 0);
  EXPECT_EQ(en4({"trace", "doc.en4"}, bad).status, 0);
}

TEST(Fields, AMalformedSourceDateEpochIsAUsageError) {
  TempDir dir;
  writeBytes(dir / "doc.en4", sampleDocument(8));
  const std::string notNumber = ": not a whole number of seconds since 1970-01-01 00:00 UTC\n";
  const std::string outOfRange = ": out of range (the years 0 to 9999)\n";
  const std::pair<std::string, std::string> cases[] = {
      {"soon", notNumber},          {"12abc", notNumber}, {" 5", notNumber},
      {"1.5", notNumber},           {"+5", notNumber},    {"99999999999999999999", outOfRange},
      {"253402300800", outOfRange},
  };
  for (const auto &[value, reason] : cases) {
    const Outcome run = en4({"html", "doc.en4"}, at(dir.path()).withEnv("SOURCE_DATE_EPOCH=" + value));
    EXPECT_EQ(run.status, 2) << value;
    EXPECT_EQ(run.out, "") << value;
    EXPECT_EQ(run.err, "en4: SOURCE_DATE_EPOCH=" + value + reason + kTryHelp) << value;
  }
}

// Every place --help names for the filter library is searched, in the order
// given: a copy of en4 in bin/ of a scratch tree finds the filter in each
// place alone, and the first place when all hold one.
TEST(Filter, FoundInEveryPlaceTheHelpNames) {
  const Outcome help = en4({"--help"});
  ASSERT_EQ(help.status, 0);
  const std::string intro = "folder of the en4 executable (links resolved):\n";
  const std::size_t at = help.out.find(intro);
  ASSERT_NE(at, std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--filter, else the one $EN4_FILTER\nnames (when it is not empty)"),
            std::string::npos)
      << help.out;
  std::vector<std::string> places;
  std::istringstream lines(help.out.substr(at + intro.size()));
  for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;)
    places.push_back(line.substr(2));
  ASSERT_EQ(places.size(), 4u) << help.out;
  EXPECT_EQ(places.back(), EN4_INSTALLED_FILTER);

  auto layout = [](const fs::path &root) {
    fs::create_directories(root / "bin");
    fs::copy_file(EN4_EXE, root / "bin/en4");
    return root / "bin/en4";
  };
  auto found = [](const fs::path &exe) {
    const Outcome run = en4({"--version"}, RunOptions().withExecutable(exe).withEnv("EN4_FILTER="));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string prefix = "en4 1.0.0\nfilter: Enable Word Processor 4.x (";
    if (run.out.rfind(prefix, 0) != 0 || run.out.size() < prefix.size() + 2) return run.out;
    return run.out.substr(prefix.size(), run.out.size() - prefix.size() - 2);
  };
  for (const std::string &place : places) {
    TempDir root;
    const fs::path exe = layout(root.path());
    const fs::path library = (root / "bin" / place).lexically_normal();
    fs::create_directories(library.parent_path());
    fs::copy_file(EN4_FILTER_PATH, library);
    EXPECT_EQ(found(exe), library.string()) << place;
  }
  TempDir root;
  const fs::path exe = layout(root.path());
  for (const std::string &place : places) {
    const fs::path library = (root / "bin" / place).lexically_normal();
    fs::create_directories(library.parent_path());
    fs::copy_file(EN4_FILTER_PATH, library);
  }
  EXPECT_EQ(found(exe), (root / "bin" / places[0]).lexically_normal().string());
}

// --via revenge and en4 view load their modules from beside en4 or from the
// lib folder's en4/ of its installation, and from nowhere else; without
// them the rest of en4 works, and those two fail with one line naming the
// module.
TEST(Modules, LoadedFromEn4sOwnPlacesOnly) {
  TempDir root;
  fs::create_directories(root / "bin");
  fs::create_directories(root / "work");
  fs::copy_file(EN4_EXE, root / "bin/en4");
  writeBytes(root / "work/a.en4", sampleDocument(3));
  const RunOptions run = at(root / "work")
                             .withExecutable(root / "bin/en4")
                             .withEnv(std::string("EN4_FILTER=") + EN4_FILTER_PATH);
  const fs::path installed = (root / "bin" / EN4_INSTALLED_MODULES).lexically_normal();
  struct Use {
    std::vector<std::string> args;
    std::string module, what;
  };
  const Use uses[] = {{{"text", "--via", "revenge", "a.en4"}, "en4-revenge.so", "--via revenge"},
                      {{"view", "a.en4"}, "en4-view.so", "en4 view"}};
  auto failure = [](const Use &use, const fs::path &path, const std::string &why) {
    return "en4: " + use.what + " needs the module " + path.string() + ", which " + why + "\n";
  };

  const Outcome plain = en4({"text", "a.en4"}, run);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_FALSE(plain.out.empty());
  for (const Use &use : uses) {
    // A module in the current folder is not looked at.
    fs::copy_file(EN4_FILTER_PATH, root / "work" / use.module);
    const Outcome missing = en4(use.args, run);
    EXPECT_EQ(missing.status, 1) << use.what;
    EXPECT_EQ(missing.out, "") << use.what;
    EXPECT_EQ(missing.err, failure(use, installed / use.module, "is missing"));
    // A library beside en4 that is not one of its modules.
    fs::copy_file(EN4_FILTER_PATH, root / "bin" / use.module);
    const Outcome foreign = en4(use.args, run);
    EXPECT_EQ(foreign.status, 1) << use.what;
    EXPECT_EQ(foreign.err, failure(use, root / "bin" / use.module, "is no module of en4"));
    fs::remove(root / "bin" / use.module);
  }
  // The modules in the installed place.
  fs::create_directories(installed);
  fs::copy_file(EN4_REVENGE_MODULE, installed / "en4-revenge.so");
  fs::copy_file(EN4_VIEW_MODULE, installed / "en4-view.so");
  const std::string heading = plain.out.substr(0, plain.out.find('\n'));
  const Outcome revenge = en4(uses[0].args, run);
  EXPECT_EQ(revenge.status, 0) << revenge.err;
  EXPECT_EQ(revenge.out.rfind(heading, 0), 0u) << revenge.out;
  const Outcome view = en4(uses[1].args, RunOptions(run).withEnv("TERM=dumb"));
  EXPECT_EQ(view.status, 0) << view.err;
  EXPECT_NE(view.out.find(heading), std::string::npos) << view.out;
}

// en4 identify: one line per file from its header, in the documented form;
// files that cannot be read go to standard error and make the status 1.
TEST(Identify, OneVerdictPerFileFromTheHeader) {
  TempDir dir;
  const builder::Bytes doc = sampleDocument(3);
  writeBytes(dir / "doc.en4", doc);
  writeBytes(dir / "head.en4", builder::Bytes(doc.begin(), doc.begin() + 11));
  builder::Bytes patched = doc;
  patched[8] = 1;
  writeBytes(dir / "patched.en4", patched);
  writeText(dir / "empty", "");
  writeText(dir / "a: b\nc", "no document");

  const Outcome run = en4({"identify", "doc.en4", "head.en4", "patched.en4", "missing", "empty", "-"},
                          at(dir.path()).withInput(contents(doc)));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "doc.en4: document\n"
            "head.en4: damaged: the text start 16 lies outside the file (11 bytes)\n"
            "patched.en4: not a document: header bytes 6 to 10 are not all zero\n"
            "empty: not a document: shorter than the 11-byte header\n"
            "-: document\n");
  EXPECT_EQ(run.err, "en4: missing: No such file or directory\n");

  // Names from a list, and with -0 a NUL after each name, so that any name
  // can be told from its verdict.
  using namespace std::string_literals;
  const Outcome listed =
      en4({"identify", "--files-from", "-", "-0"}, at(dir.path()).withInput("doc.en4\0a: b\nc\0"s));
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "doc.en4\0document\na: b\nc\0not a document: header bytes 6 to 10 are not all zero\n"s);
  EXPECT_EQ(en4({"identify"}, at(dir.path())).status, 2);
}

}  // namespace
}  // namespace en4::test
