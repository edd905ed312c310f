// Block file access: read, seek, tell, close, and opening a further file by
// name with the fallback to its base name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_file.h"
#include "test_host.h"

namespace en4::test {
namespace {

// Drives the exported block file calls against scripted host files and compares the log those
// files keep with the calls expected. ScriptFile queues read results and failures, while MemFile
// records the Open calls and hands out the file set in openResult. The open tests follow one path:
// the full name first, then its base name, then the failure value. The last tests put a CharStream
// on top and check which of the two files gets read and closed.
BlockFile *const kOpenFailed = reinterpret_cast<BlockFile *>(~std::uintptr_t{0});
// Failure is a pointer with all bits set, not null, so a caller has to compare with this value.
CharStream *const kStreamFailed = reinterpret_cast<CharStream *>(~std::uintptr_t{0});

struct ReadCase {
  std::uint32_t count;       // as the host passes it
  std::uint32_t overReport;  // added to the count the Read reports
  std::string log;
  std::uint16_t stored;
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << "count 0x" << std::hex << c.count; }

class BlockRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BlockRead, PassesAndStoresOnlyTheLow16BitsOfTheCount) {
  ScriptFile file(Pattern(10));
  file.reads.push_back(OverReport(GetParam().overReport));
  std::vector<std::uint8_t> dst(16, 0xCC);
  // A start value that no case expects, so a count left unstored shows up.
  std::uint16_t got = 0xBEEF;
  EXPECT_EQ(VwBlockRead(file.file(), dst.data(), GetParam().count, &got), 0);
  EXPECT_EQ(file.takeLog(), GetParam().log);
  EXPECT_EQ(got, GetParam().stored);
  // Counts the bytes asked for, not those reported. With count 5 and 0x12340 added, the Read
  // reports 0x12345 = 74565 and 0x2345 is stored, yet five bytes were placed; using the report
  // here would run past both buffers.
  const std::size_t placed = GetParam().count & 0xFFFF;
  EXPECT_EQ(std::vector<std::uint8_t>(dst.begin(), dst.begin() + static_cast<long>(placed)),
            std::vector<std::uint8_t>(file.data.begin(), file.data.begin() + static_cast<long>(placed)));
}

INSTANTIATE_TEST_SUITE_P(Counts, BlockRead,
                         ::testing::Values(ReadCase{5, 0, "Read 5 -> 5", 5},
                                           ReadCase{0x10005, 0, "Read 5 -> 5", 5},
                                           ReadCase{0xFFFF0000u, 0, "Read 0 -> 0", 0},
                                           ReadCase{0x30000, 0x30000, "Read 0 -> 196608", 0},
                                           ReadCase{5, 0x12340, "Read 5 -> 74565", 0x2345}));

TEST(BlockFiles, FailuresOfTheHostBecomeMinusOne) {
  ScriptFile file(Pattern(10));
  std::uint8_t dst[8];
  std::uint16_t got = 0;
  // Each failure is switched on just before the call it belongs to, and the log shows that the
  // host was asked in all three cases.
  file.reads.push_back(Fail());
  EXPECT_EQ(VwBlockRead(file.file(), dst, 8, &got), -1);
  file.failSeek = true;
  EXPECT_EQ(VwBlockSeek(file.file(), 3, 0), -1);
  file.failTell = true;
  EXPECT_EQ(VwBlockTell(file.file()), -1);
  EXPECT_EQ(file.takeLog(), "Read 8 -> fail; Seek 0 3; Tell -> fail");
}

struct SeekCase {
  std::int32_t offset;
  std::uint32_t mode;
  std::string log;
};

void PrintTo(const SeekCase &c, std::ostream *os) { *os << "mode 0x" << std::hex << c.mode; }

class BlockSeek : public ::testing::TestWithParam<SeekCase> {};

// The caller gives offset then mode, the file's Seek takes mode then offset: offset 100 with mode
// 0x10002 arrives as Seek 2 100. Mode 0xFFFF arrives as 65535, not -1, so the 16 bits are widened
// without a sign.
TEST_P(BlockSeek, PassesTheModeFirstAndOnlyItsLow16Bits) {
  ScriptFile file(Pattern(10));
  EXPECT_EQ(VwBlockSeek(file.file(), GetParam().offset, GetParam().mode), 0);
  EXPECT_EQ(file.takeLog(), GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(Modes, BlockSeek,
                         ::testing::Values(SeekCase{100, 2, "Seek 2 100"}, SeekCase{7, 0, "Seek 0 7"},
                                           SeekCase{-3, 1, "Seek 1 -3"}, SeekCase{100, 0x10002, "Seek 2 100"},
                                           SeekCase{5, 0xFFFF, "Seek 65535 5"},
                                           SeekCase{5, 0xFFFFFFFFu, "Seek 65535 5"}));

TEST(BlockFiles, TellGivesThePositionAndCloseAnswersZero) {
  ScriptFile file(Pattern(10));
  file.pos = 1234;
  EXPECT_EQ(VwBlockTell(file.file()), 1234);
  // The file's own close result is dropped: -1 here still gives 0.
  file.closeResult = -1;
  EXPECT_EQ(VwBlockClose(file.file()), 0);
  EXPECT_EQ(file.takeLog(), "Tell -> 1234; Close");
}

// ---- VwBlockOpen -----------------------------------------------------------

struct OpenCase {
  std::string name;
  std::vector<std::string> opens;  // the Open calls made, in order
};

void PrintTo(const OpenCase &c, std::ostream *os) { *os << '"' << c.name.substr(0, 40) << '"'; }

class BaseNameFallback : public ::testing::TestWithParam<OpenCase> {};

TEST_P(BaseNameFallback, TriesTheNameThenItsBaseName) {
  BlockFile opened{};
  MemFile file;
  file.openResult = &opened;
  // Makes the Open of kind 1 fail, so the answer can come only from the second Open, of kind 9.
  file.failOpenKind = 1;
  EXPECT_EQ(VwBlockOpen(file.file(), GetParam().name.c_str(), 0xFFFFFFFFu), &opened);
  EXPECT_EQ(file.log, GetParam().opens);
}

std::string First(const std::string &name) { return "Open 1 " + name + " 1"; }
std::string Second(const std::string &base) { return "Open 9 " + base + " (self) 1"; }

OpenCase Case(const std::string &name, const std::string &base) {
  return {name, {First(name), Second(base)}};
}

// The longest base name that fits: 255 characters and the closing NUL fill the 256 bytes of
// BaseNameSpec.name.
const std::string kLong255(255, 'b');

// The cut is after the last slash, backslash or colon, except that a slash or backslash in first
// place is kept: /file stays whole while //file gives file. dir/ gives an empty base name, which
// is still opened. The case of 300 letters shows that the length of the directory part does not
// count.
INSTANTIATE_TEST_SUITE_P(Names, BaseNameFallback,
                         ::testing::Values(Case("dir/sub/file", "file"), Case("disk:file", "file"),
                                           Case("dir\\file", "file"), Case("a:b/c\\file", "file"),
                                           Case("file", "file"), Case("/file", "/file"),
                                           Case("\\file", "\\file"), Case("//file", "file"), Case("dir/", ""),
                                           Case("/", "/"), Case("dir/" + kLong255, kLong255),
                                           Case(std::string(300, 'd') + "/file", "file")));

TEST(BlockOpen, FirstOpenThatSucceedsIsTheOnlyOne) {
  BlockFile opened{};
  MemFile file;
  file.openResult = &opened;
  EXPECT_EQ(VwBlockOpen(file.file(), "dir/file", 0), &opened);
  EXPECT_EQ(file.log, std::vector<std::string>{First("dir/file")});
}

TEST(BlockOpen, FailsWhenBothOpensFail) {
  MemFile file;
  file.failOpenKind = -2;
  EXPECT_EQ(VwBlockOpen(file.file(), "dir/file", 0), kOpenFailed);
  EXPECT_EQ(file.log, (std::vector<std::string>{First("dir/file"), Second("file")}));
}

// An empty name is refused before any Open, unlike dir/, whose empty base name reaches the second
// Open.
TEST(BlockOpen, EmptyNameFailsWithoutAnOpen) {
  MemFile file;
  EXPECT_EQ(VwBlockOpen(file.file(), "", 0), kOpenFailed);
  EXPECT_TRUE(file.log.empty());
}

// 256 characters and the NUL need 257 bytes, one more than the record has. The first Open is still
// made, as it takes the full name as it stands.
TEST(BlockOpen, BaseNameTooLongForTheRecordFailsWithoutTheSecondOpen) {
  for (std::size_t length : {256u, 1000u}) {
    MemFile file;
    file.failOpenKind = 1;
    const std::string name = "dir/" + std::string(length, 'b');
    EXPECT_EQ(VwBlockOpen(file.file(), name.c_str(), 0), kOpenFailed) << length;
    EXPECT_EQ(file.log, std::vector<std::string>{First(name)}) << length;
  }
}

// ---- A CharStream over a further file ---------------------------------------

TEST(CharBlockOpen, WrapsTheOpenedFileAndCloseClosesIt) {
  for (bool fallback : {false, true}) {
    ScriptFile other(Pattern(10));
    MemFile file;  // the Open of this file hands out `other`
    file.openResult = other.file();
    if (fallback) file.failOpenKind = 1;
    CharStream *stream = VwBlockToChar(file.file());

    CharStream *opened = VwCharBlockOpen(stream, "dir/next", 0x10000u);
    ASSERT_NE(opened, kStreamFailed);
    ASSERT_NE(opened, nullptr);
    const std::vector<std::string> opens = fallback
                                               ? std::vector<std::string>{First("dir/next"), Second("next")}
                                               : std::vector<std::string>{First("dir/next")};
    EXPECT_EQ(file.log, opens);

    // The new stream reads `other` from its start.
    Proc *proc = VwAllocProc();
    VwStreamTell(opened, proc);
    EXPECT_EQ(GetInt(proc), other.data[0] | other.data[1] << 8);
    VwFreeProc(proc);
    // One buffer fill asks for 2048 bytes and gets the ten there are.
    EXPECT_EQ(other.takeLog(), "Tell -> 0; Read 2048 -> 10");

    EXPECT_EQ(VwCharBlockClose(opened), 0);
    EXPECT_EQ(other.takeLog(), "Close");
    EXPECT_EQ(VwCharToBlock(stream), file.file());
    EXPECT_EQ(file.log.size(), fallback ? 2u : 1u) << "the first file was used further";
  }
}

TEST(CharBlockOpen, FailsWhenTheFileCannotBeOpened) {
  for (const char *name : {"dir/next", ""}) {
    MemFile file;
    file.failOpenKind = -2;
    CharStream *stream = VwBlockToChar(file.file());
    EXPECT_EQ(VwCharBlockOpen(stream, name, 0), kStreamFailed) << '"' << name << '"';
    EXPECT_EQ(file.log.size(), *name ? 2u : 0u);
    VwCharToBlock(stream);
  }
}

}  // namespace
}  // namespace en4::test
