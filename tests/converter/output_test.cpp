// Writing outputs: complete or absent, never replacing without force, and no
// temporary file left behind on any path.
#include "output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "run_en4.h"

namespace en4::converter {
namespace {

namespace fs = std::filesystem;
using test::listFiles;
using test::readText;
using test::TempDir;

// `data` written to `target` at once through a PendingFile.
void writeOutputFile(const fs::path &target, std::string_view data, bool force) {
  PendingFile file(target, force);
  file.stream().write(data.data(), static_cast<std::streamsize>(data.size()));
  file.commit();
}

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

// Bytes that show where each one came from, in pieces of every size the
// buffer treats differently: small ones gathered, large ones handed on.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

void writeInPieces(std::ostream &out, const std::string &data) {
  const std::size_t sizes[] = {1, 100, BlockOutput::kBlock / 4, 3, BlockOutput::kBlock + 5, 4096};
  std::size_t at = 0;
  for (std::size_t k = 0; at < data.size(); ++k) {
    const std::size_t n = std::min(sizes[k % std::size(sizes)], data.size() - at);
    if (n == 1) {
      out.put(data[at]);
    } else {
      out.write(data.data() + at, static_cast<std::streamsize>(n));
    }
    at += n;
  }
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const std::string &value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char *name_;
  std::optional<std::string> old_;
};

// Files may grow to `bytes` at most while the object lives; a write beyond
// fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

TEST(PendingFile, LargeOutputsKeepEveryByteAndAppearOnlyOnCommit) {
  TempDir dir;
  const fs::path target = dir / "sub/out.txt";
  const std::string data = pattern(3 * BlockOutput::kBlock + 12345);
  PendingFile file(target, false);
  writeInPieces(file.stream(), data);
  EXPECT_FALSE(file.failed()) << file.error();
  // Written so far: only the temporary file beside the target.
  const std::vector<std::string> before = listFiles(dir.path());
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].rfind("sub/.out.txt.", 0), 0u) << before[0];
  file.commit();
  EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"sub/out.txt"});
  EXPECT_EQ(readText(target), data);
}

TEST(PendingFile, LeavesNothingWithoutCommit) {
  TempDir dir;
  {
    // Nothing handed on yet: not even the folder is made.
    PendingFile file(dir / "a/b/out.txt", false);
    file.stream() << "a little";
  }
  EXPECT_FALSE(fs::exists(dir / "a"));
  {
    PendingFile file(dir / "out.txt", false);
    writeInPieces(file.stream(), pattern(2 * BlockOutput::kBlock));
    EXPECT_EQ(listFiles(dir.path()).size(), 1u);
  }
  EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{});

  // An empty result still gives its file.
  PendingFile empty(dir / "empty.txt", false);
  empty.commit();
  EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"empty.txt"});
  EXPECT_EQ(readText(dir / "empty.txt"), "");
}

TEST(PendingFile, AWriteErrorIsKeptAndLeavesNoFile) {
  TempDir dir;
  const fs::path target = dir / "out.txt";
  {
    FileSizeLimit limit(BlockOutput::kBlock);
    PendingFile file(target, false);
    writeInPieces(file.stream(), pattern(4 * BlockOutput::kBlock));
    EXPECT_TRUE(file.failed());
    EXPECT_FALSE(file.stream().good());
    EXPECT_EQ(file.error(), target.string() + ": cannot write: File too large");
    try {
      file.commit();
      ADD_FAILURE() << "a file that could not be written was committed";
    } catch (const OutputError &e) {
      EXPECT_EQ(std::string(e.what()), file.error());
    }
  }
  EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{});
}

// Standard output as a file that holds the document itself, appended to: the
// output is spooled (the document must not grow while it is read), and the
// kernel's copy between files does not take a file opened for appending.
struct SpooledTarget {
  fs::path path;
  int fd;
};

SpooledTarget spooledTarget(const fs::path &dir) {
  const fs::path path = dir / "copy";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  return {path, fd};
}

// Everything a pipe carries until its writing end is closed.
std::string drain(int fd) {
  std::string all;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    all.append(buffer, static_cast<std::size_t>(n));
  return all;
}

TEST(StandardOutput, SpooledCopiesEverythingAndLeavesNoFileInTheTemporaryFolder) {
  TempDir dir;
  fs::create_directories(dir / "tmp");
  const ScopedEnv tmpdir("TMPDIR", (dir / "tmp").string());
  const std::string data = pattern(3 * BlockOutput::kBlock + 777);
  {
    const SpooledTarget target = spooledTarget(dir.path());
    StandardOutput out(target.fd, target.path.string());
    EXPECT_FALSE(out.cutsBack());
    writeInPieces(out.stream(), data);
    EXPECT_EQ(readText(target.path), "");                           // held back
    EXPECT_EQ(listFiles(dir / "tmp"), std::vector<std::string>{});  // in a file without a name
    out.finish();
    ::close(target.fd);
    EXPECT_EQ(readText(target.path), data);
  }
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  std::string carried;
  std::thread reader([&] { carried = drain(pipeEnds[0]); });
  {
    StandardOutput out(pipeEnds[1], "");
    EXPECT_FALSE(out.cutsBack());
    writeInPieces(out.stream(), data);
    out.finish();
  }
  ::close(pipeEnds[1]);
  reader.join();
  ::close(pipeEnds[0]);
  EXPECT_EQ(carried, data);
  EXPECT_EQ(listFiles(dir / "tmp"), std::vector<std::string>{});
}

TEST(StandardOutput, WithoutATemporaryFolderTheOutputIsHeldInMemory) {
  TempDir dir;
  const ScopedEnv tmpdir("TMPDIR", (dir / "missing").string());
  const std::string data = pattern(2 * BlockOutput::kBlock + 1);
  const SpooledTarget target = spooledTarget(dir.path());
  {
    StandardOutput out(target.fd, target.path.string());
    writeInPieces(out.stream(), data);
    EXPECT_FALSE(out.failed()) << out.error();
    EXPECT_EQ(readText(target.path), "");
    out.finish();
  }
  ::close(target.fd);
  EXPECT_EQ(readText(target.path), data);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(StandardOutput, ASpoolWriteErrorIsNamedAndNothingIsCopied) {
  TempDir dir;
  fs::create_directories(dir / "tmp");
  const ScopedEnv tmpdir("TMPDIR", (dir / "tmp").string());
  const SpooledTarget target = spooledTarget(dir.path());
  {
    FileSizeLimit limit(BlockOutput::kBlock);
    StandardOutput out(target.fd, target.path.string());
    writeInPieces(out.stream(), pattern(4 * BlockOutput::kBlock));
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(out.error(), "standard output: cannot write the temporary file in " + (dir / "tmp").string() +
                               ": File too large");
    EXPECT_THROW(out.finish(), OutputError);
  }
  ::close(target.fd);
  EXPECT_EQ(readText(target.path), "");
  EXPECT_EQ(listFiles(dir / "tmp"), std::vector<std::string>{});
}

// A regular file written at its end takes the output straight, and is cut
// back to what it held when the output is not finished; only while it holds
// nothing else, though, and a file written in its middle is spooled instead.
TEST(StandardOutput, AFileWrittenStraightIsCutBackUnlessOthersWroteToo) {
  struct Case {
    const char *name;
    const char *before;  // the file's bytes when the output begins
    int flags;
    off_t at;               // where its descriptor stands
    const char *meanwhile;  // appended by another writer while the output is written
    bool cutsBack;
    const char *afterFailure;  // nullptr: what it held, before + the output + meanwhile
  };
  const Case cases[] = {
      {"new file", "", O_TRUNC, 0, "", true, ""},
      {"appended to", "former\n", O_APPEND, 7, "", true, "former\n"},
      {"at the end", "former\n", 0, 7, "", true, "former\n"},
      {"another writer too", "former\n", O_APPEND, 7, "other\n", true, nullptr},
      {"in the middle", "0123456789", 0, 0, "", false, "0123456789"},
  };
  TempDir dir;
  fs::create_directories(dir / "tmp");
  const ScopedEnv tmpdir("TMPDIR", (dir / "tmp").string());
  const std::string data = pattern(2 * BlockOutput::kBlock + 99);
  for (const Case &c : cases) {
    for (const bool finished : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (finished ? ", finished" : ", failed"));
      const fs::path path = dir / "out";
      test::writeText(path, c.before);
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | c.flags);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::lseek(fd, c.at, SEEK_SET), c.at);
      {
        StandardOutput out(fd, "");
        EXPECT_EQ(out.cutsBack(), c.cutsBack);
        writeInPieces(out.stream(), data);
        out.stream().flush();
        const int other = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_TRUE(writeAll(other, c.meanwhile));
        ::close(other);
        if (finished) out.finish();
      }
      const std::string written = std::string(c.before).substr(0, static_cast<std::size_t>(c.at)) + data;
      const std::string expected =
          finished || c.afterFailure == nullptr ? written + c.meanwhile : c.afterFailure;
      const std::string now = readText(path);
      EXPECT_TRUE(now == expected) << now.size() << " bytes, not " << expected.size();
      // Cut back, the descriptor stands at the file's end again.
      if (!finished && c.cutsBack && c.afterFailure != nullptr) {
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(expected.size()));
      }
      ::close(fd);
    }
  }
  EXPECT_EQ(listFiles(dir / "tmp"), std::vector<std::string>{});
}

// A terminating signal that cuts the file back after the last write, while
// the conversion finishes, leaves no output that finish() may call whole. (In
// a process of its own: taking the temporaries back is for good.)
TEST(StandardOutput, ACutBackAfterTheLastWriteIsNoSuccess) {
  TempDir dir;
  const fs::path path = dir / "out";
  test::writeText(path, "former\n");
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EXIT(
      {
        StandardOutput out(fd, "");
        writeInPieces(out.stream(), pattern(BlockOutput::kBlock + 5));
        out.stream().flush();
        abandonTemporaryFiles();  // what the thread that takes the signal does
        try {
          out.finish();
        } catch (const OutputError &e) {
          std::fprintf(stderr, "%s\n", e.what());
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "standard output: interrupted");
  ::close(fd);
  EXPECT_EQ(readText(path), "former\n");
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
