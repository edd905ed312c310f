// en4 --isolate and --timeout over a filter library that crashes, aborts or
// hangs on the documents that hold a marker (broken_filter.cpp), and reads
// every other document as the real filter does.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "en4/builder.h"
#include "run_en4.h"

namespace en4::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

const std::string kBroken = EN4_BROKEN_FILTER;
const std::string kBrokenAtLoad = EN4_BROKEN_AT_LOAD_FILTER;

builder::Bytes markedDocument(const std::string &marker) {
  builder::Document doc;
  doc.line("The filter reads this and does " + marker + ".", builder::LineEnd::Paragraph);
  return doc.finish();
}

// A run in `cwd`. Under the sanitizers a crash would be their report and an
// exit; these tests want the signal itself.
RunOptions in(const fs::path &cwd) {
  return at(cwd).withEnv("ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0");
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string> &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct Misbehaviour {
  std::string marker;
  std::vector<std::string> options;  // the isolation
  std::string reason;
  bool withoutPidfd = false;  // en4 watches its children as where pidfd_open() is missing
};

class IsolatedBatch : public ::testing::TestWithParam<Misbehaviour> {};

TEST_P(IsolatedBatch, TheBrokenDocumentFailsWithItsReasonAndTheOthersConvertAsWithoutIsolation) {
  const Misbehaviour &m = GetParam();
  TempDir dir;
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) {
    writeBytes(dir / ("docs/good" + std::to_string(i) + ".en4"), sampleDocument(i));
    expected.push_back("docs/good" + std::to_string(i) + ".txt");
  }
  writeBytes(dir / "docs/bad.en4", markedDocument(m.marker));

  const Outcome plain = en4({"text", "-q", "-o", "plain/", "docs"}, in(dir.path()));
  ASSERT_EQ(plain.status, 0) << plain.err;

  RunOptions options = in(dir.path());
  if (m.withoutPidfd) {
    options.env = {"LD_PRELOAD=" EN4_NO_PIDFD,
                   "ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0:verify_asan_link_order=0"};
  }
  // Under timeout(1): a child that is not caught fails the test instead of
  // hanging it.
  const auto start = steady_clock::now();
  const Outcome run = en4(joined({"-s", "KILL", "60", EN4_EXE, "text", "-q", "-j", "3", "--filter", kBroken,
                                  "--manifest", "m.jsonl", "-o", "out/", "docs"},
                                 m.options),
                          options.withExecutable("/usr/bin/timeout"));
  const auto took = steady_clock::now() - start;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "en4: docs/bad.en4: " + m.reason + "\n");
  EXPECT_EQ(run.out, "");
  // Nothing for the broken document, no temporary file, and the others as
  // the real filter makes them without isolation.
  EXPECT_EQ(listFiles(dir / "out"), expected);
  for (const std::string &name : expected) {
    EXPECT_EQ(readText(dir / "out" / name), readText(dir / "plain" / name)) << name;
  }
  EXPECT_LT(took, std::chrono::seconds(20));
  // The manifest records the failure with its reason.
  std::istringstream manifest(readText(dir / "m.jsonl"));
  int records = 0;
  for (std::string line; std::getline(manifest, line);) {
    const nlohmann::json record = nlohmann::json::parse(line);
    if (record["type"] != "document") continue;
    ++records;
    if (record["input"] == "docs/bad.en4") {
      EXPECT_EQ(record["status"], "failed");
      EXPECT_EQ(record["error"], m.reason);
    } else {
      EXPECT_EQ(record["status"], "converted") << record["input"];
    }
  }
  EXPECT_EQ(records, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, IsolatedBatch,
    ::testing::Values(
        Misbehaviour{"CRASH", {"--isolate"}, "the filter crashed (signal 11, SIGSEGV)"},
        Misbehaviour{"ABORT", {"--isolate"}, "the filter crashed (signal 6, SIGABRT)"},
        Misbehaviour{"HANG", {"--timeout", "2"}, "timed out after 2 s"},
        Misbehaviour{"EXIT", {"--isolate"}, "the conversion ended without a result (exit status 3)"},
        Misbehaviour{"TERMINATE", {"--isolate"}, "the conversion was killed (signal 15, SIGTERM)"},
        Misbehaviour{"HANG", {"--isolate", "--timeout", "0.5"}, "timed out after 0.5 s"},
        Misbehaviour{"VANISH", {"--timeout", "0.5"}, "timed out after 0.5 s"},
        // Without a pidfd: a child that closed its pipes is still timed, and
        // the others are waited for as they end.
        Misbehaviour{"VANISH", {"--timeout", "0.5"}, "timed out after 0.5 s", true},
        Misbehaviour{"HANG", {"--timeout", "0.5"}, "timed out after 0.5 s", true},
        Misbehaviour{
            "EXIT", {"--timeout", "20"}, "the conversion ended without a result (exit status 3)", true},
        Misbehaviour{"CRASH", {"--isolate"}, "the filter crashed (signal 11, SIGSEGV)", true}),
    [](const ::testing::TestParamInfo<Misbehaviour> &param) {
      return param.param.marker + std::to_string(param.index);
    });

// One input to standard output: a crash writes nothing there, from a file
// and from standard input alike.
TEST(IsolatedOneInput, ACrashWritesNothing) {
  TempDir dir;
  const builder::Bytes bytes = markedDocument("CRASH");
  writeBytes(dir / "bad.en4", bytes);
  const Outcome file = en4({"html", "--isolate", "--filter", kBroken, "bad.en4"}, in(dir.path()));
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.out, "");
  EXPECT_EQ(file.err, "en4: bad.en4: the filter crashed (signal 11, SIGSEGV)\n");

  const Outcome piped = en4({"text", "--timeout", "5", "--filter", kBroken, "-"},
                            in(dir.path()).withInput(std::string(bytes.begin(), bytes.end())));
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err, "en4: standard input: the filter crashed (signal 11, SIGSEGV)\n");

  // Nor is the file -o names made, nor any temporary beside it.
  const Outcome named =
      en4({"text", "--isolate", "--filter", kBroken, "-o", "bad.txt", "bad.en4"}, in(dir.path()));
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err, "en4: bad.en4: the filter crashed (signal 11, SIGSEGV)\n");
  EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"bad.en4"});
}

// Every setting of the job reaches the child: the isolated result is the
// ordinary one, byte for byte, for a file and for standard input.
TEST(IsolatedOneInput, GivesTheBytesOfAnOrdinaryConversion) {
  TempDir dir;
  const builder::Bytes bytes = sampleDocument(7);
  writeBytes(dir / "doc.en4", bytes);
  const std::vector<std::vector<std::string>> commands = {
      {"text"},
      {"text", "--encoding", "CP850", "--fields", "placeholder"},
      {"html", "--via", "revenge"},
      {"rtf"},
      {"json", "--paragraphs", "--fields", "placeholder"},
      {"trace"},
      {"odt"},
      {"info"},
  };
  for (const std::vector<std::string> &command : commands) {
    const RunOptions options = in(dir.path()).withEnv("SOURCE_DATE_EPOCH=1700000000");
    const Outcome plain = en4(joined(command, {"doc.en4"}), options);
    ASSERT_EQ(plain.status, 0) << command[0] << ": " << plain.err;
    ASSERT_FALSE(plain.out.empty()) << command[0];
    const Outcome isolated = en4(joined(command, {"--isolate", "doc.en4"}), options);
    EXPECT_EQ(isolated.status, 0) << command[0] << ": " << isolated.err;
    EXPECT_EQ(isolated.out, plain.out) << command[0];
    RunOptions piped = options;
    piped.withInput(std::string(bytes.begin(), bytes.end()));
    const Outcome fromInput = en4(joined(command, {"--timeout", "60", "-"}), piped);
    EXPECT_EQ(fromInput.status, 0) << command[0] << ": " << fromInput.err;
    EXPECT_EQ(fromInput.out, en4(joined(command, {"-"}), piped).out) << command[0];
  }
}

// Whatever a batch says of its documents and makes of them, it says and
// makes the same with isolation: files that are no documents, a damaged
// document, a missing input.
TEST(Isolation, ABatchReportsAsWithoutIsolation) {
  TempDir dir;
  writeBytes(dir / "docs/a.en4", sampleDocument(2));
  builder::Bytes damaged = sampleDocument(3);
  damaged.resize(damaged.size() - 9);
  writeBytes(dir / "docs/damaged.en4", damaged);
  writeText(dir / "docs/notes.txt", "just some notes\n");
  writeText(dir / "docs/empty.en4", "");
  for (const std::string strict : {"--no-strict", "--strict"}) {
    std::vector<std::string> args = {"rtf", "-q", "docs", "missing.en4"};
    if (strict == "--strict") args.push_back(strict);
    const fs::path plainDir = dir / ("plain" + strict + "/"), isolatedDir = dir / ("isolated" + strict + "/");
    const Outcome plain = en4(joined(args, {"-o", plainDir.string()}), in(dir.path()));
    ASSERT_NE(plain.err, "") << strict;
    const Outcome isolated = en4(joined(args, {"--isolate", "-o", isolatedDir.string()}), in(dir.path()));
    EXPECT_EQ(isolated.status, plain.status) << strict;
    EXPECT_EQ(isolated.err, plain.err) << strict;
    EXPECT_EQ(listFiles(isolatedDir), listFiles(plainDir)) << strict;
    for (const std::string &name : listFiles(plainDir)) {
      EXPECT_EQ(readText(isolatedDir / name), readText(plainDir / name)) << strict << ": " << name;
    }
  }
}

// A filter that crashes while it loads is reported once, as any filter that
// cannot be loaded, before anything is made.
TEST(Isolation, AFilterThatCrashesWhileLoadingIsACleanError) {
  TempDir dir;
  writeBytes(dir / "docs/a.en4", sampleDocument(1));
  const Outcome run =
      en4({"text", "--isolate", "--filter", kBrokenAtLoad, "-o", "out/", "docs"}, in(dir.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "en4: cannot load the filter library " + kBrokenAtLoad +
                         ": the filter crashed (signal 11, SIGSEGV)\n");
  EXPECT_FALSE(fs::exists(dir / "out"));

  const Outcome missing = en4({"text", "--isolate", "--filter", "no-such.so", "docs/a.en4"}, in(dir.path()));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err.rfind("en4: cannot load the filter library no-such.so: ", 0), 0u) << missing.err;
}

TEST(Isolation, ATimeoutThatIsNoPositiveNumberIsAUsageError) {
  TempDir dir;
  writeBytes(dir / "a.en4", sampleDocument(1));
  for (const char *value : {"0", "-1", "soon", "nan", "inf", "2s", ""}) {
    const Outcome run = en4({"text", "--timeout", value, "a.en4"}, in(dir.path()));
    EXPECT_EQ(run.status, 2) << value;
    EXPECT_EQ(run.out, "") << value;
    EXPECT_EQ(run.err.rfind("en4: --timeout: ", 0), 0u) << value << ": " << run.err;
  }
}

// The processes still running when en4 is ended (here: a hung filter, no
// time limit) end with it.
TEST(Isolation, ChildrenEndWithTheBatch) {
  TempDir dir;
  for (int i = 0; i < 3; ++i)
    writeBytes(dir / ("docs/hang" + std::to_string(i) + ".en4"), markedDocument("HANG"));
  const Outcome run = en4({"text", "-q", "-j", "3", "--isolate", "--filter", kBroken, "-o", "out/", "docs"},
                          in(dir.path()).withKill(SIGTERM, 1500));
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_FALSE(fs::exists(dir / "out") && !listFiles(dir / "out").empty());
  // A child is known by the document path on its command line.
  auto children = [&] {
    int count = 0;
    for (const fs::directory_entry &proc : fs::directory_iterator("/proc")) {
      std::ifstream in(proc.path() / "cmdline", std::ios::binary);
      const std::string line(std::istreambuf_iterator<char>(in), {});
      if (line.find("input=docs/hang") != std::string::npos && line.find(kBroken) != std::string::npos)
        ++count;
    }
    return count;
  };
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (children() > 0 && steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(children(), 0);
}

}  // namespace
}  // namespace en4::test
