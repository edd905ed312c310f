#include "en4/host/filter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "host_test_support.h"

namespace en4::host {
namespace {

using hosttest::Fake;

TEST(FilterLoad, RealLibraryGivesItsIdentityAndSizes) {
  Filter filter(hosttest::filterPath());
  EXPECT_EQ(filter.path(), hosttest::filterPath());
  EXPECT_EQ(filter.formatName(), "Enable Word Processor 4.x");
  EXPECT_EQ(filter.saveSize(), 428u);
  // 916 where references are 32-bit; the stream data grows with wider ones.
  EXPECT_GE(filter.streamDataSize(), 916u);
  const Entries &e = filter.entries();
  EXPECT_NE(e.streamOpen, nullptr);
  EXPECT_NE(e.streamRead, nullptr);
  EXPECT_NE(e.setSoRtn, nullptr);
  EXPECT_NE(e.doSpecial, nullptr);

  // A moved filter keeps working; the emptied one reports nothing.
  Filter moved(std::move(filter));
  EXPECT_EQ(moved.formatName(), "Enable Word Processor 4.x");
  EXPECT_EQ(filter.formatName(), "");
  EXPECT_EQ(filter.entries().streamRead, nullptr);
}

struct BadLibrary {
  const char *label;
  std::string path;
  int fakeMode;
  const char *reason;  // part of the message besides the path
};

TEST(FilterLoad, FailuresNameThePathAndTheReason) {
  hosttest::TempDir dir;
  std::string text = dir.write("not-a-library.so", "plain text").string();
  const BadLibrary cases[] = {
      {"missing file", (dir.path() / "missing.so").string(), -1, "No such file"},
      {"not a shared library", text, -1, "not-a-library.so"},
      {"no entry table", hosttest::noEntryPath(), -1, "VwGetRtns"},
      {"incomplete entry table", hosttest::fakeFilterPath(), Fake::kShortTable, "slot 3"},
  };
  for (const BadLibrary &c : cases) {
    SCOPED_TRACE(c.label);
    if (c.fakeMode >= 0) Fake::setMode(c.fakeMode);
    try {
      Filter filter(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const LoadError &e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_EQ(e.path(), c.path);
    }
  }
  Fake::setMode(Fake::kNormal);
}

TEST(FilterLoad, BareNameMeansTheCurrentDirectory) {
  // Without a slash the name is a file here, not a search of the loader's
  // library path (where a library of that name might well exist).
  hosttest::TempDir dir;
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  try {
    Filter filter("libc.so.6");
    ADD_FAILURE() << "loaded";
  } catch (const LoadError &e) {
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }
  std::filesystem::create_symlink(hosttest::filterPath(), dir.path() / "copy.so");
  EXPECT_EQ(Filter("copy.so").formatName(), "Enable Word Processor 4.x");
  std::filesystem::current_path(previous);
}

TEST(FilterLoad, InstalledNameGoesThroughTheLoadersSearch) {
  // A library already loaded answers to its soname, wherever its file lies.
  Filter byPath(hosttest::filterPath());
  Filter installed = Filter::loadInstalled("libvs_en4.so.1");
  EXPECT_EQ(installed.formatName(), "Enable Word Processor 4.x");
  EXPECT_EQ(std::filesystem::canonical(installed.path()), std::filesystem::canonical(hosttest::filterPath()));

  for (const std::string name : {"libvs_en4_nowhere.so.1", "./libvs_en4.so.1", ""}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(Filter::loadInstalled(name), LoadError);
  }
}

TEST(FilterDefaultPath, EnvironmentFirstThenBesideTheExecutable) {
  std::string saved = hosttest::filterPath();
  setenv("EN4_FILTER", "/somewhere/else.so", 1);
  EXPECT_EQ(Filter::defaultPath(), "/somewhere/else.so");

  // Empty counts as unset. The build puts the library beside this test.
  setenv("EN4_FILTER", "", 1);
  auto beside = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libvs_en4.so";
  EXPECT_EQ(Filter::defaultPath(), beside.string());
  unsetenv("EN4_FILTER");
  EXPECT_EQ(Filter::defaultPath(), beside.string());
  EXPECT_EQ(Filter(Filter::defaultPath()).formatName(), "Enable Word Processor 4.x");
  setenv("EN4_FILTER", saved.c_str(), 1);
}

}  // namespace
}  // namespace en4::host
