// The whole drive on arbitrary bytes: open, section, reads until -1, with the
// host's break answers and its save and restore points taken from the input.
//
// Input: a 20-byte control header, then the document.
//   0..3   bit n % 32 set: answer 1 (stop) to the n-th paragraph break
//   4..5   answers (as signed bytes) to breaks whose bit is clear, alternately
//   6      save point: 0 none, 1 before the first read, k: at the (k-1)-th stop
//   7      low 2 bits: how many times to go back to the saved point
//   8..9   most bytes one host Read delivers (0: as many as asked)
//   10..17 the two user words
//   18..19 unused
//
// Invariants (abort on violation):
//   - open gives 0 or -4; after -4 nothing else is called and nothing is output;
//   - every read call gives 0 or -1; 0 exactly when its last output call was
//     SoBreak(1, 0) answered 1, -1 exactly when it was SoBreak(2, 0); nothing
//     follows either within the call; no other break types or arguments;
//   - the drive ends with -1 within kReadsPer4Bytes read calls per 4 bytes of
//     input and pass, and the output calls stay within kOutputsPerByte per
//     byte and pass plus kOutputsPerRead per read call (a pass is one run from
//     the saved point or from the start);
//   - a read call after -1 at the end of the input gives -1 again, having
//     re-announced the format only;
//   - both user words reach every output call unchanged (every routine of the
//     list is registered, and those with no checks of their own below are
//     held to these and to the order of calls above);
//   - values stay in their ranges: characters 0..255, alignments 1..4, special
//     characters 1, 4, 6, 7, 9, 10 with 1, attributes on/off 0 or 1, tab
//     stop reserved 0, type-4 characters 0..255 and others 0, section type 0.
// Reads outside the filter's own tables and records are caught by
// AddressSanitizer: the Proc and the save area are heap blocks of their exact
// sizes.
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "en4/host/files.h"
#include "en4/host/routines.h"
#include "fuzz_common.h"
#include "vs_en4.h"

namespace {

using en4::fuzz::Control;

constexpr std::size_t kControlSize = 20;
// Every record takes at least its 4 header bytes, and each stop needs a
// record of its own, so one pass has at most size / 4 + 1 stops.
constexpr std::uint64_t kReadsPer4Bytes = 1;
// A repeat escape turns 2 bytes into up to 255 characters.
constexpr std::uint64_t kOutputsPerByte = 128;
// Each read call first announces margins, indents, alignment, up to 60 tab
// stops, the attributes and the line spacing.
constexpr std::uint64_t kOutputsPerRead = 80;

// The document in memory, each Read delivering at most `chunk` bytes (0: as
// many as asked).
class ChunkedFile final : public en4::host::MemoryFile {
 public:
  ChunkedFile(const std::uint8_t *data, std::size_t size, std::uint32_t chunk)
      : MemoryFile(data, size), chunk_(chunk) {}
  std::int32_t read(void *dst, std::uint32_t max, std::uint32_t *count) override {
    return MemoryFile::read(dst, chunk_ != 0 && max > chunk_ ? chunk_ : max, count);
  }

 private:
  std::uint32_t chunk_;
};

struct State {
  std::uint32_t user1 = 0, user2 = 0;
  std::uint32_t breakBits = 0;
  std::int8_t otherAnswers[2] = {0, 0};
  int paragraphBreaks = 0;
  std::uint64_t outputs = 0;
  // Within the current read call.
  bool ended = false;    // SoBreak(2, 0) was sent
  bool stopped = false;  // SoBreak(1, 0) was answered 1
  bool inRead = false;
};

State *g = nullptr;

// What every output call must satisfy, whatever the routine.
void Enter(std::uint32_t u1, std::uint32_t u2) {
  EN4_FUZZ_CHECK(g != nullptr);
  EN4_FUZZ_CHECK(u1 == g->user1 && u2 == g->user2);
  EN4_FUZZ_CHECK(!g->ended && !g->stopped);
  ++g->outputs;
}

// The ranges of a routine's own arguments, and its answer. A routine
// without its own entry here answers 0 and is held to Enter's checks alone.
template <std::int32_t Id>
struct Check {
  template <class... Own>
  static std::int32_t call(Own...) {
    return 0;
  }
};
template <>
struct Check<SO_CHAR> {
  static std::int32_t call(std::int32_t ch) {
    EN4_FUZZ_CHECK(ch >= 0 && ch <= 255);
    return 0;
  }
};
template <>
struct Check<SO_SPECIALCHAR> {
  static std::int32_t call(std::int32_t code, std::int32_t one) {
    EN4_FUZZ_CHECK(code == 1 || code == 4 || code == 6 || code == 7 || code == 9 || code == 10);
    EN4_FUZZ_CHECK(one == 1);
    return 0;
  }
};
template <>
struct Check<SO_CHARATTR> {
  static std::int32_t call(std::int32_t, std::int32_t on) {
    EN4_FUZZ_CHECK(on == 0 || on == 1);
    return 0;
  }
};
template <>
struct Check<SO_PARAALIGN> {
  static std::int32_t call(std::int32_t align) {
    EN4_FUZZ_CHECK(align >= 1 && align <= 4);
    return 0;
  }
};
template <>
struct Check<SO_TABSTOP> {
  static std::int32_t call(const TabStopOut *stop) {
    EN4_FUZZ_CHECK(stop != nullptr);
    EN4_FUZZ_CHECK(stop->reserved == 0);
    if (stop->type == 4)
      EN4_FUZZ_CHECK(stop->character >= 0 && stop->character <= 255);
    else
      EN4_FUZZ_CHECK(stop->character == 0);
    return 0;
  }
};
template <>
struct Check<SO_BREAK> {
  static std::int32_t call(std::int32_t type, std::int32_t zero) {
    EN4_FUZZ_CHECK(g->inRead);
    EN4_FUZZ_CHECK(zero == 0);
    EN4_FUZZ_CHECK(type == 1 || type == 2);
    if (type == 2) {
      g->ended = true;
      return 0;
    }
    const int n = g->paragraphBreaks++;
    std::int32_t answer = g->otherAnswers[n & 1];
    if ((g->breakBits >> (n % 32)) & 1u) answer = 1;
    if (answer == 1) g->stopped = true;
    return answer;
  }
};
template <>
struct Check<SO_SECTIONTYPE> {
  static std::int32_t call(std::int32_t type) {
    EN4_FUZZ_CHECK(!g->inRead);
    EN4_FUZZ_CHECK(type == 0);
    return 0;
  }
};
template <>
struct Check<SO_PARASPACING> {
  static std::int32_t call(std::int32_t, std::int32_t, std::int32_t z1, std::int32_t z2) {
    EN4_FUZZ_CHECK(z1 == 0 && z2 == 0);
    return 0;
  }
};

// The output routine registered for routine R: Enter, then R's own checks.
template <class R, class Arguments = typename R::Arguments>
struct Output;
template <class R, class... Own>
struct Output<R, en4::host::ArgumentTypes<Own...>> {
  static std::int32_t call(Own... own, std::uint32_t u1, std::uint32_t u2) {
    Enter(u1, u2);
    return Check<R::kId>::call(own...);
  }
  static_assert(std::is_same_v<decltype(call), typename R::Function>);
};

// Every routine of the list gets its output routine.
void Register(Proc *proc) {
  en4::host::forEachRoutine(
      [proc]<class R>(R) { VwSetSoRtn(R::kId, reinterpret_cast<SoRtn>(&Output<R>::call), proc); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Control ctl(data, size, kControlSize);
  State state;
  state.breakBits = ctl.u32();
  state.otherAnswers[0] = static_cast<std::int8_t>(ctl.u8());
  state.otherAnswers[1] = static_cast<std::int8_t>(ctl.u8());
  const unsigned savePoint = ctl.u8();
  const unsigned restores = ctl.u8() & 3u;
  const std::uint32_t chunk = ctl.u16();
  state.user1 = ctl.u32();
  state.user2 = ctl.u32();

  const std::uint8_t *doc = size > kControlSize ? data + kControlSize : data + size;
  const std::size_t docSize = size > kControlSize ? size - kControlSize : 0;
  ChunkedFile file(doc, docSize, chunk);

  std::uint16_t saveSize = 0;
  EN4_FUZZ_CHECK(VwGetInfo(&saveSize, 1, 0) == 1);

  Proc *proc = VwAllocProc();
  EN4_FUZZ_CHECK(proc != nullptr);
  CharStream *stream = nullptr;
  VwLocalUp(file.blockFile(), &stream, proc);
  EN4_FUZZ_CHECK(stream != nullptr);
  Register(proc);
  VwSetUser(state.user1, state.user2, proc);
  g = &state;

  FileInfo info{};
  const std::int32_t opened = VwStreamOpen(stream, 0, 0, &info, proc);
  EN4_FUZZ_CHECK(opened == 0 || opened == -4);
  EN4_FUZZ_CHECK(info.type == 120 && info.flags == 1);
  if (opened == -4) {
    EN4_FUZZ_CHECK(state.outputs == 0);
  } else {
    EN4_FUZZ_CHECK(VwStreamSection(stream, proc) == 0);
    EN4_FUZZ_CHECK(state.outputs == 1);

    void *saved = nullptr;
    if (savePoint == 1) {
      saved = std::malloc(saveSize);
      VwStreamTell(stream, proc);
      VwGetData(saved, proc);
    }
    unsigned restoresLeft = restores;
    unsigned stops = 0;
    const std::uint64_t passes = 1 + restores;
    const std::uint64_t maxReads = passes * (kReadsPer4Bytes * (docSize / 4 + 1) + 1);
    std::uint64_t reads = 0;
    for (;;) {
      ++reads;
      EN4_FUZZ_CHECK(reads <= maxReads);
      state.inRead = true;
      state.ended = state.stopped = false;
      const std::int32_t r = VwStreamRead(stream, proc);
      state.inRead = false;
      EN4_FUZZ_CHECK(r == 0 || r == -1);
      EN4_FUZZ_CHECK((r == 0) == state.stopped);
      EN4_FUZZ_CHECK((r == -1) == state.ended);
      EN4_FUZZ_CHECK(state.outputs <= passes * kOutputsPerByte * (docSize + 1) + kOutputsPerRead * reads + 1);
      if (r == -1 && VwCharTell(stream) < docSize) break;  // bytes follow the end marker
      if (r == -1) {
        // Reading on at the end of the input finds the end at once.
        state.inRead = true;
        state.ended = state.stopped = false;
        const std::uint64_t before = state.outputs;
        EN4_FUZZ_CHECK(VwStreamRead(stream, proc) == -1);
        state.inRead = false;
        EN4_FUZZ_CHECK(state.ended);
        EN4_FUZZ_CHECK(state.outputs - before <= kOutputsPerRead);
        break;
      }
      ++stops;
      if (savePoint >= 2 && stops == savePoint - 1) {
        saved = std::malloc(saveSize);
        VwStreamTell(stream, proc);
        VwGetData(saved, proc);
      } else if (saved != nullptr && restoresLeft > 0) {
        --restoresLeft;
        VwSetData(saved, proc);
        VwStreamSeek(stream, proc);
      }
    }
    std::free(saved);
  }
  g = nullptr;

  VwStreamClose(stream, proc);
  BlockFile *back = nullptr;
  VwLocalDown(stream, &back, 0);
  EN4_FUZZ_CHECK(back == file.blockFile());
  VwFreeProc(proc);
  return 0;
}
