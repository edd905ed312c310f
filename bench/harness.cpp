#include "harness.h"

#include <array>
#include <cstddef>
#include <type_traits>

#include "en4/host/files.h"
#include "en4/host/routines.h"

namespace en4::bench {

std::uint64_t g_calls = 0;

namespace {

// The counting routine of routine R: one count, answer 0, whatever the
// arguments.
template <class R, class Arguments = typename R::Arguments>
struct Counting;
template <class R, class... Own>
struct Counting<R, host::ArgumentTypes<Own...>> {
  static std::int32_t count(Own..., std::uint32_t, std::uint32_t) {
    ++g_calls;
    return 0;
  }
  static_assert(std::is_same_v<decltype(count), typename R::Function>);
};

struct Output {
  std::int32_t id;
  SoRtn rtn;
};

// Every routine of the list on its counting routine.
const std::array<Output, std::size(host::kRoutineIds)> kOutputs = [] {
  std::array<Output, std::size(host::kRoutineIds)> outputs{};
  std::size_t k = 0;
  host::forEachRoutine([&]<class R>(R) {
    outputs[k++] = {R::kId, reinterpret_cast<SoRtn>(&Counting<R>::count)};
  });
  return outputs;
}();

}  // namespace

// The floor calls the very routine that counts the filter's characters.
CharRoutine volatile g_floorTarget = &Counting<host::Routine<SO_CHAR>>::count;

bool FilterPass(const std::uint8_t *data, std::size_t size) {
  host::MemoryFile file(data, size);
  Proc *proc = VwAllocProc();
  if (proc == nullptr) return false;
  CharStream *stream = nullptr;
  VwLocalUp(file.blockFile(), &stream, proc);
  if (stream == nullptr) {
    VwFreeProc(proc);
    return false;
  }
  for (const Output &o : kOutputs) VwSetSoRtn(o.id, o.rtn, proc);
  VwSetUser(kUser1, kUser2, proc);
  FileInfo info{};
  bool ok = VwStreamOpen(stream, 0, 0, &info, proc) == 0;
  if (ok) {
    VwStreamSection(stream, proc);
    while (VwStreamRead(stream, proc) == 0) {
    }
  }
  VwStreamClose(stream, proc);
  BlockFile *back = nullptr;
  VwLocalDown(stream, &back, 0);
  VwFreeProc(proc);
  return ok;
}

}  // namespace en4::bench
