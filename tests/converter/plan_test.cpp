// From command-line inputs to documents and outputs.
#include "plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
  const std::vector<std::pair<std::string, std::string>> want = {
      {docs + "/a/.hidden", "out/a/.hidden.txt"}, {docs + "/a/deep/c.EN4", "out/a/deep/c.txt"},
      {docs + "/a/noext", "out/a/noext.txt"},     {docs + "/b.en4", "out/b.txt"},
      {docs + "/link.en4", "out/link.txt"},       {(dir / "single.doc.en4").string(), "out/single.doc.txt"},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(tasks[3].size, 5u);
}

TEST(PlanBatch, LeavesOutTheOutputFolderInsideAnInputFolder) {
  TempDir dir;
  writeText(dir / "docs/a.en4", "x");
  writeText(dir / "docs/out/a.txt", "an earlier result");
  const std::vector<Task> tasks = planBatch({(dir / "docs").string()}, dir / "docs/out", ".txt");
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].name, (dir / "docs/a.en4").string());
}

TEST(PlanBatch, RecordsProblemsWithTheInputThatHasThem) {
  TempDir dir;
  writeText(dir / "one/x.en4", "x");
  writeText(dir / "two/x.en4", "x");
  const std::vector<Task> tasks =
      planBatch({(dir / "missing").string(), (dir / "one").string(), (dir / "two").string()}, "out", ".html");
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].error, "No such file or directory");
  EXPECT_EQ(tasks[1].error, "");
  EXPECT_EQ(tasks[2].error, "out/x.html is also the output of " + (dir / "one/x.en4").string());
}

// A file given twice keeps its first output; the message names both inputs
// as they were given, and never the input against itself.
TEST(PlanBatch, AFileGivenTwiceIsNamedAsGiven) {
  TempDir dir;
  writeText(dir / "docs/a.en4", "x");
  const std::string docs = (dir / "docs").string();
  const std::string a = docs + "/a.en4", dotted = docs + "/./a.en4";
  const std::vector<Task> tasks = planBatch({a, dotted, a, docs}, "out", ".txt");
  ASSERT_EQ(tasks.size(), 4u);
  EXPECT_EQ(tasks[0].error, "");
  EXPECT_EQ(tasks[1].error, "the same file as " + a);
  EXPECT_EQ(tasks[2].error, "given twice");
  EXPECT_EQ(tasks[3].name, a);  // found in the folder: the same name as the first
  EXPECT_EQ(tasks[3].error, "given twice");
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
  EXPECT_EQ(tasks[1].name, (dir / "docs/private").string());
  EXPECT_EQ(tasks[1].error, "Permission denied");
}

}  // namespace
}  // namespace en4::converter
