#include "test_host.h"

#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

namespace en4::test {

namespace {

MemFile *Self(BlockFile *f) { return reinterpret_cast<MemFile *>(f); }

int32_t MemClose(BlockFile *f) {
  Self(f)->log.push_back("Close");
  return 0;
}

int32_t MemRead(BlockFile *f, void *dst, uint32_t max, uint32_t *count) {
  MemFile *m = Self(f);
  if (m->failRead) {
    m->log.push_back("Read " + std::to_string(max) + " -> fail");
    return -1;
  }
  std::uint32_t n = 0;
  if (m->pos < m->data.size()) {
    n = static_cast<std::uint32_t>(m->data.size()) - m->pos;
    if (n > max) n = max;
    if (n > m->readChunk) n = m->readChunk;
    std::memcpy(dst, m->data.data() + m->pos, n);
    m->pos += n;
  }
  *count = n + (n ? m->overReport : 0);
  m->log.push_back("Read " + std::to_string(max) + " -> " + std::to_string(*count));
  return 0;
}

int32_t MemSeek(BlockFile *f, int32_t mode, int32_t offset) {
  MemFile *m = Self(f);
  m->log.push_back("Seek " + std::to_string(mode) + " " + std::to_string(offset));
  if (m->failSeek) return -1;
  if (mode == 2)
    m->pos = static_cast<std::uint32_t>(m->data.size()) + static_cast<std::uint32_t>(offset);
  else
    m->pos = static_cast<std::uint32_t>(offset);
  return 0;
}

int32_t MemTell(BlockFile *f, uint32_t *pos) {
  MemFile *m = Self(f);
  if (m->failTell) {
    m->log.push_back("Tell -> fail");
    return -1;
  }
  *pos = m->pos;
  m->log.push_back("Tell -> " + std::to_string(m->pos));
  return 0;
}

// The file an Open is made through is not passed to Open; tests open one
// MemFile at a time, so the last MemFile made answers.
thread_local MemFile *openTarget = nullptr;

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

Recorder *Find(uint32_t u1, uint32_t u2) {
  std::lock_guard<std::mutex> g(registryLock);
  auto it = registry.find(u1);
  if (it == registry.end()) return nullptr;
  if (it->second->user2 != u2) it->second->userWordsOk = false;
  return it->second;
}

std::string Join(const char *name, std::initializer_list<int32_t> args) {
  std::string s = name;
  for (int32_t a : args) s += " " + std::to_string(a);
  return s;
}

#define EN4_RECORD(name, ...) \
  if (Recorder *r = Find(u1, u2)) r->add(Join(name, {__VA_ARGS__}))

int32_t RecChar(int32_t ch, uint32_t u1, uint32_t u2) {
  EN4_RECORD("SoChar", ch);
  return 0;
}
int32_t RecSpecialChar(int32_t code, int32_t one, uint32_t u1, uint32_t u2) {
  EN4_RECORD("SoSpecialChar", code, one);
  return 0;
}
int32_t RecCharAttr(int32_t a, int32_t on, uint32_t u1, uint32_t u2) {
  EN4_RECORD("SoCharAttr", a, on);
  return 0;
}
int32_t RecCharHeight(int32_t h, uint32_t u1, uint32_t u2) {
  EN4_RECORD("SoCharHeight", h);
  return 0;
}
int32_t RecParaAlign(int32_t a, uint32_t u1, uint32_t u2) {
  EN4_RECORD("SoParaAlign", a);
  return 0;
}
int32_t RecParaIndents(int32_t a, int32_t b, int32_t c, uint32_t u1, uint32_t u2) {
  EN4_RECORD("SoParaIndents", a, b, c);
  return 0;
}
int32_t RecStartTabs(uint32_t u1, uint32_t u2) {
  EN4_RECORD("SoStartTabs");
  return 0;
}
int32_t RecEndTabs(uint32_t u1, uint32_t u2) {
  EN4_RECORD("SoEndTabs");
  return 0;
}
int32_t RecTabStop(const TabStopOut *t, uint32_t u1, uint32_t u2) {
  EN4_RECORD("SoTabStop", t->type, t->character, t->reserved, t->position);
  return 0;
}
int32_t RecMargins(int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
  EN4_RECORD("SoMargins", a, b);
  return 0;
}
int32_t RecBreak(int32_t type, int32_t zero, uint32_t u1, uint32_t u2) {
  Recorder *r = Find(u1, u2);
  if (!r) return 0;
  r->add(Join("SoBreak", {type, zero}));
  if (type != 1) return 0;
  return r->breakAnswer(++r->paragraphBreaks);
}
int32_t RecSectionType(int32_t t, uint32_t u1, uint32_t u2) {
  EN4_RECORD("SoSectionType", t);
  return 0;
}
int32_t RecFontById(int32_t id, uint32_t u1, uint32_t u2) {
  EN4_RECORD("SoFontById", id);
  return 0;
}
int32_t RecParaSpacing(int32_t t, int32_t tw, int32_t z1, int32_t z2, uint32_t u1, uint32_t u2) {
  EN4_RECORD("SoParaSpacing", t, tw, z1, z2);
  return 0;
}

template <typename F>
SoRtn Rtn(F *f) {
  return reinterpret_cast<SoRtn>(f);
}

}  // namespace

MemFile::MemFile(Bytes bytes) : data(std::move(bytes)) {
  std::memset(&ops, 0, sizeof ops);
  ops.Close = MemClose;
  ops.Read = MemRead;
  ops.Seek = MemSeek;
  ops.Tell = MemTell;
  ops.Open = MemOpen;
  openTarget = this;
}

Recorder::Recorder() {
  std::lock_guard<std::mutex> g(registryLock);
  user1 = nextKey++;
  user2 = user1 ^ 0xA5A5A5A5u;
  registry[user1] = this;
}

Recorder::~Recorder() {
  std::lock_guard<std::mutex> g(registryLock);
  registry.erase(user1);
}

void Recorder::attach(Proc *proc) {
  VwSetSoRtn(SO_CHAR, Rtn(RecChar), proc);
  VwSetSoRtn(SO_SPECIALCHAR, Rtn(RecSpecialChar), proc);
  VwSetSoRtn(SO_CHARATTR, Rtn(RecCharAttr), proc);
  VwSetSoRtn(SO_CHARHEIGHT, Rtn(RecCharHeight), proc);
  VwSetSoRtn(SO_PARAALIGN, Rtn(RecParaAlign), proc);
  VwSetSoRtn(SO_PARAINDENTS, Rtn(RecParaIndents), proc);
  VwSetSoRtn(SO_STARTTABS, Rtn(RecStartTabs), proc);
  VwSetSoRtn(SO_ENDTABS, Rtn(RecEndTabs), proc);
  VwSetSoRtn(SO_TABSTOP, Rtn(RecTabStop), proc);
  VwSetSoRtn(SO_MARGINS, Rtn(RecMargins), proc);
  VwSetSoRtn(SO_BREAK, Rtn(RecBreak), proc);
  VwSetSoRtn(SO_SECTIONTYPE, Rtn(RecSectionType), proc);
  VwSetSoRtn(SO_FONTBYID, Rtn(RecFontById), proc);
  VwSetSoRtn(SO_PARASPACING, Rtn(RecParaSpacing), proc);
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
  if (s.open() != 0) return {"-- open failed"};
  s.section();
  s.readAll();
  return s.rec.calls;
}

}  // namespace en4::test
