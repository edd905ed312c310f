#include "harness.h"

#include <cstring>

namespace en4::bench {

std::uint64_t g_calls = 0;

namespace {

std::int32_t CountChar(std::int32_t, std::uint32_t, std::uint32_t) {
  ++g_calls;
  return 0;
}
std::int32_t CountOne(std::int32_t, std::uint32_t, std::uint32_t) {
  ++g_calls;
  return 0;
}
std::int32_t CountTwo(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {
  ++g_calls;
  return 0;
}
std::int32_t CountThree(std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {
  ++g_calls;
  return 0;
}
std::int32_t CountFour(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {
  ++g_calls;
  return 0;
}
std::int32_t CountNone(std::uint32_t, std::uint32_t) {
  ++g_calls;
  return 0;
}
std::int32_t CountStop(const TabStopOut *, std::uint32_t, std::uint32_t) {
  ++g_calls;
  return 0;
}

template <typename F>
SoRtn Rtn(F *f) {
  return reinterpret_cast<SoRtn>(f);
}

struct Output {
  std::int32_t id;
  SoRtn rtn;
};

const Output kOutputs[] = {
    {SO_CHAR, Rtn(&CountChar)},      {SO_SPECIALCHAR, Rtn(&CountTwo)},  {SO_CHARATTR, Rtn(&CountTwo)},
    {SO_CHARHEIGHT, Rtn(&CountOne)}, {SO_PARAALIGN, Rtn(&CountOne)},    {SO_PARAINDENTS, Rtn(&CountThree)},
    {SO_STARTTABS, Rtn(&CountNone)}, {SO_ENDTABS, Rtn(&CountNone)},     {SO_TABSTOP, Rtn(&CountStop)},
    {SO_MARGINS, Rtn(&CountTwo)},    {SO_BREAK, Rtn(&CountTwo)},        {SO_SECTIONTYPE, Rtn(&CountOne)},
    {SO_FONTBYID, Rtn(&CountOne)},   {SO_PARASPACING, Rtn(&CountFour)},
};

MemoryFile *Of(BlockFile *f) { return reinterpret_cast<MemoryFile *>(f); }

std::int32_t MemClose(BlockFile *) { return 0; }

std::int32_t MemRead(BlockFile *f, void *dst, std::uint32_t max, std::uint32_t *count) {
  MemoryFile *m = Of(f);
  const std::uint32_t left = m->position < m->size ? m->size - m->position : 0;
  const std::uint32_t n = max < left ? max : left;
  if (n != 0) std::memcpy(dst, m->data + m->position, n);
  m->position += n;
  *count = n;
  return 0;
}

std::int32_t MemSeek(BlockFile *f, std::int32_t mode, std::int32_t offset) {
  MemoryFile *m = Of(f);
  if (mode == 0) {
    m->position = static_cast<std::uint32_t>(offset);
    return 0;
  }
  if (mode == 2) {
    const std::int64_t target = std::int64_t{m->size} + offset;
    if (target < 0) return -1;
    m->position = static_cast<std::uint32_t>(target);
    return 0;
  }
  return -1;
}

std::int32_t MemTell(BlockFile *f, std::uint32_t *pos) {
  *pos = Of(f)->position;
  return 0;
}

std::int32_t MemOpen(BlockFile **, std::int32_t, const void *, std::int32_t) { return -1; }

}  // namespace

CharRoutine volatile g_floorTarget = &CountChar;

MemoryFile::MemoryFile(const std::uint8_t *bytes, std::size_t length)
    : ops{}, data(bytes), size(static_cast<std::uint32_t>(length)), position(0) {
  ops.Close = &MemClose;
  ops.Read = &MemRead;
  ops.Seek = &MemSeek;
  ops.Tell = &MemTell;
  ops.Open = &MemOpen;
}

bool FilterPass(const std::uint8_t *data, std::size_t size) {
  MemoryFile file(data, size);
  Proc *proc = VwAllocProc();
  if (proc == nullptr) return false;
  CharStream *stream = nullptr;
  VwLocalUp(&file.ops, &stream, proc);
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
