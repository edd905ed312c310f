#include "en4/host/files.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "host_test_support.h"

namespace en4::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string readAll(BlockFile *f, std::uint32_t max = 4096) {
  std::string out(max, '\0');
  std::uint32_t count = 12345;
  EXPECT_EQ(f->Read(f, out.data(), max, &count), 0);
  out.resize(count);
  return out;
}

TEST(HostFileOpen, FailuresNameThePath) {
  hosttest::TempDir dir;
  struct Case {
    std::filesystem::path path;
    int error;
  } cases[] = {{dir.path() / "missing.wpd", ENOENT}, {dir.path(), EISDIR}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    try {
      HostFile::openPath(c.path.string());
      ADD_FAILURE() << "opened";
    } catch (const std::system_error &e) {
      EXPECT_EQ(e.code().value(), c.error);
      EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos) << e.what();
    }
  }
}

// The same operations over a file on disk and over bytes in memory.
class HostFileOps : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      file_ = HostFile::openPath(dir_.write("doc", "0123456789").string());
    } else {
      file_ = HostFile::fromMemory(Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    }
    f_ = file_->blockFile();
    ASSERT_EQ(HostFile::fromBlockFile(f_), file_.get());
  }
  std::uint32_t tell() {
    std::uint32_t pos = 777;
    EXPECT_EQ(f_->Tell(f_, &pos), 0);
    return pos;
  }

  hosttest::TempDir dir_;
  std::unique_ptr<HostFile> file_;
  BlockFile *f_ = nullptr;
};

TEST_P(HostFileOps, ReadSeekTell) {
  EXPECT_EQ(readAll(f_, 4), "0123");
  EXPECT_EQ(tell(), 4u);
  EXPECT_EQ(readAll(f_), "456789");
  EXPECT_EQ(readAll(f_), "");  // at the end: success with count 0

  EXPECT_EQ(f_->Seek(f_, 2, -3), 0);
  EXPECT_EQ(tell(), 7u);
  EXPECT_EQ(readAll(f_), "789");
  EXPECT_EQ(f_->Seek(f_, 0, 2), 0);
  EXPECT_EQ(readAll(f_, 3), "234");

  // Past the end is a position like any other; it reads nothing.
  EXPECT_EQ(f_->Seek(f_, 2, 100), 0);
  EXPECT_EQ(tell(), 110u);
  EXPECT_EQ(readAll(f_), "");
  // A mode 0 offset is an unsigned position: -1 is 0xFFFFFFFF, not an error.
  EXPECT_EQ(f_->Seek(f_, 0, -1), 0);
  EXPECT_EQ(tell(), 0xFFFFFFFFu);
  EXPECT_EQ(readAll(f_), "");

  // Before the start and unknown modes fail and leave the position alone.
  EXPECT_EQ(f_->Seek(f_, 0, 5), 0);
  EXPECT_NE(f_->Seek(f_, 2, -11), 0);
  EXPECT_NE(f_->Seek(f_, 7, 0), 0);
  EXPECT_EQ(tell(), 5u);
  EXPECT_EQ(f_->Seek(f_, 1, -2), 0);
  EXPECT_EQ(readAll(f_, 1), "3");

  // Close leaves a file the host owns alone.
  EXPECT_EQ(f_->Close(f_), 0);
  EXPECT_EQ(f_->Seek(f_, 0, 0), 0);
  EXPECT_EQ(readAll(f_, 1), "0");
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, HostFileOps, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &p) { return p.param ? "Disk" : "Memory"; });

// Open through a file's operations, the way the filter reaches it.
BlockFile *openBeside(BlockFile *parent, const std::string &name, std::int32_t kind = 9) {
  BaseNameSpec named{};
  named.file = parent;
  std::strncpy(named.name, name.c_str(), sizeof named.name - 1);
  BlockFile *out = nullptr;
  const void *arg = kind == 9 ? static_cast<const void *>(&named) : name.c_str();
  if (parent->Open(&out, kind, arg, 1) != 0) return nullptr;
  return out;
}

// A file on disk is read ahead in blocks: reads of every size, at every
// place, across block ends and after seeks back, give the file's bytes, and
// a file that grows after its end was read shows what was added.
TEST(HostFileReadAhead, ReadsGiveTheFilesBytesWherePlaced) {
  hosttest::TempDir dir;
  std::string content(700 * 1024 + 13, '\0');
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  const std::filesystem::path path = dir.write("doc", content);
  auto file = HostFile::openPath(path.string());
  BlockFile *f = file->blockFile();

  std::string seen;
  const std::uint32_t sizes[] = {2048, 1, 4093, 300 * 1024, 2048, 77};
  for (std::size_t k = 0; seen.size() < content.size(); ++k) {
    const std::string got = readAll(f, sizes[k % std::size(sizes)]);
    ASSERT_FALSE(got.empty()) << "at " << seen.size();
    seen += got;
  }
  EXPECT_EQ(seen, content);
  EXPECT_EQ(readAll(f), "");

  for (const std::uint32_t at : {0u, 262143u, 262144u, 500000u, 5u}) {
    ASSERT_EQ(f->Seek(f, 0, static_cast<std::int32_t>(at)), 0);
    EXPECT_EQ(readAll(f, 2048), content.substr(at, 2048)) << "at " << at;
  }

  ASSERT_EQ(f->Seek(f, 2, -10), 0);
  EXPECT_EQ(readAll(f), content.substr(content.size() - 10));
  {
    std::FILE *grow = std::fopen(path.c_str(), "ab");
    ASSERT_NE(grow, nullptr);
    std::fputs("appended", grow);
    std::fclose(grow);
  }
  EXPECT_EQ(readAll(f), "appended");
}

// A small file is read through a block no larger than it needs; reads
// larger than the file, and the bytes added after it was opened, are all
// there.
TEST(HostFileReadAhead, ASmallFileThatGrowsIsReadWhole) {
  hosttest::TempDir dir;
  std::string content(100, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  const std::filesystem::path path = dir.write("doc", content);
  auto file = HostFile::openPath(path.string());
  BlockFile *f = file->blockFile();
  EXPECT_EQ(readAll(f, 30), content.substr(0, 30));
  {
    std::FILE *grow = std::fopen(path.c_str(), "ab");
    ASSERT_NE(grow, nullptr);
    const std::string more(9000, 'z');
    std::fputs(more.c_str(), grow);
    std::fclose(grow);
    content += more;
  }
  std::string seen = content.substr(0, 30);
  for (std::string got; !(got = readAll(f, 2048)).empty();) seen += got;
  EXPECT_EQ(seen, content);
  for (const std::uint32_t at : {0u, 99u, 4095u, 8000u}) {
    ASSERT_EQ(f->Seek(f, 0, static_cast<std::int32_t>(at)), 0);
    EXPECT_EQ(readAll(f, 5000), content.substr(at, 5000)) << "at " << at;
  }
}

// Documents opened one after another under one name of a folder that
// names another folder each time (the working folder changed, a link
// pointed elsewhere) find their further files in the folder they are in.
TEST(HostFileOpenBeside, EachDocumentLooksBesideItselfWhereverANameLeads) {
  hosttest::TempDir root;
  for (const char *side : {"a", "b"}) {
    root.write(std::string(side) + "/docs/doc.wpd", "document");
    root.write(std::string(side) + "/docs/beside.txt", side);
  }
  const std::filesystem::path cwd = std::filesystem::current_path();
  for (const char *side : {"a", "b", "a"}) {
    std::filesystem::current_path(root.path() / side);
    auto parent = HostFile::openPath("docs/doc.wpd");
    BlockFile *child = openBeside(parent->blockFile(), "beside.txt");
    ASSERT_NE(child, nullptr) << side;
    EXPECT_EQ(readAll(child), side);
    child->Close(child);
  }
  std::filesystem::current_path(cwd);
  const std::filesystem::path link = root.path() / "current";
  for (const char *side : {"a", "b"}) {
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(root.path() / side / "docs", link);
    auto parent = HostFile::openPath((link / "doc.wpd").string());
    BlockFile *child = openBeside(parent->blockFile(), "beside.txt");
    ASSERT_NE(child, nullptr) << side;
    EXPECT_EQ(readAll(child), side);
    child->Close(child);
  }
}

TEST(HostFileOpenBeside, FindsOnlyFilesInTheParentsDirectory) {
  hosttest::TempDir root;
  std::filesystem::path docs = root.path() / "docs";
  root.write("docs/doc.wpd", "document");
  root.write("docs/beside.txt", "beside");
  root.write("docs/sub/below.txt", "below");
  root.write("secret.txt", "secret");
  std::filesystem::create_symlink(root.path() / "secret.txt", docs / "link-out");
  std::filesystem::create_symlink(docs / "beside.txt", docs / "link-in");

  auto parent = HostFile::openPath((docs / "doc.wpd").string());
  BlockFile *child = openBeside(parent->blockFile(), "beside.txt");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(readAll(child), "beside");
  // A file opened this way can open its own siblings; Close releases it.
  BlockFile *sibling = openBeside(child, "link-in");
  ASSERT_NE(sibling, nullptr);
  EXPECT_EQ(readAll(sibling), "beside");
  EXPECT_EQ(sibling->Close(sibling), 0);
  EXPECT_EQ(child->Close(child), 0);

  const std::string refused[] = {"../secret.txt",
                                 "sub/below.txt",
                                 "sub\\below.txt",
                                 "c:secret.txt",
                                 (root.path() / "secret.txt").string(),
                                 "link-out",
                                 "..",
                                 ".",
                                 "",
                                 "sub",
                                 "missing.txt"};
  for (const std::string &name : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(openBeside(parent->blockFile(), name), nullptr);
  }
  // A bare name carries no parent to look beside: refused whatever it names.
  EXPECT_EQ(openBeside(parent->blockFile(), "beside.txt", 1), nullptr);
  EXPECT_EQ(openBeside(parent->blockFile(), (docs / "beside.txt").string(), 1), nullptr);

  // A base name that fills the whole field without its NUL is refused.
  BaseNameSpec unterminated{};
  unterminated.file = parent->blockFile();
  std::memset(unterminated.name, 'a', sizeof unterminated.name);
  BlockFile *out = nullptr;
  EXPECT_NE(parent->blockFile()->Open(&out, 9, &unterminated, 1), 0);
}

TEST(HostFileOpenBeside, MemoryFilesLookInTheirDirectoryIfAny) {
  hosttest::TempDir dir;
  dir.write("beside.txt", "beside");
  auto anchored = HostFile::fromMemory(Bytes{1, 2}, dir.path().string());
  BlockFile *child = openBeside(anchored->blockFile(), "beside.txt");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(readAll(child), "beside");
  child->Close(child);

  auto floating = HostFile::fromMemory(Bytes{1, 2});
  EXPECT_EQ(openBeside(floating->blockFile(), "beside.txt"), nullptr);
}

TEST(HostFileOpenBeside, FilterFallsBackToTheBaseName) {
  // The filter's own open tries the whole name, then its base name beside
  // the parent: a path from elsewhere ends up at the file next door.
  void *lib = dlopen(hosttest::filterPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto blockOpen =
      reinterpret_cast<BlockFile *(*)(BlockFile *, const char *, std::uint32_t)>(dlsym(lib, "VwBlockOpen"));
  auto blockClose = reinterpret_cast<std::int32_t (*)(BlockFile *)>(dlsym(lib, "VwBlockClose"));
  ASSERT_NE(blockOpen, nullptr);
  ASSERT_NE(blockClose, nullptr);

  hosttest::TempDir dir;
  dir.write("beside.txt", "beside");
  auto parent = HostFile::openPath(dir.write("doc.wpd", "x").string());
  BlockFile *f = blockOpen(parent->blockFile(), "C:\\OTHER\\DIR\\beside.txt", 0);
  ASSERT_NE(f, reinterpret_cast<BlockFile *>(-1));
  EXPECT_EQ(readAll(f), "beside");
  EXPECT_EQ(blockClose(f), 0);
  EXPECT_EQ(blockOpen(parent->blockFile(), "/etc/passwd", 0), reinterpret_cast<BlockFile *>(-1));
  dlclose(lib);
}

}  // namespace
}  // namespace en4::host
