// The entry table, the host queries, the Proc record and its output slots,
// driven through the exported C interface.
#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "en4/builder.h"
#include "proc_layout.h"
#include "test_host.h"

namespace en4::test {
namespace {

// Calls the exported interface the way a host would and then inspects raw memory: Procs, tables
// and buffers are filled with a known byte or address first, so a write outside the expected place
// shows up. Filled owns such a Proc for one test and gives its bytes as a copy to compare. Output
// slots are looked up by position in the record, which is how the id mapping can be checked. One
// test reads a built document from VwLocalUp to VwLocalDown and counts the calls that the output
// routines get.
template <typename F>
VwRtn Entry(F *f) {
  return reinterpret_cast<VwRtn>(f);
}

// A non-null filler, compared by address: a slot left alone keeps it, while slots 15 and 16 must
// be overwritten with null.
void Sentinel() {}

// ---- VwGetRtns ----------------------------------------------------------

struct LevelCase {
  std::uint32_t level;
  bool storesSlot18;
};

void PrintTo(const LevelCase &c, std::ostream *os) { *os << "level 0x" << std::hex << c.level; }

class EntryTable : public ::testing::TestWithParam<LevelCase> {};

TEST_P(EntryTable, FillsTheSlotsAndSlot18OnlyFromLevel19) {
  const VwRtn expected[18] = {Entry(VwStreamOpen),
                              Entry(VwStreamSection),
                              Entry(VwStreamRead),
                              Entry(VwStreamTell),
                              Entry(VwStreamSeek),
                              Entry(VwGetInfo),
                              Entry(VwGetData),
                              Entry(VwSetData),
                              Entry(VwLocalUp),
                              Entry(VwLocalDown),
                              Entry(VwAllocProc),
                              Entry(VwFreeProc),
                              Entry(VwSetUser),
                              Entry(VwSetSoRtn),
                              Entry(VwStreamClose),
                              nullptr,
                              nullptr,
                              Entry(VwStreamReadRecord)};
  VwRtn table[19];
  for (VwRtn &slot : table) slot = Sentinel;

  // Level 0x10012 is cut to 0x12 = 18 and leaves slot 18 alone; 0x10013 is cut to 19 and fills it.
  // 0x8000 stands for 32768 and fills it too; with a sign it would fall below 19.
  VwGetRtns(table, GetParam().level);

  for (int i = 0; i < 18; ++i) EXPECT_EQ(table[i], expected[i]) << "slot " << i;
  EXPECT_EQ(table[18], GetParam().storesSlot18 ? Entry(VwDoSpecial) : Entry(Sentinel));
}

// Only the low 16 bits of the level count, read as an unsigned number.
INSTANTIATE_TEST_SUITE_P(Levels, EntryTable,
                         ::testing::Values(LevelCase{0, false}, LevelCase{18, false}, LevelCase{19, true},
                                           LevelCase{20, true}, LevelCase{0x10012, false},
                                           LevelCase{0xFFFF0012u, false}, LevelCase{0x10013, true},
                                           LevelCase{0x8000, true}, LevelCase{0xFFFF, true},
                                           LevelCase{0x7FFF0000, false}));

// ---- VwGetInfo ----------------------------------------------------------

template <typename T>
std::vector<std::uint8_t> Raw(T value) {
  std::vector<std::uint8_t> out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

// The + 1 takes in the closing NUL, which is part of the answer.
std::vector<std::uint8_t> Text(const char *s) { return {s, s + std::strlen(s) + 1}; }

struct InfoCase {
  std::uint32_t id;
  std::vector<std::uint8_t> written;  // empty: result 0 and nothing written
};

void PrintTo(const InfoCase &c, std::ostream *os) { *os << "id 0x" << std::hex << c.id; }

class HostQuery : public ::testing::TestWithParam<InfoCase> {};

TEST_P(HostQuery, WritesExactlyTheAnswerAndNothingBeyond) {
  const InfoCase &c = GetParam();
  std::array<std::uint8_t, 64> buffer;
  buffer.fill(0xCC);

  const std::int32_t result = VwGetInfo(buffer.data(), c.id, 0xFFFFFFFFu);

  EXPECT_EQ(result, c.written.empty() ? 0 : 1);
  const std::vector<std::uint8_t> head(buffer.begin(), buffer.begin() + static_cast<long>(c.written.size()));
  EXPECT_EQ(head, c.written);
  // Starts where the answer ends, so an unknown id has all 64 bytes checked.
  for (std::size_t i = c.written.size(); i < buffer.size(); ++i)
    ASSERT_EQ(buffer[i], 0xCC) << "byte " << i << " written";
}

// Id 2 takes its answer from a constant, because that size depends on the pointer size. 0xFFFF0007
// is cut to 7 and 0x10000 to 0, which is outside the range.
INSTANTIATE_TEST_SUITE_P(
    Ids, HostQuery,
    ::testing::Values(InfoCase{1, Raw<std::uint16_t>(428)},
                      InfoCase{2, Raw<std::uint16_t>(static_cast<std::uint16_t>(kStreamDataSize))},
                      InfoCase{3, Raw<std::uint16_t>(388)}, InfoCase{4, Raw<std::uint16_t>(400)},
                      InfoCase{5, Raw<std::uint16_t>(440)}, InfoCase{6, Raw<std::uint16_t>(1)},
                      InfoCase{7, Raw<std::uint16_t>(1074)}, InfoCase{8, Text("Oct 12 1995")},
                      InfoCase{9, Text("16:51:32")}, InfoCase{10, Raw<std::uint16_t>(0)},
                      InfoCase{11, Raw<std::uint16_t>(0)}, InfoCase{12, Raw<std::uint32_t>(0x12345678u)},
                      // Only the low 16 bits of the id count.
                      InfoCase{0x10001, Raw<std::uint16_t>(428)},
                      InfoCase{0xFFFF0007u, Raw<std::uint16_t>(1074)},
                      InfoCase{0x7ABC000C, Raw<std::uint32_t>(0x12345678u)},
                      // Ids outside 1 to 12.
                      InfoCase{0, {}}, InfoCase{13, {}}, InfoCase{0xFFFF, {}}, InfoCase{0x8001, {}},
                      InfoCase{0x10000, {}}, InfoCase{0xFFFFFFFFu, {}}));

TEST(HostQuery, StreamDataIs916BytesWhereReferencesAre32Bit) {
  if (sizeof(void *) != 4) GTEST_SKIP() << "references are " << sizeof(void *) << " bytes here";
  EXPECT_EQ(StreamDataSize(), 916u);
}

TEST(Identity, RecordHoldsIdCodeAndNulPaddedName) {
  const VwOverlayId &id = VwEn4OverlayId[0];
  EXPECT_EQ(id.id, 1074);
  EXPECT_EQ(id.code, 120);
  // The array is longer than the 25 characters, so the language fills the other 16 bytes with
  // zeros and memcmp checks the padding as well.
  char expected[41] = "Enable Word Processor 4.x";
  EXPECT_EQ(std::memcmp(id.name, expected, sizeof expected), 0) << "the name field is NUL padded";
  std::uint16_t count = 0;
  VwGetInfo(&count, 6, 0);
  EXPECT_EQ(count, 1);
}

// ---- Allocation ---------------------------------------------------------

TEST(Allocation, ProcHoldsAllItsFieldsAndFreeAcceptsNull) {
  Proc *proc = VwAllocProc();
  ASSERT_NE(proc, nullptr);
  // The allocator may round a request up, so the usable size can only be tested as a lower bound;
  // the call needs a block from malloc.
  EXPECT_GE(malloc_usable_size(proc), kProcBytes);
  std::memset(proc, 0x5A, kProcBytes);  // the whole record is writable
  VwFreeProc(proc);
  VwFreeProc(nullptr);
}

TEST(Allocation, SUAllocClearsWhatItAllocates) {
  for (std::uint32_t size : {1u, 428u, 5000u}) {
    // Leave dirty memory of the same size for the allocator to hand out again.
    void *dirty = std::malloc(size);
    std::memset(dirty, 0xFF, size);
    std::free(dirty);

    auto *p = static_cast<unsigned char *>(SUAlloc(size, 0xFFFFFFFFu));
    ASSERT_NE(p, nullptr);
    std::size_t nonZero = 0;
    for (std::uint32_t i = 0; i < size; ++i) nonZero += p[i] != 0;
    EXPECT_EQ(nonZero, 0u) << "size " << size;
    std::free(p);
  }
}

// ---- User words and the save area ---------------------------------------

// A Proc whose every byte is known, with a fresh file and stream beside it.
struct Filled {
  Proc *proc = VwAllocProc();
  explicit Filled(std::uint8_t fill) { std::memset(proc, fill, kProcBytes); }
  ~Filled() { VwFreeProc(proc); }
  // A copy would free the same Proc a second time.
  Filled(const Filled &) = delete;
  Filled &operator=(const Filled &) = delete;
  std::vector<std::uint8_t> bytes() const { return {ProcBytes(proc), ProcBytes(proc) + kProcBytes}; }
};

TEST(UserWords, StoredAfterTheSlotsAndNothingElseChanges) {
  Filled p(0x5A);
  VwSetUser(0xDEADBEEFu, 0x80000001u, p.proc);
  EXPECT_EQ(UserWord(p.proc, 1), 0xDEADBEEFu);
  EXPECT_EQ(UserWord(p.proc, 2), 0x80000001u);

  std::vector<std::uint8_t> expected(kProcBytes, 0x5A);
  const std::size_t at = StreamDataSize() + kOutputSlots * sizeof(SoRtn);
  // The words were checked by value above; copying them here leaves the comparison to catch a
  // change in the rest of the record.
  std::memcpy(expected.data() + at, ProcBytes(p.proc) + at, 8);
  EXPECT_EQ(p.bytes(), expected);
}

TEST(SaveArea, CopiesTheFirst428BytesBetweenTwoProcs) {
  Filled from(0), to(0x5A);
  // Neighbouring bytes differ and the pattern repeats after 256 bytes (0 gives 1, 1 gives 14, 20
  // gives 261 - 256 = 5), so a copy shifted by a few bytes would not match.
  for (std::size_t i = 0; i < kProcBytes; ++i)
    ProcBytes(from.proc)[i] = static_cast<std::uint8_t>(i * 13 + 1);
  const std::vector<std::uint8_t> fromBefore = from.bytes();

  std::array<std::uint8_t, kSaveSize + 32> buffer;
  buffer.fill(0xCC);
  VwGetData(buffer.data(), from.proc);
  EXPECT_EQ(std::memcmp(buffer.data(), fromBefore.data(), kSaveSize), 0);
  for (std::size_t i = kSaveSize; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCC) << "byte " << i;
  EXPECT_EQ(from.bytes(), fromBefore) << "VwGetData changed its Proc";

  VwSetData(buffer.data(), to.proc);
  std::vector<std::uint8_t> expected(kProcBytes, 0x5A);
  std::memcpy(expected.data(), fromBefore.data(), kSaveSize);
  EXPECT_EQ(to.bytes(), expected);
}

// ---- VwLocalUp, VwLocalDown and the output slots -----------------------

int32_t Marker() { return 7; }
// The routine has no parameters; that does not matter, as these tests compare its address and do
// not call it.
SoRtn MarkerRtn() { return reinterpret_cast<SoRtn>(&Marker); }

TEST(LocalUp, ResetsEverySlotToDummyAndHandsTheFileBack) {
  MemFile file(Bytes{1, 2, 3});
  Filled p(0x5A);
  // Set before VwLocalUp so that the reset has something to clear; a host has to install its
  // routines after that call or lose them.
  for (int id : {1, 13, 14, 26, 65}) VwSetSoRtn(id, MarkerRtn(), p.proc);

  CharStream *stream = nullptr;
  VwLocalUp(file.file(), &stream, p.proc);
  ASSERT_NE(stream, nullptr);
  for (int slot = 0; slot < kOutputSlots; ++slot) EXPECT_EQ(SlotOf(p.proc, slot), Dummy()) << "slot " << slot;

  // Nothing but the slots changed: the stream data and the user words keep their bytes.
  const std::vector<std::uint8_t> after = p.bytes();
  const std::size_t slotsEnd = StreamDataSize() + kOutputSlots * sizeof(SoRtn);
  for (std::size_t i = 0; i < kProcBytes; ++i) {
    if (i >= StreamDataSize() && i < slotsEnd) continue;
    ASSERT_EQ(after[i], 0x5A) << "byte " << i;
  }

  BlockFile *back = nullptr;
  VwLocalDown(stream, &back, 0xFFFFFFFFu);
  EXPECT_EQ(back, file.file());
  // gtest evaluates the message only when the expectation fails, so front() is reached with a log
  // that has an entry.
  EXPECT_TRUE(file.log.empty()) << "the file was used: " << file.log.front();
}

struct SlotCase {
  std::int32_t id;
  int slot;  // -1: no slot changes
};

void PrintTo(const SlotCase &c, std::ostream *os) { *os << "id " << c.id; }

class SetSoRtn : public ::testing::TestWithParam<SlotCase> {};

// The slot is id - 1 in most cases here, but 14 goes to slot 15, and 15 and 16 move down to 13 and
// 14. All 65 slots are compared after the call, so a store in a neighbouring slot is caught.
TEST_P(SetSoRtn, StoresTheRoutineInItsSlotOnly) {
  MemFile file;
  Filled p(0);
  CharStream *stream = nullptr;
  VwLocalUp(file.file(), &stream, p.proc);

  VwSetSoRtn(GetParam().id, MarkerRtn(), p.proc);

  for (int slot = 0; slot < kOutputSlots; ++slot)
    EXPECT_EQ(SlotOf(p.proc, slot), slot == GetParam().slot ? MarkerRtn() : Dummy()) << "slot " << slot;
  if (GetParam().slot >= 0) {
    VwSetSoRtn(GetParam().id, nullptr, p.proc);
    EXPECT_EQ(SlotOf(p.proc, GetParam().slot), Dummy()) << "a null routine is stored as SODummy";
  }
  BlockFile *back = nullptr;
  VwLocalDown(stream, &back, 0);
}

// 0xFFFF000E is cut to 14 and goes to slot 15. 0x8001 becomes negative as a signed number, and
// 0x10042 is cut to 66, so neither stores anything.
INSTANTIATE_TEST_SUITE_P(
    Ids, SetSoRtn,
    ::testing::Values(SlotCase{1, 0}, SlotCase{13, 12}, SlotCase{14, 15}, SlotCase{15, 13}, SlotCase{16, 14},
                      SlotCase{17, 16}, SlotCase{46, 45}, SlotCase{65, 64},
                      // Only the low 16 bits of the id count, read as a signed number.
                      SlotCase{0x10001, 0}, SlotCase{static_cast<std::int32_t>(0xFFFF000Eu), 15},
                      SlotCase{0x7FFF0041, 64},
                      // Ids outside 1 to 65 change nothing.
                      SlotCase{0, -1}, SlotCase{66, -1}, SlotCase{-1, -1}, SlotCase{0xFFFF, -1},
                      SlotCase{0x8001, -1}, SlotCase{0x10000, -1}, SlotCase{0x10042, -1}));

TEST(SetSoRtn, EveryIdFrom1To65HasItsOwnSlot) {
  MemFile file;
  Filled p(0);
  CharStream *stream = nullptr;
  VwLocalUp(file.file(), &stream, p.proc);
  // 65 ids for 65 slots: if two shared a slot, another slot would still hold SODummy and the loop
  // below would find it.
  for (int id = 1; id <= kOutputSlots; ++id) VwSetSoRtn(id, MarkerRtn(), p.proc);
  for (int slot = 0; slot < kOutputSlots; ++slot)
    EXPECT_EQ(SlotOf(p.proc, slot), MarkerRtn()) << "slot " << slot;
  BlockFile *back = nullptr;
  VwLocalDown(stream, &back, 0);
}

TEST(SetSoRtn, DummyAnswersZero) { EXPECT_EQ(SODummy(), 0); }

// ---- The user words in every output call --------------------------------

constexpr std::uint32_t kWord1 = 0xDEADBEEFu, kWord2 = 0x80000001u;
// Shared by the output routines below, which have no way to reach a local of the test; counts are
// kept for each kind of argument list.
std::map<std::string, int> goodCalls, badCalls;

void Note(const char *name, std::uint32_t u1, std::uint32_t u2) {
  // A call is good only when both words match in their order; swapped or shifted arguments land in
  // badCalls.
  ++(u1 == kWord1 && u2 == kWord2 ? goodCalls : badCalls)[name];
}

int32_t Out0(std::uint32_t u1, std::uint32_t u2) { return Note("no-argument", u1, u2), 0; }
// The words come after the routine's own arguments, so each argument count needs a function of its
// own type.
int32_t Out1(std::int32_t, std::uint32_t u1, std::uint32_t u2) { return Note("one-argument", u1, u2), 0; }
int32_t OutTab(const TabStopOut *, std::uint32_t u1, std::uint32_t u2) {
  return Note("SoTabStop", u1, u2), 0;
}
int32_t Out2(std::int32_t, std::int32_t, std::uint32_t u1, std::uint32_t u2) {
  return Note("two-argument", u1, u2), 0;
}
int32_t Out3(std::int32_t, std::int32_t, std::int32_t, std::uint32_t u1, std::uint32_t u2) {
  return Note("SoParaIndents", u1, u2), 0;
}
int32_t Out4(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t u1, std::uint32_t u2) {
  return Note("SoParaSpacing", u1, u2), 0;
}

template <typename F>
SoRtn Rtn(F *f) {
  // The cast drops the argument list from the type, so an id must be given the function with the
  // list its output call uses.
  return reinterpret_cast<SoRtn>(f);
}

TEST(UserWords, ComeBackAsTheLastTwoArgumentsOfEveryOutputCall) {
  using builder::Document;
  // Holds a font table, a ruler with tab stops, line spacing, a tab in the text and a font change,
  // to draw calls of the six kinds counted below.
  const Bytes doc = Document()
                        .fontTable({{1, 120}, {2, 200}})
                        .ruler(builder::RulerLine(5, 60, {{10, 'T'}, {20, 'N'}}))
                        .lineSpacing("2")
                        .text(builder::Run().text("One").tab().font(1).text("two"))
                        .empty()
                        .line("three")
                        .finish();
  // The maps outlive the test, so a repeated run would start with old counts.
  goodCalls.clear();
  badCalls.clear();
  MemFile file(doc);
  Proc *proc = VwAllocProc();
  CharStream *stream = nullptr;
  VwLocalUp(file.file(), &stream, proc);
  // Comes after VwLocalUp, which would reset the slots. Ids not listed here keep SODummy.
  for (int id : {SO_STARTTABS, SO_ENDTABS}) VwSetSoRtn(id, Rtn(Out0), proc);
  for (int id : {SO_CHAR, SO_CHARHEIGHT, SO_PARAALIGN, SO_SECTIONTYPE, SO_FONTBYID})
    VwSetSoRtn(id, Rtn(Out1), proc);
  for (int id : {SO_SPECIALCHAR, SO_CHARATTR, SO_MARGINS, SO_BREAK}) VwSetSoRtn(id, Rtn(Out2), proc);
  VwSetSoRtn(SO_TABSTOP, Rtn(OutTab), proc);
  VwSetSoRtn(SO_PARAINDENTS, Rtn(Out3), proc);
  VwSetSoRtn(SO_PARASPACING, Rtn(Out4), proc);
  VwSetUser(kWord1, kWord2, proc);

  FileInfo info{};
  ASSERT_EQ(VwStreamOpen(stream, 0, 0, &info, proc), 0);
  VwStreamSection(stream, proc);
  // The limit of 100 calls ends the loop if -1 never comes; the body is empty because the output
  // routines do the counting.
  for (int calls = 0; calls < 100 && VwStreamRead(stream, proc) != -1; ++calls) {
  }
  BlockFile *back = nullptr;
  VwLocalDown(stream, &back, 0);
  VwFreeProc(proc);

  EXPECT_TRUE(badCalls.empty()) << "calls with other words, e.g. " << badCalls.begin()->first;
  // Without this an empty badCalls could just mean that no routine was called.
  for (const char *kind :
       {"no-argument", "one-argument", "two-argument", "SoTabStop", "SoParaIndents", "SoParaSpacing"})
    EXPECT_GT(goodCalls[kind], 0) << kind << " routines were never called";
}

// ---- Entry points that do nothing ----------------------------------------

TEST(NoOps, ChangeNeitherTheProcNorTheStreamNorTheFile) {
  MemFile file(Bytes{1, 2, 3, 4});
  Filled p(0x5A);
  CharStream *stream = nullptr;
  VwLocalUp(file.file(), &stream, p.proc);
  VwSetUser(1, 2, p.proc);
  // Taken after VwLocalUp and VwSetUser, which do change the Proc, so the comparison covers the
  // five calls below.
  const std::vector<std::uint8_t> before = p.bytes();
  std::array<std::uint8_t, 64> extra;
  extra.fill(0xCC);

  VwStreamClose(stream, p.proc);
  VwGetSectionData(extra.data(), p.proc);
  VwSetSectionData(extra.data(), p.proc);
  VwStreamReadRecord(stream, extra.data(), p.proc);
  VwDoSpecial();

  EXPECT_EQ(p.bytes(), before);
  for (std::uint8_t b : extra) ASSERT_EQ(b, 0xCC);
  // Checked before the position is asked for, so the log cannot hold a file call made by
  // VwCharTell.
  EXPECT_TRUE(file.log.empty());
  EXPECT_EQ(VwCharTell(stream), 0u);
  BlockFile *back = nullptr;
  VwLocalDown(stream, &back, 0);
  EXPECT_EQ(back, file.file());
}

}  // namespace
}  // namespace en4::test
