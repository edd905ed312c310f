/*
 * Drives the filter's C interface in memory and turns its activity into text lines that tests can
 * compare. A Session ties a MemFile, a Proc and a Recorder together; the filter calls the
 * registered routines with two user words, which lead back to the Recorder through a mutex-guarded
 * registry. File operations go to the MemFile's own log, apart from the output calls. Open is
 * answered through a thread-local pointer, so the MemFile must be constructed on the thread that
 * runs the filter.
 */
#include "test_host.h"

#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "en4/host/routines.h"

namespace en4::test {

namespace {

// The file an Open is made through is not passed to Open; tests open one
// MemFile at a time, so the last MemFile made answers.
thread_local MemFile *openTarget = nullptr;

// For kind 9 `name` points to a BaseNameSpec, otherwise to a C string. A refused Open is still
// logged, but leaves *out untouched.
int32_t MemOpen(BlockFile **out, int32_t kind, const void *name, int32_t one) {
  MemFile *m = openTarget;
  std::string arg;
  if (kind == 9) {
    const auto *spec = static_cast<const BaseNameSpec *>(name);
    arg = std::string(spec->name) + (spec->file == m->file() ? " (self)" : " (other)");
  } else {
    arg = static_cast<const char *>(name);
  }
  const std::string line = "Open " + std::to_string(kind) + " " + arg + " " + std::to_string(one);
  m->log.push_back(line);
  if (m->openLog) m->openLog->push_back(line);
  if (m->failOpenKind == -2 || m->failOpenKind == kind) return -1;
  *out = m->openResult;
  return 0;
}

// User words name the recorder: user1 is a key into this registry.
std::mutex registryLock;
std::map<std::uint32_t, Recorder *> registry;
std::uint32_t nextKey = 0x5000;

// A wrong second word only clears userWordsOk and the call is still recorded; an unknown first
// word yields null. The pointer is used after the lock is released, so the Recorder must outlive
// the calls.
Recorder *Find(uint32_t u1, uint32_t u2) {
  std::lock_guard<std::mutex> g(registryLock);
  auto it = registry.find(u1);
  if (it == registry.end()) return nullptr;
  if (it->second->user2 != u2) it->second->userWordsOk = false;
  return it->second;
}

void Append(std::string &line, std::int32_t v) { line += " " + std::to_string(v); }
void Append(std::string &line, const TabStopOut *t) {
  for (std::int32_t v :
       {std::int32_t{t->type}, std::int32_t{t->character}, std::int32_t{t->reserved}, t->position})
    Append(line, v);
}

std::int32_t AnswerBreak(Recorder &r, std::int32_t type, std::int32_t) {
  if (type != 1) return 0;
  // Incremented first, so the first paragraph break passes 1.
  return r.breakAnswer(++r.paragraphBreaks);
}

template <typename F>
SoRtn Rtn(F *f) {
  return reinterpret_cast<SoRtn>(f);
}

// The recording routine of `R`: one line, the routine's name and its
// arguments; SoBreak(1, 0) answers what breakAnswer says.
template <class R, class Arguments = typename R::Arguments>
struct Record;

template <class R, class... Own>
struct Record<R, host::ArgumentTypes<Own...>> {
  // The parameter list comes from R::Arguments plus the two user words, so it must match how the
  // filter calls the routine, as Rtn's cast drops all type checking.
  static std::int32_t call(Own... own, std::uint32_t u1, std::uint32_t u2) {
    Recorder *r = Find(u1, u2);
    if (!r) return 0;
    std::string line(R::kName);
    (Append(line, own), ...);
    r->add(std::move(line));
    // Has to be constexpr: other routines' arguments would not fit AnswerBreak.
    if constexpr (R::kId == SO_BREAK) {
      return AnswerBreak(*r, own...);
    } else {
      return 0;
    }
  }
};

}  // namespace

MemFile::MemFile(Bytes bytes) : host::MemoryFile(std::move(bytes)) {
  // Open is answered here, as the test says, for every kind.
  blockFile()->Open = MemOpen;
  openTarget = this;
}

// With 11 bytes left, readChunk 4 and overReport 3, a Read of 2048 delivers 4 bytes but reports 7.
// At the end the count stays 0, so end of file remains visible.
std::int32_t MemFile::read(void *dst, std::uint32_t max, std::uint32_t *count) {
  if (failRead) {
    log.push_back("Read " + std::to_string(max) + " -> fail");
    return -1;
  }
  std::uint32_t n = 0;
  host::MemoryFile::read(dst, max < readChunk ? max : readChunk, &n);
  *count = n + (n ? overReport : 0);
  log.push_back("Read " + std::to_string(max) + " -> " + std::to_string(*count));
  return 0;
}

std::int32_t MemFile::seek(std::int32_t mode, std::int32_t offset) {
  log.push_back("Seek " + std::to_string(mode) + " " + std::to_string(offset));
  if (failSeek) return -1;
  return host::MemoryFile::seek(mode, offset);
}

std::int32_t MemFile::tell(std::uint32_t *pos) const {
  if (failTell) {
    const_cast<MemFile *>(this)->log.push_back("Tell -> fail");
    return -1;
  }
  const std::int32_t r = host::MemoryFile::tell(pos);
  const_cast<MemFile *>(this)->log.push_back("Tell -> " + std::to_string(*pos));
  return r;
}

std::int32_t MemFile::close() {
  log.push_back("Close");
  return 0;
}

Recorder::Recorder() {
  std::lock_guard<std::mutex> g(registryLock);
  user1 = nextKey++;
  // Differs from user1 in a fixed pattern, 0x5000 giving 0xA5A5F5A5, so handing back user1 twice
  // is noticed.
  user2 = user1 ^ 0xA5A5A5A5u;
  registry[user1] = this;
}

Recorder::~Recorder() {
  std::lock_guard<std::mutex> g(registryLock);
  registry.erase(user1);
}

void Recorder::attach(Proc *proc) {
  // Each `r` serves only for its type, which selects the id and the matching Record instantiation.
  host::forEachRoutine([&](auto r) { VwSetSoRtn(decltype(r)::kId, Rtn(&Record<decltype(r)>::call), proc); });
  VwSetUser(user1, user2, proc);
}

std::string Recorder::joined() const {
  std::ostringstream out;
  for (const std::string &c : calls) out << c << '\n';
  return out.str();
}

Session::Session(Bytes bytes) : file(std::move(bytes)) {
  proc = VwAllocProc();
  VwLocalUp(file.file(), &stream, proc);
  rec.attach(proc);
}

// The proc goes last because closing the stream still needs it; file and rec, being members,
// outlive this body.
Session::~Session() {
  BlockFile *back = nullptr;
  VwStreamClose(stream, proc);
  if (stream) VwLocalDown(stream, &back, 0);
  VwFreeProc(proc);
}

std::int32_t Session::open() { return VwStreamOpen(stream, 0, 0, &info, proc); }
std::int32_t Session::section() { return VwStreamSection(stream, proc); }

std::int32_t Session::read() {
  rec.add("-- read");
  return VwStreamRead(stream, proc);
}

// The call that returns -1 is counted: -1 on the third read gives 3. Other results keep the loop
// going up to maxCalls.
int Session::readAll(int maxCalls) {
  int n = 0;
  while (n < maxCalls) {
    ++n;
    if (read() == -1) break;
  }
  return n;
}

std::vector<std::string> Convert(const Bytes &doc, std::function<std::int32_t(int)> breakAnswer) {
  Session s(doc);
  if (breakAnswer) s.rec.breakAnswer = std::move(breakAnswer);
  // A failed open returns this single line in place of anything recorded.
  if (s.open() != 0) return {"-- open failed"};
  s.section();
  s.readAll();
  return s.rec.calls;
}

}  // namespace en4::test
