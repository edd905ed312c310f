// The buffered character stream over a logging host file. The byte fetch is
// reached through GetInt, which makes two fetches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_file.h"

namespace en4::test {
namespace {

using Data = std::vector<std::uint8_t>;

// A CharStream over a ScriptFile, bound to a Proc as its input stream.
struct Reader {
  // Initialised before the constructor body wraps it, and destroyed only after the destructor body
  // has unwrapped it, so the stream has its host file for its whole life.
  ScriptFile file;
  CharStream *stream;
  Proc *proc;

  explicit Reader(Data data) : file(std::move(data)) {
    stream = VwBlockToChar(file.file());
    proc = VwAllocProc();
    VwStreamTell(stream, proc);  // makes `stream` the input of `proc`; no host call
  }
  ~Reader() {
    VwCharToBlock(stream);
    VwFreeProc(proc);
  }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  std::int32_t getInt() { return GetInt(proc); }
  std::uint32_t tell() { return VwCharTell(stream); }
  std::int32_t seek(std::int32_t offset, std::int32_t mode) { return VwCharSeek(stream, offset, mode); }
  std::string log() { return file.takeLog(); }
  // What GetInt yields for the two file bytes at `at`.
  std::int32_t pairAt(std::size_t at) const {
    // The low byte comes first, and the cast makes a high byte of 0x80 or more negative, as GetInt
    // does. at() throws if a test names a pair that runs over the end of the data.
    return static_cast<std::int16_t>(file.data.at(at) | file.data.at(at + 1) << 8);
  }
};

// Wrapping and unwrapping must hand back the same pointer and leave the host alone; the empty log
// also shows that nothing is read ahead and that unwrapping does not close the file.
TEST(CharStream, WrapsTheFileAndGivesItBack) {
  ScriptFile file;
  CharStream *stream = VwBlockToChar(file.file());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(VwCharTell(stream), 0u);
  EXPECT_EQ(VwCharToBlock(stream), file.file());
  EXPECT_EQ(file.takeLog(), "");
}

// ---- The refill --------------------------------------------------------

struct RefillCase {
  const char *name;
  std::uint32_t hostPos;  // where the host file stands before the first fetch
  bool failTell, failSeek;
  std::string log;
  std::size_t firstByte;  // the file offset the first two bytes come from
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// a dump of the object's bytes.
void PrintTo(const RefillCase &c, std::ostream *os) { *os << c.name; }

class FirstRefill : public ::testing::TestWithParam<RefillCase> {};

// The script is set after the Reader is built, which works because the first host call comes with
// the first fetch.
TEST_P(FirstRefill, AsksTellAndSeeksOnlyWhenTheFileStandsElsewhere) {
  const RefillCase &c = GetParam();
  Reader r(Pattern(100));
  r.file.pos = c.hostPos;
  r.file.failTell = c.failTell;
  r.file.failSeek = c.failSeek;
  EXPECT_EQ(r.getInt(), r.pairAt(c.firstByte));
  EXPECT_EQ(r.log(), c.log);
  // The stream counts its own position: even when both host calls fail and the bytes come from
  // offsets 7 and 8, it reports 2.
  EXPECT_EQ(r.tell(), 2u);
}

// The stream wants offset 0, so a Tell of 0 needs no Seek, while 7 or a failed Tell does. With the
// Seek failing too, the Read starts at 7 and gets 100 - 7 = 93 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstRefill,
    ::testing::Values(RefillCase{"AtZero", 0, false, false, "Tell -> 0; Read 2048 -> 100", 0},
                      RefillCase{"Elsewhere", 7, false, false, "Tell -> 7; Seek 0 0; Read 2048 -> 100", 0},
                      RefillCase{"TellFails", 7, true, false, "Tell -> fail; Seek 0 0; Read 2048 -> 100", 0},
                      // Neither failure is reported: the refill reads where the file stands.
                      RefillCase{"TellAndSeekFail", 7, true, true, "Tell -> fail; Seek 0 0; Read 2048 -> 93",
                                 7}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(CharStream, ShortReadsContinueWhereTheLastBufferEnded) {
  Reader r(Pattern(7));
  // Seven bytes in steps of two arrive as 2, 2, 2 and 1; the fifth Read finds the script empty and
  // the file at its end.
  for (int i = 0; i < 4; ++i) r.file.reads.push_back(Deliver(2));
  EXPECT_EQ(r.getInt(), r.pairAt(0));
  EXPECT_EQ(r.getInt(), r.pairAt(2));
  EXPECT_EQ(r.getInt(), r.pairAt(4));
  EXPECT_EQ(r.tell(), 6u);
  EXPECT_EQ(r.log(), "Tell -> 0; Read 2048 -> 2; Tell -> 2; Read 2048 -> 2; Tell -> 4; Read 2048 -> 2");
  // The last byte, then the end of the file.
  EXPECT_EQ(r.getInt(), r.file.data[6] - 256);
  EXPECT_EQ(r.log(), "Tell -> 6; Read 2048 -> 1; Tell -> 7; Read 2048 -> 0");
  // Seven real bytes plus one fetch past the end make 8, one more than the file holds.
  EXPECT_EQ(r.tell(), 8u);
}

TEST(CharStream, FileOfExactlyOneBufferEndsAfterItsLastByte) {
  Reader r(Pattern(2048));
  for (std::size_t at = 0; at < 2048; at += 2) ASSERT_EQ(r.getInt(), r.pairAt(at)) << "offset " << at;
  // One Read serves all 1024 pairs. The full buffer does not tell the stream that the file is
  // over, so this shows up only at the next fetch.
  EXPECT_EQ(r.log(), "Tell -> 0; Read 2048 -> 2048");
  EXPECT_EQ(r.tell(), 2048u);
  // Both fetches give -1, and -1 + 256 * -1 = -257. Each of them asks the host again, hence two
  // Tell and Read pairs in the log.
  EXPECT_EQ(r.getInt(), -257);
  EXPECT_EQ(r.log(), "Tell -> 2048; Read 2048 -> 0; Tell -> 2048; Read 2048 -> 0");
  EXPECT_EQ(r.tell(), 2050u);
}

TEST(CharStream, ReadReportingMoreThanItWasAskedForFillsOnlyTheBuffer) {
  Reader r(Pattern(4096));
  // The file places 2048 bytes but reports 2048 + 5000 = 7048. A stream that believed the count
  // would run on past its buffer.
  r.file.reads.push_back(OverReport(5000));
  for (std::size_t at = 0; at < 2048; at += 2) ASSERT_EQ(r.getInt(), r.pairAt(at)) << "offset " << at;
  EXPECT_EQ(r.tell(), 2048u);
  EXPECT_EQ(r.log(), "Tell -> 0; Read 2048 -> 7048");
  // The 2049th byte comes from a new buffer, which starts after the 2048 bytes kept.
  for (std::size_t at = 2048; at < 4096; at += 2) ASSERT_EQ(r.getInt(), r.pairAt(at)) << "offset " << at;
  // No Seek is needed: the host moved by the 2048 bytes really placed, which is also where the
  // stream expects its next buffer.
  EXPECT_EQ(r.log(), "Tell -> 2048; Read 2048 -> 2048");
  EXPECT_EQ(r.getInt(), -257);
}

TEST(CharStream, RefillCanBeCalledDirectly) {
  Reader r(Pattern(3000));
  // The refill returns the first byte of the new buffer and counts it as consumed, so the position
  // is 1 and the next pair starts at offset 1.
  EXPECT_EQ(vxfilbuf(r.stream), r.file.data[0]);
  EXPECT_EQ(r.tell(), 1u);
  EXPECT_EQ(r.getInt(), r.pairAt(1));

  // The buffer covers offsets 0 to 2047, so 2990 lies outside and the seek goes to the host. That
  // call is dropped from the log to leave only the refill's own, which gets the last 3000 - 2990 =
  // 10 bytes.
  ASSERT_EQ(r.seek(2990, 0), 0);
  r.log();
  EXPECT_EQ(vxfilbuf(r.stream), r.file.data[2990]);
  EXPECT_EQ(r.log(), "Tell -> 2990; Read 2048 -> 10");
  EXPECT_EQ(r.tell(), 2991u);

  Reader empty({});
  EXPECT_EQ(vxfilbuf(empty.stream), -1);
  // Called directly, a refill at the end leaves the position at 0; a fetch made through GetInt
  // adds one even there.
  EXPECT_EQ(empty.tell(), 0u);
  EXPECT_EQ(empty.log(), "Tell -> 0; Read 2048 -> 0");
}

// ---- End of file and failed reads --------------------------------------

TEST(CharStream, EmptyFileYieldsEndOfFileAndEachFetchAddsOneToTheTell) {
  Reader r({});
  EXPECT_EQ(r.getInt(), -257);
  EXPECT_EQ(r.tell(), 2u);
  EXPECT_EQ(r.log(), "Tell -> 0; Read 2048 -> 0; Tell -> 0; Read 2048 -> 0");
  EXPECT_EQ(r.getInt(), -257);
  EXPECT_EQ(r.tell(), 4u);
}

TEST(CharStream, LongRunPastTheEndNeverWrapsOver) {
  for (std::size_t size : {std::size_t{0}, std::size_t{10}}) {
    Reader r(Pattern(size));
    for (std::size_t at = 0; at < size; at += 2) ASSERT_EQ(r.getInt(), r.pairAt(at));
    // 20000 calls make 40000 fetches, enough to go beyond the 32768 at which the count is held. A
    // count that wrapped would show up as a wrong position or as a value other than -257.
    for (int i = 0; i < 20000; ++i) {
      ASSERT_EQ(r.getInt(), -257) << "after " << 2 * i << " fetches past the end";
      // Each fetch past the end logs two host calls, so the log is emptied now and then to keep it
      // from growing.
      if (i % 1000 == 0) r.file.log.clear();
    }
    // The position stops growing once the count of fetches past the end is held.
    EXPECT_EQ(r.tell(), size + 32768) << "size " << size;
    EXPECT_EQ(r.getInt(), -257);
    EXPECT_EQ(r.tell(), size + 32768);
  }
}

TEST(CharStream, FailedReadCountsAsEndOfFileAndTheNextFetchTriesAgain) {
  Reader r(Pattern(100));
  // Two failures are needed because GetInt makes two fetches, each with its own refill. A failing
  // Read reports the full 2048 as its count, so the stream must go by the return value.
  r.file.reads = {Fail(), Fail()};
  EXPECT_EQ(r.getInt(), -257);
  EXPECT_EQ(r.log(), "Tell -> 0; Read 2048 -> fail; Tell -> 0; Read 2048 -> fail");
  EXPECT_EQ(r.getInt(), r.pairAt(0));
  EXPECT_EQ(r.log(), "Tell -> 0; Read 2048 -> 100");
}

struct GetIntCase {
  const char *name;
  Data data;
  std::vector<ReadStep> reads;
  std::int32_t value;
};

void PrintTo(const GetIntCase &c, std::ostream *os) { *os << c.name; }

class GetIntValue : public ::testing::TestWithParam<GetIntCase> {};

// The value is first + 256 * second, with -1 standing in for a fetch that hits the end, cut to 16
// signed bits. For example 0x05 and the end give 5 - 256 = -251, while the end and 0xFF give
// 65279, which reads as -257.
TEST_P(GetIntValue, ReadsLittleEndianSigned16Bit) {
  Reader r(GetParam().data);
  // The script must be in place before the first fetch; a Deliver(1) step splits the two bytes
  // over two refills.
  r.file.reads.assign(GetParam().reads.begin(), GetParam().reads.end());
  EXPECT_EQ(r.getInt(), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetIntValue,
    ::testing::Values(GetIntCase{"Both", {0x34, 0x12}, {}, 0x1234},
                      GetIntCase{"AllOnes", {0xFF, 0xFF}, {}, -1},
                      GetIntCase{"Lowest", {0x00, 0x80}, {}, -32768},
                      GetIntCase{"Highest", {0xFF, 0x7F}, {}, 32767},
                      GetIntCase{"HighFirstByte", {0x80, 0xFF}, {}, -128},
                      GetIntCase{"AcrossBuffers", {0x34, 0x12}, {Deliver(1)}, 0x1234},
                      // One byte a, then the end of the file: a - 256.
                      GetIntCase{"OneByte", {0x05}, {}, 5 - 256}, GetIntCase{"OneZeroByte", {0x00}, {}, -256},
                      GetIntCase{"OneFFByte", {0xFF}, {}, -1},
                      GetIntCase{"OneByteThenFailedRead", {0x05, 0x06}, {Deliver(1), Fail()}, 5 - 256},
                      // The end of the file: -257, never the end marker -1.
                      GetIntCase{"None", {}, {}, -257},
                      // The end of the file, then a byte b: 256 * b - 1.
                      GetIntCase{"EndThenZero", {0x00}, {EndOfFile()}, -1},
                      GetIntCase{"EndThenByte", {0x12}, {EndOfFile()}, 0x11FF},
                      GetIntCase{"EndThen80", {0x80}, {EndOfFile()}, 0x7FFF},
                      GetIntCase{"EndThenFF", {0xFF}, {EndOfFile()}, -257},
                      GetIntCase{"FailThenByte", {0x12}, {Fail()}, 0x11FF}),
    [](const auto &param) { return std::string(param.param.name); });

// ---- Seeks ---------------------------------------------------------------

struct SeekCase {
  std::int32_t mode, offset;
  std::uint32_t target;
  std::string log;  // host calls of the seek
};

void PrintTo(const SeekCase &c, std::ostream *os) { *os << "mode " << c.mode << " offset " << c.offset; }

class SeekInBuffer : public ::testing::TestWithParam<SeekCase> {};

// A 300-byte file is buffered whole; the stream stands at 2.
TEST_P(SeekInBuffer, MovesWithinTheBufferWithoutTheHost) {
  const SeekCase &c = GetParam();
  Reader r(Pattern(300));
  // This first pair fills the buffer with all 300 bytes and moves the stream to 2, the base of the
  // mode 1 cases: offset 10 leads to 12.
  ASSERT_EQ(r.getInt(), r.pairAt(0));
  r.log();

  EXPECT_EQ(r.seek(c.offset, c.mode), 0);
  EXPECT_EQ(r.log(), c.log);
  EXPECT_EQ(r.tell(), c.target);
  // A pair is read at the target, so 298 is the highest one a 300-byte file allows.
  EXPECT_EQ(r.getInt(), r.pairAt(c.target));
  EXPECT_EQ(r.log(), "") << "the bytes come from the buffer";
}

// Modes 0 and 1 are worked out without the host and expect an empty log. Mode 2 needs the end of
// the file, so the host seeks and Tell gives the target, 300 - 10 = 290.
INSTANTIATE_TEST_SUITE_P(Modes, SeekInBuffer,
                         ::testing::Values(SeekCase{0, 10, 10, ""}, SeekCase{0, 0, 0, ""},
                                           SeekCase{0, 298, 298, ""}, SeekCase{1, 10, 12, ""},
                                           SeekCase{1, -1, 1, ""}, SeekCase{1, -2, 0, ""},
                                           // Only the low 16 bits of the mode count, read as signed; any mode
                                           // other than 1 and 2 acts as 0.
                                           SeekCase{3, 10, 10, ""}, SeekCase{-1, 10, 10, ""},
                                           SeekCase{0x10000, 10, 10, ""}, SeekCase{0x10001, 10, 12, ""},
                                           SeekCase{0x7FFF0003, 10, 10, ""},
                                           SeekCase{2, -10, 290, "Seek 2 -10; Tell -> 290"},
                                           SeekCase{0x10002, -10, 290, "Seek 2 -10; Tell -> 290"},
                                           SeekCase{2, -300, 0, "Seek 2 -300; Tell -> 0"}));

TEST(CharStream, SeekToOnePastTheBufferDropsItAndSeeksTheHost) {
  Reader r(Pattern(5000));
  ASSERT_EQ(r.getInt(), r.pairAt(0));
  r.log();
  // The buffer holds offsets 0 to 2047, so 2048 is the nearest target that needs the host.
  EXPECT_EQ(r.seek(2048, 0), 0);
  EXPECT_EQ(r.log(), "Seek 0 2048");
  EXPECT_EQ(r.tell(), 2048u);
  EXPECT_EQ(r.getInt(), r.pairAt(2048));
  // The seek already put the host at 2048, so the refill's Tell agrees and no second Seek follows.
  EXPECT_EQ(r.log(), "Tell -> 2048; Read 2048 -> 2048");

  // Back before the buffer, relative to the position.
  EXPECT_EQ(r.seek(-2040, 1), 0);
  // The stream stood at 2050, so 2040 back is 10. The buffer now starts at 2048, and the host gets
  // the absolute offset rather than the relative one.
  EXPECT_EQ(r.log(), "Seek 0 10");
  EXPECT_EQ(r.getInt(), r.pairAt(10));
  EXPECT_EQ(r.log(), "Tell -> 10; Read 2048 -> 2048");

  // Past the end of the file.
  EXPECT_EQ(r.seek(6000, 0), 0);
  // A seek beyond the 5000 bytes succeeds; only the fetches after it meet the end.
  EXPECT_EQ(r.getInt(), -257);
  EXPECT_EQ(r.log(), "Seek 0 6000; Tell -> 6000; Read 2048 -> 0; Tell -> 6000; Read 2048 -> 0");
}

TEST(CharStream, ModeTwoSeekInsideTheBufferIsPutRightByTheNextRefill) {
  Reader r(Pattern(100));
  ASSERT_EQ(r.getInt(), r.pairAt(0));
  r.log();
  EXPECT_EQ(r.seek(-4, 2), 0);
  EXPECT_EQ(r.log(), "Seek 2 -4; Tell -> 96");
  // Offset 96 is still buffered, so both pairs come from memory although the host has been moved.
  EXPECT_EQ(r.getInt(), r.pairAt(96));
  EXPECT_EQ(r.getInt(), r.pairAt(98));
  EXPECT_EQ(r.log(), "");
  // The host file stands at 96, not after the buffer.
  EXPECT_EQ(r.getInt(), -257);
  // The buffer ended at 100 but Tell says 96, so the refill seeks first. Without that step it
  // would deliver the last four bytes a second time.
  EXPECT_EQ(r.log(), "Tell -> 96; Seek 0 100; Read 2048 -> 0; Tell -> 100; Read 2048 -> 0");
}

TEST(CharStream, ModeTwoSeekToTheEndYieldsEndOfFile) {
  Reader r(Pattern(100));
  ASSERT_EQ(r.getInt(), r.pairAt(0));
  r.log();
  EXPECT_EQ(r.seek(0, 2), 0);
  // Position 100 is one past the last buffered byte and so counts as outside. The buffer is
  // dropped and the host gets an absolute Seek, even though it already stands there.
  EXPECT_EQ(r.log(), "Seek 2 0; Tell -> 100; Seek 0 100");
  EXPECT_EQ(r.tell(), 100u);
  EXPECT_EQ(r.getInt(), -257);
}

TEST(CharStream, FailedModeTwoSeekOrTellLeavesTheStreamAsItWas) {
  for (bool failTell : {false, true}) {
    Reader r(Pattern(100));
    ASSERT_EQ(r.getInt(), r.pairAt(0));
    r.log();
    (failTell ? r.file.failTell : r.file.failSeek) = true;
    // A mode 2 target is known only once both host calls have succeeded, so a failure of either
    // must leave position and buffer untouched.
    EXPECT_EQ(r.seek(-10, 2), -1);
    EXPECT_EQ(r.log(), failTell ? "Seek 2 -10; Tell -> fail" : "Seek 2 -10");
    EXPECT_EQ(r.tell(), 2u);
    EXPECT_EQ(r.getInt(), r.pairAt(2));
    EXPECT_EQ(r.log(), "");
  }
}

TEST(CharStream, FailedSeekOutsideLeavesTheStreamEmptyAtTheTarget) {
  Reader r(Pattern(5000));
  ASSERT_EQ(r.getInt(), r.pairAt(0));
  r.log();
  r.file.failSeek = true;
  EXPECT_EQ(r.seek(3000, 0), -1);
  EXPECT_EQ(r.log(), "Seek 0 3000");
  // Unlike a failed mode 2 seek, this one has dropped the buffer and moved the position by the
  // time the host refuses.
  EXPECT_EQ(r.tell(), 3000u);
  r.file.failSeek = false;
  EXPECT_EQ(r.getInt(), r.pairAt(3000));
  // The host still stands at 2048, where the first Read ended. The refill sees the difference from
  // 3000 and repeats the Seek, which now works, and reads the remaining 2000 bytes.
  EXPECT_EQ(r.log(), "Tell -> 2048; Seek 0 3000; Read 2048 -> 2000");
}

}  // namespace
}  // namespace en4::test
