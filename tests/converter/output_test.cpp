// Writing outputs: complete or absent, never replacing without force, and no
// temporary file left behind on any path.
#include "output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run_en4.h"

namespace en4::converter {
namespace {

namespace fs = std::filesystem;
using test::listFiles;
using test::readText;
using test::TempDir;

TEST(WriteOutputFile, CreatesFoldersAndGivesOrdinaryPermissions) {
  TempDir dir;
  const fs::path target = dir / "a/b/out.txt";
  writeOutputFile(target, "hello", false);
  EXPECT_EQ(readText(target), "hello");
  EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"a/b/out.txt"});

  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(WriteOutputFile, ReplacesAnExistingFileOnlyWithForce) {
  TempDir dir;
  const fs::path target = dir / "out.txt";
  test::writeText(target, "old");
  try {
    writeOutputFile(target, "new", false);
    FAIL() << "an existing output was replaced";
  } catch (const OutputError &e) {
    EXPECT_EQ(std::string(e.what()), target.string() + ": already exists (use --force to replace it)");
  }
  EXPECT_EQ(readText(target), "old");
  EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"out.txt"});

  writeOutputFile(target, "new", true);
  EXPECT_EQ(readText(target), "new");
  EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(WriteOutputFile, FailsCleanlyWhereNothingCanBeWritten) {
  TempDir dir;
  test::writeText(dir / "file", "x");
  // A folder in the way of the file, and a file in the way of a folder.
  fs::create_directories(dir / "taken.txt");
  EXPECT_THROW(writeOutputFile(dir / "taken.txt", "data", true), OutputError);
  EXPECT_THROW(writeOutputFile(dir / "file/sub/out.txt", "data", false), OutputError);
  EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"file"});
  EXPECT_TRUE(fs::is_directory(dir / "taken.txt"));
}

TEST(PrepareOutputFolder, CreatesTheFolderOrSaysWhyNot) {
  TempDir dir;
  prepareOutputFolder(dir / "new/out");
  EXPECT_TRUE(fs::is_directory(dir / "new/out"));

  test::writeText(dir / "file", "x");
  EXPECT_THROW(prepareOutputFolder(dir / "file"), OutputError);
  EXPECT_THROW(prepareOutputFolder(dir / "file/out"), OutputError);
  if (::geteuid() != 0) {
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    try {
      prepareOutputFolder(dir / "locked");
      FAIL() << "a read-only folder was taken as writable";
    } catch (const OutputError &e) {
      EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace en4::converter
