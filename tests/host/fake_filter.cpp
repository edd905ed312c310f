// A stand-in filter library that records every entry point the host calls,
// for checking the host's calling order and its cleanup on every path.
// FakeSetMode chooses how it behaves.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "vs_en4.h"

namespace {

enum Mode {
  kNormal = 0,        // one paragraph break, then the end
  kNotADocument = 1,  // VwStreamOpen answers -4
  kNoProc = 2,        // VwAllocProc fails
  kNoStream = 3,      // VwLocalUp stores a null stream
  kEndless = 4,       // VwStreamRead never reaches the end
  kShortTable = 5,    // the entry table lacks VwStreamTell
};

// The mode and the log belong to the whole library, not to one document, so everything read
// through it adds to one log.
int gMode = kNormal;
std::string gLog;
std::mutex gMutex;

void note(const std::string &line) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLog += line;
  gLog += '\n';
}

// Stands behind the opaque CharStream pointer and keeps the file only so that localDown can hand
// it back.
struct FakeStream {
  BlockFile *file;
};

struct FakeProc {
  SoRtn slots[65];
  std::uint32_t user1, user2;
};

// The C type of each output routine, made from the list in vs_en4.h.
template <class Void, class... Own>
struct Signature;
// Each argument in the list expands with a leading comma, so the void in front takes the first one
// and a routine without arguments still gives a valid list. SO_BREAK, with two integers, becomes a
// function of those two followed by the two user words.
template <class... Own>
struct Signature<void, Own...> {
  using Type = std::int32_t (*)(Own..., std::uint32_t, std::uint32_t);
};
// Left undefined here, so a call with an id missing from the list does not compile.
template <std::int32_t Id>
struct Routine;
#define FAKE_INT_ARGUMENT(name) , std::int32_t
#define FAKE_TAB_ARGUMENT(name) , const TabStopOut *
#define FAKE_ROUTINE(ID, id, Name, event, arguments) \
  template <>                                        \
  struct Routine<ID> {                               \
    using Type = Signature<void arguments>::Type;    \
  };
VS_EN4_OUTPUT_ROUTINES(FAKE_ROUTINE, FAKE_INT_ARGUMENT, FAKE_TAB_ARGUMENT)
#undef FAKE_ROUTINE
#undef FAKE_TAB_ARGUMENT
#undef FAKE_INT_ARGUMENT

// Calls the routine registered for `Id` as the filter does, the user words last.
template <std::int32_t Id, class... Own>
std::int32_t call(FakeProc *p, Own... own) {
  // Ids count from 1 and slots from 0. The slot holds a generic pointer, which must be cast back
  // to the routine's own type before the call.
  return reinterpret_cast<typename Routine<Id>::Type>(p->slots[Id - 1])(own..., p->user1, p->user2);
}

// The line is written after the routine returns, so it can show the host's answer: "Break 1 -> 1"
// means the host asked to stop.
std::int32_t callBreak(FakeProc *p, std::int32_t type) {
  std::int32_t answer = call<SO_BREAK>(p, type, std::int32_t{0});
  note("Break " + std::to_string(type) + " -> " + std::to_string(answer));
  return answer;
}

void callChar(FakeProc *p, std::int32_t ch) { call<SO_CHAR>(p, ch); }

std::int32_t dummy() { return 0; }

std::int32_t streamOpen(CharStream *, std::int32_t, std::int32_t, FileInfo *info, Proc *) {
  note("StreamOpen");
  info->type = 120;
  return gMode == kNotADocument ? -4 : 0;
}
std::int32_t streamSection(CharStream *, Proc *) {
  note("StreamSection");
  return 0;
}
// Returns 0 while there is more to read and -1 at the end. An answer of 1 to the first break
// returns before 'B' is sent. No position is kept, so every call starts again at 'A'; with
// kEndless, two calls give 'A' and break 1 twice.
std::int32_t streamRead(CharStream *, Proc *proc) {
  note("StreamRead");
  auto *p = reinterpret_cast<FakeProc *>(proc);
  callChar(p, 'A');
  if (callBreak(p, 1) == 1 || gMode == kEndless) return 0;
  callChar(p, 'B');
  callBreak(p, 2);
  return -1;
}
std::int32_t streamTell(CharStream *, Proc *) { return 0; }
std::int32_t streamSeek(CharStream *, Proc *) { return 0; }
// Returns 1 after writing a 16-bit value for id 1 or 2; for other ids it returns 0 and leaves the
// buffer untouched.
std::int32_t getInfo(void *buffer, std::uint32_t id, std::uint32_t) {
  std::uint16_t v = id == 1 ? 428 : id == 2 ? 916 : 0;
  if (v == 0) return 0;
  std::memcpy(buffer, &v, 2);
  return 1;
}
void getData(void *, Proc *) {}
void setData(void *, Proc *) {}
void localUp(BlockFile *file, CharStream **out, Proc *proc) {
  note("LocalUp");
  auto *p = reinterpret_cast<FakeProc *>(proc);
  // This overwrites every slot, so the host has to register its routines after LocalUp, not
  // before.
  for (SoRtn &slot : p->slots) slot = reinterpret_cast<SoRtn>(&dummy);
  *out = gMode == kNoStream ? nullptr : reinterpret_cast<CharStream *>(new FakeStream{file});
}
// Frees the stream that localUp allocated; streamClose only logs.
void localDown(CharStream *stream, BlockFile **out, std::uint32_t) {
  note("LocalDown");
  auto *s = reinterpret_cast<FakeStream *>(stream);
  *out = s->file;
  delete s;
}
Proc *allocProc() {
  note("AllocProc");
  return gMode == kNoProc ? nullptr : reinterpret_cast<Proc *>(new FakeProc{});
}
void freeProc(Proc *proc) {
  note("FreeProc");
  delete reinterpret_cast<FakeProc *>(proc);
}
void setUser(std::uint32_t u1, std::uint32_t u2, Proc *proc) {
  note("SetUser");
  auto *p = reinterpret_cast<FakeProc *>(proc);
  p->user1 = u1;
  p->user2 = u2;
}
// An id outside 1 to 65 is logged but not stored, since it has no slot.
void setSoRtn(std::int32_t id, SoRtn rtn, Proc *proc) {
  note("SetSoRtn " + std::to_string(id));
  if (id >= 1 && id <= 65) reinterpret_cast<FakeProc *>(proc)->slots[id - 1] = rtn;
}
void streamClose(void *, void *) { note("StreamClose"); }

template <class F>
VwRtn slot(F *f) {
  return reinterpret_cast<VwRtn>(f);
}

}  // namespace

extern "C" {

// The position in the table is what identifies an entry, and the caller must provide room for 15.
__attribute__((visibility("default"))) void VwGetRtns(VwRtn *table, std::uint32_t) {
  table[0] = slot(&streamOpen);
  table[1] = slot(&streamSection);
  table[2] = slot(&streamRead);
  // The mode is looked at when the table is filled, so kShortTable has to be set before the host
  // asks for it.
  table[3] = gMode == kShortTable ? nullptr : slot(&streamTell);
  table[4] = slot(&streamSeek);
  table[5] = slot(&getInfo);
  table[6] = slot(&getData);
  table[7] = slot(&setData);
  table[8] = slot(&localUp);
  table[9] = slot(&localDown);
  table[10] = slot(&allocProc);
  table[11] = slot(&freeProc);
  table[12] = slot(&setUser);
  table[13] = slot(&setSoRtn);
  table[14] = slot(&streamClose);
}

__attribute__((visibility("default"))) std::int32_t VwGetInfo(void *buffer, std::uint32_t id,
                                                              std::uint32_t extra) {
  return getInfo(buffer, id, extra);
}

// Test controls.
__attribute__((visibility("default"))) void FakeSetMode(int mode) {
  // Clearing the log along with the mode change lets a test see just the calls made after it.
  std::lock_guard<std::mutex> lock(gMutex);
  gMode = mode;
  gLog.clear();
}
// Puts a test's own events in order among the entry points, such as "finish" between the last
// break and StreamClose.
__attribute__((visibility("default"))) void FakeNote(const char *line) { note(line); }
// The pointer leads into the log itself, so copy the text before anything more is noted or the
// mode is set.
__attribute__((visibility("default"))) const char *FakeLog() { return gLog.c_str(); }
}
