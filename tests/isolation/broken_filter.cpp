// A broken filter library for the tests of --isolate: it hands out the real
// filter's entry table, except that VwStreamRead misbehaves on a document
// whose bytes hold a marker:
//   CRASH  writes through a null pointer (SIGSEGV)
//   ABORT  calls abort() (SIGABRT)
//   HANG   loops for ever
//   VANISH  closes its standard output and its report (descriptor 3), then
//          loops for ever
//   TERMINATE  sends itself SIGTERM, as a user or supervisor would
//   EXIT   ends the process with status 3
// Every other document reads as with the real filter. Built with
// EN4_BROKEN_AT_LOAD, VwGetRtns itself crashes, so that loading the library
// does.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "vs_en4.h"

namespace {

enum class Misdeed { None, Crash, Abort, Hang, Vanish, Terminate, Exit };

struct Real {
  void (*getRtns)(VwRtn *, std::uint32_t) = nullptr;
  std::int32_t (*getInfo)(void *, std::uint32_t, std::uint32_t) = nullptr;
  void (*localUp)(BlockFile *, CharStream **, Proc *) = nullptr;
  std::int32_t (*streamRead)(CharStream *, Proc *) = nullptr;
};

Real &real() {
  static Real r = [] {
    Real loaded;
    void *handle = dlopen(EN4_REAL_FILTER, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) std::abort();
    loaded.getRtns = reinterpret_cast<void (*)(VwRtn *, std::uint32_t)>(dlsym(handle, "VwGetRtns"));
    loaded.getInfo =
        reinterpret_cast<std::int32_t (*)(void *, std::uint32_t, std::uint32_t)>(dlsym(handle, "VwGetInfo"));
    if (loaded.getRtns == nullptr || loaded.getInfo == nullptr) std::abort();
    return loaded;
  }();
  return r;
}

// What each document being read is to suffer, by its Proc.
std::mutex gMutex;
std::map<Proc *, Misdeed> gMisdeeds;

// Reads the whole file through the host's object, then goes back to its start.
Misdeed misdeedOf(BlockFile *file) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    std::uint32_t count = 0;
    if (file->Read(file, buffer, sizeof buffer, &count) != 0 || count == 0) break;
    bytes.append(buffer, count);
  }
  file->Seek(file, 0, 0);
  if (bytes.find("CRASH") != std::string::npos) return Misdeed::Crash;
  if (bytes.find("ABORT") != std::string::npos) return Misdeed::Abort;
  if (bytes.find("HANG") != std::string::npos) return Misdeed::Hang;
  if (bytes.find("VANISH") != std::string::npos) return Misdeed::Vanish;
  if (bytes.find("TERMINATE") != std::string::npos) return Misdeed::Terminate;
  if (bytes.find("EXIT") != std::string::npos) return Misdeed::Exit;
  return Misdeed::None;
}

void crash() {
  // volatile both: the compiler can neither see that the pointer is null nor drop the store
  volatile int *volatile nowhere = nullptr;
  *nowhere = 1;
}

void localUp(BlockFile *file, CharStream **out, Proc *proc) {
  const Misdeed misdeed = misdeedOf(file);
  {
    std::lock_guard lock(gMutex);
    gMisdeeds[proc] = misdeed;
  }
  real().localUp(file, out, proc);
}

std::int32_t streamRead(CharStream *stream, Proc *proc) {
  Misdeed misdeed = Misdeed::None;
  {
    std::lock_guard lock(gMutex);
    misdeed = gMisdeeds[proc];
  }
  switch (misdeed) {
    case Misdeed::Crash: crash(); break;
    case Misdeed::Abort: std::abort();
    case Misdeed::Vanish:
      ::close(1);
      ::close(3);
      [[fallthrough]];
    case Misdeed::Hang: {
      volatile std::uint64_t turns = 0;
      while (true) turns = turns + 1;
    }
    case Misdeed::Terminate: std::raise(SIGTERM); break;
    case Misdeed::Exit: std::_Exit(3);
    case Misdeed::None: break;
  }
  return real().streamRead(stream, proc);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void VwGetRtns(VwRtn *table, std::uint32_t level) {
#ifdef EN4_BROKEN_AT_LOAD
  crash();
#endif
  Real &r = real();
  r.getRtns(table, level);
  r.localUp = reinterpret_cast<void (*)(BlockFile *, CharStream **, Proc *)>(table[8]);
  r.streamRead = reinterpret_cast<std::int32_t (*)(CharStream *, Proc *)>(table[2]);
  table[8] = reinterpret_cast<VwRtn>(&localUp);
  table[2] = reinterpret_cast<VwRtn>(&streamRead);
}

__attribute__((visibility("default"))) std::int32_t VwGetInfo(void *buffer, std::uint32_t id,
                                                              std::uint32_t extra) {
  return real().getInfo(buffer, id, extra);
}
}
