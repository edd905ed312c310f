// Batches an archive can trust: the manifest of what each input became,
// existing outputs skipped or brought up to date, files that are no
// documents and damaged documents told apart from failures, runs killed
// half-way finished by the next, full disks, and syncing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "run_en4.h"
#include "sha256.h"

namespace en4::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char *const kSeconds = " \\([0-9.]+ s\\)\n";

// A run in `cwd` whose date and time fields show one fixed moment, so that
// the outputs of runs a minute apart are alike.
RunOptions here(const fs::path &cwd) { return at(cwd).withEnv("SOURCE_DATE_EPOCH=1700000000"); }

// Every line of a manifest, each parsed; fails the test on a line that is
// not a JSON object.
std::vector<json> manifestLines(const fs::path &path) {
  std::vector<json> lines;
  std::istringstream in(readText(path));
  for (std::string line; std::getline(in, line);) {
    json j = json::parse(line, nullptr, false);
    EXPECT_TRUE(j.is_object()) << "not a JSON object: " << line;
    lines.push_back(std::move(j));
  }
  return lines;
}

// The last record of each input.
std::map<std::string, json> lastRecords(const std::vector<json> &lines) {
  std::map<std::string, json> records;
  for (const json &j : lines) {
    if (j.at("type") == "document") records[j.at("input").get<std::string>()] = j;
  }
  return records;
}

std::string sha256Hex(const std::string &bytes) {
  converter::Sha256 sha;
  sha.update(bytes);
  return converter::Sha256::hex(sha.finish());
}

// A document cut short inside a record: damaged.
builder::Bytes damagedDocument() {
  builder::Bytes doc = sampleDocument(21);
  doc.resize(doc.size() - 9);
  return doc;
}

std::string versionOfEn4() {
  const std::string out = en4({"--version"}).out;
  return out.substr(4, out.find('\n') - 4);  // "en4 <version>\n..."
}

TEST(Archive, TheManifestHasOneRecordPerInput) {
  TempDir dir;
  writeBytes(dir / "docs/a.en4", sampleDocument(1));
  writeBytes(dir / "docs/b/cut.en4", damagedDocument());
  writeText(dir / "docs/b/notes.txt", "just some notes\n");
  const Outcome run =
      en4({"text", "-j", "3", "-o", "out", "--manifest", "m.jsonl", "docs", "missing.en4"}, here(dir.path()));
  EXPECT_EQ(run.status, 1);
  const std::string damage = en4({"info", "docs/b/cut.en4"}, here(dir.path())).out;
  const std::smatch verdict = [&] {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(damage, m, std::regex("verdict: damaged: (.*)\n"))) << damage;
    return m;
  }();
  const std::string reason = verdict[1];
  EXPECT_TRUE(std::regex_match(run.err, std::regex("en4: docs/b/cut.en4: damaged: " +
                                                   std::regex_replace(reason, std::regex("[()]"), "\\$&") +
                                                   "\nen4: missing.en4: No such file or directory\n"
                                                   "en4: 1 converted, 1 damaged, 1 not a document, 1 failed" +
                                                   kSeconds)))
      << run.err;

  const std::vector<json> lines = manifestLines(dir / "m.jsonl");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], json({{"type", "format"}, {"format", "en4-manifest"}, {"version", versionOfEn4()}}));
  std::map<std::string, json> records = lastRecords(lines);
  for (auto &[input, record] : records) {
    EXPECT_GE(record.at("seconds").get<double>(), 0.0) << input;
    record.erase("seconds");
  }
  auto digestOf = [&](const std::string &path) {
    const std::string bytes = readText(dir / path);
    return std::pair{json(bytes.size()), json(sha256Hex(bytes))};
  };
  const auto [aSize, aSha] = digestOf("docs/a.en4");
  const auto [cutSize, cutSha] = digestOf("docs/b/cut.en4");
  const auto [notesSize, notesSha] = digestOf("docs/b/notes.txt");
  const std::map<std::string, json> expected = {
      {"docs/a.en4",
       {{"type", "document"},
        {"input", "docs/a.en4"},
        {"size", aSize},
        {"sha256", aSha},
        {"status", "converted"},
        {"output", "out/docs/a.txt"},
        {"error", nullptr}}},
      {"docs/b/cut.en4",
       {{"type", "document"},
        {"input", "docs/b/cut.en4"},
        {"size", cutSize},
        {"sha256", cutSha},
        {"status", "damaged"},
        {"output", "out/docs/b/cut.txt"},
        {"error", reason}}},
      {"docs/b/notes.txt",
       {{"type", "document"},
        {"input", "docs/b/notes.txt"},
        {"size", notesSize},
        {"sha256", notesSha},
        {"status", "not-a-document"},
        {"output", nullptr},
        {"error", "not an Enable Word Processor 4.x document"}}},
      {"missing.en4",
       {{"type", "document"},
        {"input", "missing.en4"},
        {"size", nullptr},
        {"sha256", nullptr},
        {"status", "failed"},
        {"output", nullptr},
        {"error", "No such file or directory"}}},
  };
  EXPECT_EQ(records, expected);
  EXPECT_EQ(listFiles(dir / "out"), (std::vector<std::string>{"docs/a.txt", "docs/b/cut.txt"}));
}

TEST(Archive, FilesThatAreNoDocumentsFailOnlyWhenNamed) {
  TempDir dir;
  writeBytes(dir / "docs/a.en4", sampleDocument(2));
  writeText(dir / "docs/notes.txt", "notes");
  writeText(dir / "docs/empty.en4", "");
  const Outcome walked = en4({"text", "-o", "out", "docs"}, here(dir.path()));
  EXPECT_EQ(walked.status, 0);
  EXPECT_TRUE(std::regex_match(
      walked.err, std::regex(std::string("en4: 1 converted, 2 not documents, 0 failed") + kSeconds)))
      << walked.err;
  EXPECT_EQ(listFiles(dir / "out"), std::vector<std::string>{"docs/a.txt"});

  const Outcome named = en4({"text", "-q", "-o", "out2", "docs/notes.txt"}, here(dir.path()));
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err, "en4: docs/notes.txt: not an Enable Word Processor 4.x document\n");
}

TEST(Archive, DamagedDocumentsConvertWithAWarningUnlessStrict) {
  TempDir dir;
  writeBytes(dir / "cut.en4", damagedDocument());
  const std::string warning = "en4: cut.en4: damaged: ";
  const Outcome one = en4({"text", "cut.en4"}, here(dir.path()));
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err.rfind(warning, 0), 0u) << one.err;
  EXPECT_EQ(std::count(one.err.begin(), one.err.end(), '\n'), 1);
  EXPECT_NE(one.out, "");

  const Outcome batch = en4({"text", "-q", "-o", "out/", "cut.en4"}, here(dir.path()));
  EXPECT_EQ(batch.status, 0);
  EXPECT_EQ(batch.err, one.err);
  EXPECT_EQ(readText(dir / "out/cut.txt"), one.out);

  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"text", "--strict", "cut.en4"},
        std::vector<std::string>{"text", "--strict", "-q", "-o", "strict/", "--manifest", "m.jsonl",
                                 "cut.en4"}}) {
    const Outcome strict = en4(args, here(dir.path()));
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "");
    EXPECT_EQ(strict.err, one.err) << strict.err;
  }
  EXPECT_FALSE(fs::exists(dir / "strict/cut.txt"));
  const json record = lastRecords(manifestLines(dir / "m.jsonl")).at("cut.en4");
  EXPECT_EQ(record.at("status"), "failed");
  EXPECT_EQ("en4: cut.en4: " + record.at("error").get<std::string>() + "\n", one.err);
}

// A document converted in a child process is recorded as it would be in
// this one: damaged, not a document, failed with --strict.
TEST(Archive, IsolationKeepsWhatEachInputIs) {
  TempDir dir;
  writeBytes(dir / "docs/a.en4", sampleDocument(5));
  writeBytes(dir / "docs/cut.en4", damagedDocument());
  writeText(dir / "docs/notes.txt", "notes");
  auto records = [&](const std::string &name, std::vector<std::string> options) {
    std::vector<std::string> args = {"text", "-q", "-o", name, "--manifest", name + ".jsonl", "docs"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome run = en4(args, here(dir.path()));
    std::map<std::string, json> last = lastRecords(manifestLines(dir / (name + ".jsonl")));
    for (auto &[input, record] : last) {
      record.erase("seconds");
      record["output"] =
          record["output"].is_null() ? json() : json(fs::path(record["output"]).filename().string());
    }
    return std::tuple{run.status, run.err, last, listFiles(dir / name)};
  };
  EXPECT_EQ(records("plain", {}), records("isolated", {"--isolate"}));
  EXPECT_EQ(records("strict", {"--strict"}), records("isolated-strict", {"--strict", "--isolate"}));
  EXPECT_EQ(std::get<2>(records("strict2", {"--strict"})).at("docs/cut.en4").at("status"), "failed");
}

TEST(Archive, UpdateReplacesOnlyOutputsThatAreOutOfDate) {
  TempDir dir;
  for (int i = 0; i < 3; ++i) writeBytes(dir / ("docs/d" + std::to_string(i) + ".en4"), sampleDocument(i));
  const std::vector<std::string> withManifest = {"text", "-o", "out", "--manifest", "m.jsonl", "docs"};
  const std::vector<std::string> withoutManifest = {"text", "-o", "plain", "docs"};
  ASSERT_EQ(en4(withManifest, here(dir.path())).status, 0);
  ASSERT_EQ(en4(withoutManifest, here(dir.path())).status, 0);
  auto update = [&](std::vector<std::string> args) {
    args.push_back("--update");
    return en4(args, here(dir.path()));
  };
  auto setTime = [&](const std::string &doc, fs::file_time_type::duration fromOutput) {
    fs::last_write_time(dir / ("docs/" + doc), fs::last_write_time(dir / "out/docs/d0.txt") + fromOutput);
  };
  // d1 changes its bytes but looks older than its output; d2 looks newer
  // but keeps its bytes. The manifest knows both; times alone only d2.
  writeBytes(dir / "docs/d1.en4", sampleDocument(11));
  setTime("d1.en4", -std::chrono::hours(1));
  setTime("d2.en4", std::chrono::hours(1));
  const std::string fresh1 = en4({"text", "docs/d1.en4"}, here(dir.path())).out;

  const Outcome known = update(withManifest);
  EXPECT_EQ(known.status, 0);
  EXPECT_TRUE(std::regex_match(known.err,
                               std::regex(std::string("en4: 1 converted, 2 skipped, 0 failed") + kSeconds)))
      << known.err;
  EXPECT_EQ(readText(dir / "out/docs/d1.txt"), fresh1);
  const std::map<std::string, json> records = lastRecords(manifestLines(dir / "m.jsonl"));
  EXPECT_EQ(records.at("docs/d1.en4").at("status"), "converted");
  EXPECT_EQ(records.at("docs/d2.en4").at("status"), "skipped");

  const Outcome timed = update(withoutManifest);
  EXPECT_EQ(timed.status, 0);
  EXPECT_TRUE(std::regex_match(timed.err,
                               std::regex(std::string("en4: 1 converted, 2 skipped, 0 failed") + kSeconds)))
      << timed.err;
  EXPECT_NE(readText(dir / "plain/docs/d1.txt"), fresh1);  // older than its output: left as it was
  EXPECT_EQ(readText(dir / "plain/docs/d2.txt"), readText(dir / "out/docs/d2.txt"));
}

// A run killed with SIGKILL half-way leaves whole outputs and whole manifest
// lines; --update then finishes the rest, and the outputs are those of a run
// that was never interrupted.
TEST(Archive, UpdateFinishesARunThatWasKilled) {
  TempDir dir;
  const int count = 8;
  for (int i = 0; i < count; ++i)
    writeBytes(dir / ("docs/d" + std::to_string(i) + ".en4"), sampleDocument(i));
  const std::vector<std::string> args = {"html", "--fields", "placeholder", "-j",      "1",   "-q",
                                         "-o",   "out",      "--manifest",  "m.jsonl", "docs"};
  // Each output waits a second before it is synced, so the kill comes with
  // some outputs done and one being written.
  const Outcome killed = en4(args, here(dir.path())
                                       .withEnv("LD_PRELOAD=" EN4_SLOW_SYNC)
                                       .withEnv("ASAN_OPTIONS=verify_asan_link_order=0")
                                       .withKill(SIGKILL, 2500));
  ASSERT_EQ(killed.status, 128 + SIGKILL);
  const Outcome whole =
      en4({"html", "--fields", "placeholder", "-q", "-o", "whole", "docs"}, here(dir.path()));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<std::string> outputs = listFiles(dir / "whole");
  ASSERT_EQ(outputs.size(), static_cast<std::size_t>(count));

  // Every output there is whole, and each has its record.
  std::vector<json> lines = manifestLines(dir / "m.jsonl");
  const std::map<std::string, json> done = lastRecords(lines);
  ASSERT_GE(done.size(), 1u);
  ASSERT_LT(done.size(), static_cast<std::size_t>(count));
  std::size_t finished = 0;
  for (const std::string &name : outputs) {
    if (!fs::exists(dir / ("out/" + name))) continue;
    ++finished;
    EXPECT_EQ(readText(dir / ("out/" + name)), readText(dir / ("whole/" + name))) << name;
  }
  EXPECT_EQ(finished, done.size());

  const Outcome resumed = en4({"html", "--fields", "placeholder", "-j", "1", "--update", "-o", "out",
                               "--manifest", "m.jsonl", "docs"},
                              here(dir.path()));
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(
      std::regex_match(resumed.err, std::regex("en4: " + std::to_string(count - finished) + " converted, " +
                                               std::to_string(finished) + " skipped, 0 failed" + kSeconds)))
      << resumed.err;
  for (const std::string &name : outputs) {
    EXPECT_EQ(readText(dir / ("out/" + name)), readText(dir / ("whole/" + name))) << name;
  }
  // The temporary file the kill left is no output: every file that is not
  // hidden is one of the outputs.
  std::vector<std::string> visible;
  for (const std::string &name : listFiles(dir / "out")) {
    if (fs::path(name).filename().string()[0] != '.') visible.push_back(name);
  }
  EXPECT_EQ(visible, outputs);

  lines = manifestLines(dir / "m.jsonl");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const json &j) { return j.at("type") == "format"; }),
            2);
  const std::map<std::string, json> last = lastRecords(lines);
  EXPECT_EQ(last.size(), static_cast<std::size_t>(count));
  for (const auto &[input, record] : last) {
    EXPECT_EQ(record.at("status"), done.count(input) != 0 ? "skipped" : "converted") << input;
  }
}

TEST(Archive, AFullDiskIsAClearErrorWithNoPartialFile) {
  TempDir dir;
  builder::Document doc;
  for (int i = 0; i < 4000; ++i)
    doc.line("A line long enough to fill a small disk quickly, number " + std::to_string(i));
  writeBytes(dir / "big.en4", doc.finish());
  writeBytes(dir / "small.en4", sampleDocument(3));

  if (fs::exists("/dev/full")) {
    const Outcome manifest =
        en4({"text", "-o", "out/", "--manifest", "/dev/full", "small.en4"}, here(dir.path()));
    EXPECT_EQ(manifest.status, 1);
    EXPECT_EQ(manifest.err, "en4: /dev/full: cannot write: No space left on device\n");
    EXPECT_FALSE(fs::exists(dir / "out/small.txt"));
  }

  // A small file system of its own, mounted where only this run sees it.
  // One document at a time: the big one fails and leaves nothing, and only
  // then is the small one written into the space it freed.
  const std::string script =
      "mkdir -p disk && mount -t tmpfs -o size=64k tmpfs disk 2>/dev/null || exit 77\n"
      "\"$EN4\" text -j 1 -o disk big.en4 small.en4\n"
      "echo \"status $?\"\n"
      "ls -A disk\n";
  const Outcome full =
      en4({"-m", "sh", "-c", script},
          here(dir.path()).withExecutable("/usr/bin/unshare").withEnv(std::string("EN4=") + EN4_EXE));
  if (full.status != 0 || full.out.find("status") == std::string::npos) {
    GTEST_SKIP() << "cannot mount a small file system here (needs root and mount namespaces): " << full.err;
  }
  EXPECT_EQ(full.out, "status 1\nsmall.txt\n");
  EXPECT_TRUE(
      std::regex_match(full.err, std::regex(std::string("en4: disk/big.txt: cannot write: No space left on "
                                                        "device\nen4: 1 converted, 1 failed") +
                                            kSeconds)))
      << full.err;
}

TEST(Archive, SyncingAtTheEndLeavesEachOutputUnsyncedUntilThen) {
  TempDir dir;
  for (int i = 0; i < 3; ++i) writeBytes(dir / ("docs/d" + std::to_string(i) + ".en4"), sampleDocument(i));
  // Every sync fails: each output fails by itself by default, and the one
  // sync at the end fails the run with --sync end.
  const RunOptions failing = here(dir.path())
                                 .withEnv("LD_PRELOAD=" EN4_FAILING_SYNC)
                                 .withEnv("ASAN_OPTIONS=verify_asan_link_order=0");
  const Outcome each = en4({"text", "-q", "-o", "each", "docs"}, failing);
  EXPECT_EQ(each.status, 1);
  EXPECT_EQ(std::count(each.err.begin(), each.err.end(), '\n'), 3) << each.err;
  EXPECT_NE(each.err.find("en4: each/docs/d0.txt: cannot write: Input/output error\n"), std::string::npos)
      << each.err;
  EXPECT_EQ(listFiles(dir / "each"), std::vector<std::string>{});

  const Outcome end = en4({"text", "-q", "--sync", "end", "-o", "end", "docs"}, failing);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.err, "en4: end/docs: cannot sync: Input/output error\n");

  const Outcome fine = en4({"text", "-q", "--sync", "end", "-o", "fine", "docs"}, here(dir.path()));
  EXPECT_EQ(fine.status, 0) << fine.err;
  for (const char *name : {"docs/d0.txt", "docs/d1.txt", "docs/d2.txt"}) {
    EXPECT_EQ(readText(dir / "fine" / name), readText(dir / "end" / name)) << name;
  }
}

// A document of more than two of the host's 256 KiB blocks, for the reads
// that fail part-way.
builder::Bytes documentOfManyBlocks() {
  builder::Document doc;
  for (int i = 0; i < 20000; ++i)
    doc.line("Line " + std::to_string(i) + " of a document long enough to span blocks");
  builder::Bytes bytes = doc.finish();
  EXPECT_GT(bytes.size(), 2u * 256 * 1024);
  return bytes;
}

// Runs whose reads of failing.en4 fail with EIO once `after` bytes of it
// have been read.
RunOptions failingReadsOf(const fs::path &cwd, std::size_t after) {
  return here(cwd)
      .withEnv("LD_PRELOAD=" EN4_CRASHING_READ)
      .withEnv("EN4_FAIL_READ_OF=failing.en4")
      .withEnv("EN4_FAIL_READ_AFTER=" + std::to_string(after))
      .withEnv("ASAN_OPTIONS=verify_asan_link_order=0");
}

// A document whose reads fail (EIO, as from a failing disk) fails with one
// line naming it and the error, whether the first read fails (while the file
// is judged) or one well into the conversion; the file is not taken for a
// damaged document or for none, and nothing of it is written: not to
// standard output, not to the -o file, not in a batch, where the others
// convert and the manifest records it as failed.
TEST(Archive, AReadErrorOnADocumentIsAFailure) {
  TempDir dir;
  const builder::Bytes failing = documentOfManyBlocks();
  writeBytes(dir / "failing.en4", failing);
  writeBytes(dir / "good.en4", sampleDocument(3));
  const std::string good = en4({"text", "good.en4"}, here(dir.path())).out;
  ASSERT_NE(good, "");
  const std::string message = "en4: failing.en4: cannot read: Input/output error\n";

  enum class Where { Stdout, File, Batch };
  const struct {
    const char *name;
    Where where;
  } destinations[] = {{"standard output", Where::Stdout}, {"-o file", Where::File}, {"batch", Where::Batch}};
  // Bytes read before the reads fail: none, or the whole file once (what the
  // filter's section scan reads of this document, which has no font table)
  // and some 400 KiB more, so that the filter's reads fail after it has
  // converted the start of the document.
  const std::size_t afters[] = {0, failing.size() + 400 * 1024};
  int run = 0;
  for (const auto &d : destinations) {
    for (const std::size_t after : afters) {
      for (const bool isolated : {false, true}) {
        SCOPED_TRACE(std::string(d.name) + ", failing after " + std::to_string(after) + " bytes" +
                     (isolated ? ", isolated" : ""));
        const std::string tag = std::to_string(run++);
        const RunOptions options = failingReadsOf(dir.path(), after);
        std::vector<std::string> args = {"text"};
        if (isolated) args.push_back("--isolate");
        switch (d.where) {
          case Where::Stdout: args.push_back("failing.en4"); break;
          case Where::File: args.insert(args.end(), {"-o", "out" + tag + ".txt", "failing.en4"}); break;
          case Where::Batch:
            args.insert(args.end(), {"-q", "-o", "out" + tag + "/", "--manifest", "m" + tag + ".jsonl",
                                     "good.en4", "failing.en4"});
            break;
        }
        const Outcome result = en4(args, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, message);
        switch (d.where) {
          case Where::Stdout: break;
          case Where::File: EXPECT_FALSE(fs::exists(dir / ("out" + tag + ".txt"))); break;
          case Where::Batch: {
            EXPECT_EQ(listFiles(dir / ("out" + tag)), std::vector<std::string>{"good.txt"});
            EXPECT_EQ(readText(dir / ("out" + tag) / "good.txt"), good);
            const std::map<std::string, json> records =
                lastRecords(manifestLines(dir / ("m" + tag + ".jsonl")));
            EXPECT_EQ(records.at("good.en4").at("status"), "converted");
            const json &record = records.at("failing.en4");
            EXPECT_EQ(record.at("status"), "failed");
            EXPECT_EQ(record.at("output"), nullptr);
            EXPECT_EQ("en4: failing.en4: " + record.at("error").get<std::string>() + "\n", message);
            break;
          }
        }
      }
    }
  }
}

// The readers beside the conversions fail on a read error too, at the
// first read or part-way: en4 view with the conversions' line and status 1
// (having printed only lines of what it read whole before it), and the
// librevenge importer's parse() over librevenge's own file stream, which
// calls it a failed read.
TEST(Archive, AReadErrorFailsTheViewerAndTheImporter) {
  TempDir dir;
  const builder::Bytes failing = documentOfManyBlocks();
  writeBytes(dir / "failing.en4", failing);
  const Outcome whole = en4({"view", "failing.en4"}, here(dir.path()));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const struct {
    const char *name;
    std::vector<std::string> args;
    fs::path program;  // empty: en4
    std::string error;
  } readers[] = {
      {"en4 view", {"view", "failing.en4"}, {}, "en4: failing.en4: cannot read: Input/output error\n"},
#ifdef EN4_REVENGE_DUMP
      {"importer",
       {"text", "failing.en4"},
       EN4_REVENGE_DUMP,
       "en4_revenge_dump: failing.en4: the stream failed a read\n"},
#endif
  };
  // More than the file is read before the viewer's lines are printed: the
  // check of the whole file reads it once beside the pager.
  for (const std::size_t after : {std::size_t{0}, failing.size() + 400 * 1024}) {
    for (const auto &r : readers) {
      SCOPED_TRACE(std::string(r.name) + ", failing after " + std::to_string(after) + " bytes");
      RunOptions options = failingReadsOf(dir.path(), after);
      if (!r.program.empty()) options.withExecutable(r.program);
      const Outcome result = en4(r.args, options);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, r.error);
      if (r.program.empty()) {
        EXPECT_LT(result.out.size(), whole.out.size());
        EXPECT_EQ(result.out, whole.out.substr(0, result.out.size()));
        if (after == 0) {
          EXPECT_EQ(result.out, "");
        }
      }
    }
  }
}

TEST(Archive, BatchOptionsNeedABatch) {
  TempDir dir;
  writeBytes(dir / "a.en4", sampleDocument(4));
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"text", "--manifest", "m.jsonl", "a.en4"}, "en4: --manifest applies to batches with -o DIR only\n"},
      {{"text", "--update", "a.en4"}, "en4: --update applies to batches with -o DIR only\n"},
      {{"text", "--sync", "end", "a.en4"}, "en4: --sync applies to batches with -o DIR only\n"},
      {{"text", "--update", "--force", "-o", "out/", "a.en4"},
       "en4: --force and --update exclude each other\n"},
      {{"text", "--manifest", "m.jsonl", "-o", "a.txt", "a.en4"},
       "en4: --manifest applies to batches with -o DIR only\n"},
  };
  for (const auto &c : cases) {
    const Outcome run = en4(c.args, here(dir.path()));
    EXPECT_EQ(run.status, 2) << c.args[1];
    EXPECT_EQ(run.err, c.error + "Try 'en4 --help' for more information.\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"a.en4"});
}

}  // namespace
}  // namespace en4::test
