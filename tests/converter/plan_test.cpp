// From command-line inputs to documents and outputs.
#include "plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "run_en4.h"

namespace en4::converter {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeText;

TEST(PlanBatch, MapsFoldersAndFilesBelowTheOutputFolder) {
  TempDir dir;
  writeText(dir / "docs/b.en4", "12345");
  writeText(dir / "docs/a/deep/c.EN4", "x");
  writeText(dir / "docs/a/noext", "x");
  writeText(dir / "docs/a/.hidden", "x");
  writeText(dir / "single.doc.en4", "x");
  fs::create_directory_symlink(dir / "docs/a", dir / "docs/zlink");   // not followed
  fs::create_symlink(dir / "single.doc.en4", dir / "docs/link.en4");  // followed

  const std::string docs = (dir / "docs").string();
  const std::vector<Task> tasks = planBatch({docs, (dir / "single.doc.en4").string()}, "out", ".txt");
  std::vector<std::pair<std::string, std::string>> got;
  for (const Task &t : tasks) {
    EXPECT_TRUE(t.error.empty()) << t.name << ": " << t.error;
    got.emplace_back(t.name, t.output.string());
  }
  // Tasks come in sorted walk order, with the named file last as it was given last. Only the last
  // extension is replaced, so single.doc.en4 gives single.doc.txt, while .hidden is all name and
  // gains .txt.
  const std::vector<std::pair<std::string, std::string>> want = {
      {docs + "/a/.hidden", "out/docs/a/.hidden.txt"},
      {docs + "/a/deep/c.EN4", "out/docs/a/deep/c.txt"},
      {docs + "/a/noext", "out/docs/a/noext.txt"},
      {docs + "/b.en4", "out/docs/b.txt"},
      {docs + "/link.en4", "out/docs/link.txt"},
      {(dir / "single.doc.en4").string(), "out/single.doc.txt"},
  };
  EXPECT_EQ(got, want);
  // tasks[3] is docs/b.en4, written above with five bytes.
  EXPECT_EQ(tasks[3].size, 5u);
}

// A folder named on the command line keeps its own name below the output
// folder, however it is written; ., .. and / have none. Two folders of one
// name still meet, and each clash names both inputs.
TEST(PlanBatch, AFolderKeepsItsOwnName) {
  TempDir dir;
  writeText(dir / "work/docs/a.en4", "x");
  writeText(dir / "work/docs/sub/b.en4", "x");
  writeText(dir / "work/old/docs/a.en4", "x");
  writeText(dir / "work/old/docs/c.en4", "x");
  // This file's output is out/docs/sub.txt, and the next file needs a folder of that very name for
  // its own output. One path cannot be both.
  writeText(dir / "work/old/docs/sub", "x");
  writeText(dir / "work/old/docs/sub.txt/d.en4", "a file where the other has its output");
  // The working directory belongs to the whole process, so it is saved here and put back after the
  // loop. The relative inputs below are resolved from docs/sub.
  const std::string cwd = fs::current_path().string();
  fs::current_path(dir / "work/docs/sub");
  struct Case {
    std::vector<std::string> named;
    std::vector<std::string> outputs;  // or the error
  };
  // In the last two cases the input planned first keeps its output and the later one gets the
  // error. Named as a folder after docs, the file sub comes before sub.txt/d.en4 and wins; in the
  // final case sub.txt is named first, so its d.en4 wins and the file sub is refused.
  const Case cases[] = {
      {{"../../docs"}, {"out/docs/a.txt", "out/docs/sub/b.txt"}},
      {{"../../docs/"}, {"out/docs/a.txt", "out/docs/sub/b.txt"}},
      {{"../../docs/./"}, {"out/docs/a.txt", "out/docs/sub/b.txt"}},
      {{"."}, {"out/b.txt"}},
      {{".."}, {"out/a.txt", "out/sub/b.txt"}},
      {{"../../docs", "../../old/docs"},
       {"out/docs/a.txt", "out/docs/sub/b.txt", "out/docs/a.txt is also the output of ../../docs/a.en4",
        "out/docs/c.txt", "out/docs/sub.txt",
        "out/docs/sub.txt/d.txt cannot be written: out/docs/sub.txt is the output of ../../old/docs/sub"}},
      {{"../../old/docs/sub.txt", "../../old/docs/sub"},
       {"out/sub.txt/d.txt",
        "out/sub.txt cannot be written: it is the folder of ../../old/docs/sub.txt/d.en4"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> got;
    for (const Task &t : planBatch(c.named, "out", ".txt"))
      got.push_back(t.error.empty() ? t.output.string() : t.error);
    // EXPECT does not leave the test on a mismatch, so the working directory is still restored
    // below.
    EXPECT_EQ(got, c.outputs) << c.named[0];
  }
  fs::current_path(cwd);
}

// --include and --exclude pick what folder walks yield: a glob without / is
// matched against the name, one with / against the path below the folder
// named; an excluded folder is not entered; named files are always taken.
TEST(PlanBatch, GlobsPickTheFilesOfFolderWalks) {
  TempDir dir;
  for (const char *f : {"docs/a.en4", "docs/b.txt", "docs/.hidden.en4", "docs/old/c.en4", "docs/new/d.en4",
                        "docs/new/deep/e.EN4", "named.txt"})
    writeText(dir / f, "x");
  struct Case {
    std::vector<std::string> include, exclude;
    std::vector<std::string> found;  // below dir
  };
  const Case cases[] = {
      {{}, {}, {".hidden.en4", "a.en4", "b.txt", "new/d.en4", "new/deep/e.EN4", "old/c.en4"}},
      {{"*.en4"}, {}, {".hidden.en4", "a.en4", "new/d.en4", "old/c.en4"}},
      {{"*.en4", "*.EN4"}, {"old"}, {".hidden.en4", "a.en4", "new/d.en4", "new/deep/e.EN4"}},
      {{}, {"new/*", ".*"}, {"a.en4", "b.txt", "old/c.en4"}},
      {{"new/*.en4"}, {}, {"new/d.en4"}},
      {{"*/*"}, {"*/deep"}, {"new/d.en4", "old/c.en4"}},
      {{"[ab].*"}, {}, {"a.en4", "b.txt"}},
  };
  const std::string docs = (dir / "docs").string();
  for (const Case &c : cases) {
    Selection selection;
    selection.include = c.include;
    selection.exclude = c.exclude;
    std::vector<std::string> found;
    for (const Task &t :
         planBatch(Inputs{{docs, (dir / "named.txt").string()}, {}}, "out", ".txt", selection)) {
      // The named file is left out of the list, as it is expected in each case. The + 1 drops the
      // slash after the folder, leaving paths below docs.
      if (t.name != (dir / "named.txt").string()) found.push_back(t.name.substr(docs.size() + 1));
    }
    EXPECT_EQ(found, c.found) << ::testing::PrintToString(c.include) << " "
                              << ::testing::PrintToString(c.exclude);
    // Named last, it must be planned last, even with globs such as *.en4 that its name does not
    // match.
    EXPECT_EQ(
        planBatch(Inputs{{docs, (dir / "named.txt").string()}, {}}, "out", ".txt", selection).back().name,
        (dir / "named.txt").string());
  }
}

// Folders are listed on many threads at once, and the plan comes out the
// same as on one: every task in walk order, with the same outputs, sizes and
// clashes.
TEST(PlanBatch, TheSamePlanOnAnyNumberOfThreads) {
  TempDir dir;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 5; ++b) {
      const fs::path folder = dir / "docs" / std::to_string(a) / std::to_string(b);
      // The size is a + b + f, from 0 for 0/0/0.en4 up to 5 + 4 + 3 = 12, so sizes attached to the
      // wrong tasks would mostly show.
      for (int f = 0; f < 4; ++f)
        writeText(folder / (std::to_string(f) + ".en4"), std::string(a + b + f, 'x'));
    }
    writeText(dir / "docs" / std::to_string(a) / "z.en4", "x");
  }
  writeText(dir / "docs/skip/a.en4", "x");
  // The output folder given below is docs/out, so this file must not be planned as an input.
  writeText(dir / "docs/out/old.txt", "an earlier result");
  // The text is 41 bytes long, a size that the expected line further down repeats; changing the
  // words means changing that number.
  writeText(dir / "other/docs/1/0/0.en4", "its output is also that of docs/1/0/0.en4");
  fs::create_symlink(dir / "docs/0/z.en4", dir / "docs/link.en4");
  Selection selection;
  selection.exclude = {"skip"};
  // The first list holds names from the command line, the second holds listed names, which are
  // planned after them.
  const Inputs inputs{{(dir / "docs").string(), (dir / "other/docs").string()},
                      {(dir / "docs/0/z.en4").string()}};
  // Flattens a plan to one string a task, with name, output, size and error, so that comparing two
  // vectors also compares their order.
  auto plan = [&](unsigned threads) {
    std::vector<std::string> lines;
    for (const Task &t : planBatch(inputs, dir / "docs/out", ".txt", selection, threads))
      lines.push_back(t.name + " > " + t.output.string() + " " + std::to_string(t.size) + " " + t.error);
    return lines;
  };
  const std::vector<std::string> one = plan(1);
  // 120 numbered files, six z.en4, the link, the file in other/docs and the listed name make 129.
  // The folders skip and out add nothing.
  ASSERT_EQ(one.size(), 6u * 5 * 4 + 6 + 1 + 1 + 1);
  // The line ends in a space because the error after the size is empty.
  EXPECT_EQ(one.front(),
            (dir / "docs/0/0/0.en4").string() + " > " + (dir / "docs/out/docs/0/0/0.txt").string() + " 0 ");
  // The listed name is last, so the clash from other/docs stands just before it. The task still
  // carries its output and size beside the error.
  EXPECT_EQ(one[one.size() - 2], (dir / "other/docs/1/0/0.en4").string() + " > " +
                                     (dir / "docs/out/docs/1/0/0.txt").string() + " 41 " +
                                     (dir / "docs/out/docs/1/0/0.txt").string() + " is also the output of " +
                                     (dir / "docs/1/0/0.en4").string());
  for (const unsigned threads : {2u, 8u, 15u}) EXPECT_EQ(plan(threads), one) << threads << " threads";
}

TEST(PlanBatch, LeavesOutTheOutputFolderInsideAnInputFolder) {
  TempDir dir;
  writeText(dir / "docs/a.en4", "x");
  writeText(dir / "docs/out/a.txt", "an earlier result");
  const std::vector<Task> tasks = planBatch({(dir / "docs").string()}, dir / "docs/out", ".txt");
  // Without this rule a second run would take the results of the first as documents.
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].name, (dir / "docs/a.en4").string());
}

TEST(PlanBatch, RecordsProblemsWithTheInputThatHasThem) {
  TempDir dir;
  writeText(dir / "one/docs/x.en4", "x");
  writeText(dir / "two/docs/x.en4", "x");
  const std::vector<Task> tasks = planBatch(
      {(dir / "missing").string(), (dir / "one/docs").string(), (dir / "two/docs").string()}, "out", ".html");
  // A missing input still gets a task in its place, so the failure can be reported under its name
  // without stopping the others. A clash is charged to the later input, and the earlier one stays
  // good.
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].error, "No such file or directory");
  EXPECT_EQ(tasks[1].error, "");
  EXPECT_EQ(tasks[2].error, "out/docs/x.html is also the output of " + (dir / "one/docs/x.en4").string());
}

// A file given twice keeps its first output; the message names both inputs
// as they were given, and never the input against itself.
TEST(PlanBatch, AFileGivenTwiceIsNamedAsGiven) {
  TempDir dir;
  writeText(dir / "docs/a.en4", "x");
  const std::string docs = (dir / "docs").string();
  // Both spellings name one file; only the text differs, and the wording of the error depends on
  // that.
  const std::string a = docs + "/a.en4", dotted = docs + "/./a.en4";
  const std::vector<Task> tasks = planBatch({a, dotted, a, docs, docs}, "out", ".txt");
  ASSERT_EQ(tasks.size(), 5u);
  EXPECT_EQ(tasks[0].error, "");
  // A different spelling is told which earlier input it repeats. The same spelling would only be
  // named against itself, so it reads "given twice" instead.
  EXPECT_EQ(tasks[1].error, "the same file as " + a);
  EXPECT_EQ(tasks[2].error, "given twice");
  // Found in the folder: the same name as the first, and an output of its
  // own, below the folder's name.
  EXPECT_EQ(tasks[3].name, a);
  EXPECT_EQ(tasks[3].output, "out/docs/a.txt");
  EXPECT_EQ(tasks[3].error, "");
  // The second walk of docs finds the same name with the same output, out/docs/a.txt, so this one
  // is a repeat, unlike the task before it.
  EXPECT_EQ(tasks[4].error, "given twice");
}

TEST(PlanBatch, AnUnreadableFolderIsAFailureOfItsOwn) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop root from reading";
  TempDir dir;
  writeText(dir / "docs/ok.en4", "x");
  writeText(dir / "docs/private/secret.en4", "x");
  fs::permissions(dir / "docs/private", fs::perms::none);
  const std::vector<Task> tasks = planBatch({(dir / "docs").string()}, "out", ".txt");
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].name, (dir / "docs/ok.en4").string());
  // The task is named after the folder itself, since its files cannot be listed. The readable file
  // beside it is still planned.
  EXPECT_EQ(tasks[1].name, (dir / "docs/private").string());
  EXPECT_EQ(tasks[1].error, "Permission denied");
}

TEST(NameList, SplitsOnTheSeparatorOnlyAndSkipsEmptyNames) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    char separator;
    std::vector<std::string> names;
  };
  // With NUL as separator a newline is part of the name. That text needs the s suffix, as a plain
  // literal would end at its first NUL. Spaces, a leading dash and a carriage return are kept as
  // they are.
  const Case cases[] = {
      {"a.en4\nsub/b c.en4\n\n-dash\n", '\n', {"a.en4", "sub/b c.en4", "-dash"}},
      {"no end", '\n', {"no end"}},
      {"\n\n", '\n', {}},
      {"line\nbreak\0 lead\0\0tail"s, '\0', {"line\nbreak", " lead", "tail"}},
      {"crlf\r\n", '\n', {"crlf\r"}},
  };
  for (const Case &c : cases) EXPECT_EQ(splitNames(c.text, c.separator), c.names) << c.text;
}

// A listed name keeps its whole path below the output folder, so that a list
// made by find gives the tree it walked.
TEST(PlanBatch, ListedNamesKeepTheirPathBelowTheOutputFolder) {
  TempDir dir;
  writeText(dir / "docs/a.en4", "x");
  writeText(dir / "docs/sub/b.en4", "x");
  // An absolute name has its root dropped before it is placed below the output folder; otherwise
  // joining the two paths would discard "out".
  const fs::path abs = dir / "docs/a.en4";
  const std::string cwd = fs::current_path().string();
  fs::current_path(dir.path());
  // Five names give six tasks: the listed folder docs is walked and yields both of its files, each
  // already given above. The last name is refused for its .. although the file exists.
  const std::vector<Task> tasks = planBatch(
      Inputs{{}, {"docs/a.en4", "./docs/./sub/b.en4", abs.string(), "docs", "../docs/a.en4"}}, "out", ".txt");
  fs::current_path(cwd);
  std::vector<std::pair<std::string, std::string>> got;
  for (const Task &t : tasks)
    got.emplace_back(t.name, t.error.empty() ? t.output.string() : "error: " + t.error);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"docs/a.en4", "out/docs/a.txt"},
      {"./docs/./sub/b.en4", "out/docs/sub/b.txt"},
      {abs.string(), "out/" + abs.relative_path().replace_extension(".txt").string()},
      {"docs/a.en4", "error: given twice"},
      {"docs/sub/b.en4", "error: the same file as ./docs/./sub/b.en4"},
      {"../docs/a.en4", "error: a listed name must not climb out of its folder with .."},
  };
  EXPECT_EQ(got, want);
}

TEST(Shard, TheHashIsFnv1a64OfThePathBytes) {
  // With no bytes to mix in, FNV-1a returns its starting value. Shards planned in separate runs
  // only fit together if they all compute the same hash.
  EXPECT_EQ(pathHash(""), 0xcbf29ce484222325u);
  EXPECT_EQ(pathHash("a"), 0xaf63dc4c8601ec8cu);
  EXPECT_EQ(pathHash("foobar"), 0x85944171f73967e8u);
}

TEST(Shard, KFromOneToN) {
  // Zero can stand for refusal because K counts from 1.
  struct Case {
    std::string text;
    std::uint64_t index, count;  // 0: refused
    std::string error;
  };
  // The last number has twenty digits and exceeds the 64-bit maximum of 18446744073709551615. It
  // is refused as not a number and must not wrap round to some valid count.
  const Case cases[] = {
      {"1/1", 1, 1, ""},
      {"3/4", 3, 4, ""},
      {"4/4", 4, 4, ""},
      {"0/4", 0, 0, "0/4: K counts from 1 to N (4)"},
      {"5/4", 0, 0, "5/4: K counts from 1 to N (4)"},
      {"1/0", 0, 0, "1/0: N must be at least 1"},
      {"1", 0, 0, "1: not K/N (shard K of N, both whole numbers, e.g. 1/4)"},
      {"-1/4", 0, 0, "-1/4: not K/N (shard K of N, both whole numbers, e.g. 1/4)"},
      {"1/4x", 0, 0, "1/4x: not K/N (shard K of N, both whole numbers, e.g. 1/4)"},
      {"/4", 0, 0, "/4: not K/N (shard K of N, both whole numbers, e.g. 1/4)"},
      {"1/99999999999999999999", 0, 0,
       "1/99999999999999999999: not K/N (shard K of N, both whole numbers, e.g. 1/4)"},
  };
  for (const Case &c : cases) {
    std::string error;
    const std::optional<Shard> shard = parseShard(c.text, error);
    EXPECT_EQ(shard.has_value(), c.index != 0) << c.text;
    if (shard) {
      EXPECT_EQ(shard->index, c.index) << c.text;
      EXPECT_EQ(shard->count, c.count) << c.text;
    }
    // For an accepted shard this also checks that the error stayed empty.
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The shards of a plan split it: every task lands in exactly one, chosen by
// the hash of its path below the output folder ("a" hashes to 0 modulo 4).
// Outputs shared across shards are still found.
TEST(Shard, TheShardsPartitionThePlanAndSharedOutputsAreStillFound) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) writeText(dir / ("docs/d" + std::to_string(i) + ".en4"), "x");
  writeText(dir / "a", "x");
  writeText(dir / "a.doc", "x");  // the same output as a
  // The order matters: a comes before a.doc, so a keeps out/a.txt and a.doc gets the error.
  const std::vector<std::string> named = {(dir / "docs").string(), (dir / "a").string(),
                                          (dir / "a.doc").string()};
  const std::vector<Task> all = planBatch(named, "out", ".txt");
  // A multiset keeps repeats, so a task that landed in two shards would be counted twice and
  // differ from the whole plan.
  std::multiset<std::string> seen;
  for (std::uint64_t k = 1; k <= 4; ++k) {
    for (const Task &t : planBatch(Inputs{named, {}}, "out", ".txt", Selection{Shard{k, 4}, {}, {}})) {
      seen.insert(t.name + " " + t.error);
      if (t.name == (dir / "a").string()) {
        // pathHash("a") ends in the byte 8c, which is 140 and divides by 4, so the remainder is 0.
        // K counts from 1, which makes that the first shard.
        EXPECT_EQ(k, 1u);
      }
    }
  }
  std::multiset<std::string> whole;
  for (const Task &t : all) whole.insert(t.name + " " + t.error);
  // Equality means no task is lost or doubled. As the errors are compared too, each shard must
  // judge clashes against the whole plan and not just its own tasks.
  EXPECT_EQ(seen, whole);
  EXPECT_EQ(
      whole.count((dir / "a.doc").string() + " out/a.txt is also the output of " + (dir / "a").string()), 1u);
}

}  // namespace
}  // namespace en4::converter
