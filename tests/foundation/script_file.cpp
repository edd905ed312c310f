/*
 * Backs a BlockFile with an in-memory byte vector and a queue of scripted answers. The constructor
 * fills the operation table and a back pointer, through which each static callback finds its
 * object again. Read, Seek and Tell share one position, and each call leaves a log line that
 * takeLog joins and clears.
 */
#include "script_file.h"

#include <cstring>

namespace en4::test {

ScriptFile::ScriptFile(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {
  handle_.ops.Close = Close;
  handle_.ops.Read = Read;
  handle_.ops.Seek = Seek;
  handle_.ops.Tell = Tell;
  handle_.owner = this;
}

std::string ScriptFile::takeLog() {
  std::string out;
  for (const std::string &line : log) out += (out.empty() ? "" : "; ") + line;
  log.clear();
  return out;
}

// The cast holds only while ops is the first member of Handle, so both share one address.
ScriptFile &ScriptFile::Of(BlockFile *f) { return *reinterpret_cast<Handle *>(f)->owner; }

std::int32_t ScriptFile::Close(BlockFile *f) {
  ScriptFile &s = Of(f);
  s.log.push_back("Close");
  return s.closeResult;
}

std::int32_t ScriptFile::Read(BlockFile *f, void *dst, std::uint32_t max, std::uint32_t *count) {
  ScriptFile &s = Of(f);
  ReadStep step;
  // With the script used up, the default step applies: no failure, no limit, nothing added.
  if (!s.reads.empty()) {
    step = s.reads.front();
    s.reads.pop_front();
  }
  if (step.fail) {
    *count = max;  // a failed Read may leave any count behind
    s.log.push_back("Read " + std::to_string(max) + " -> fail");
    return -1;
  }
  std::uint32_t n = 0;
  if (s.pos < s.data.size()) {
    n = static_cast<std::uint32_t>(s.data.size()) - s.pos;
    if (n > max) n = max;
    if (n > step.limit) n = step.limit;
    std::memcpy(dst, s.data.data() + s.pos, n);
    s.pos += n;
  }
  *count = n + step.overReport;
  s.log.push_back("Read " + std::to_string(max) + " -> " + std::to_string(*count));
  return 0;
}

std::int32_t ScriptFile::Seek(BlockFile *f, std::int32_t mode, std::int32_t offset) {
  ScriptFile &s = Of(f);
  s.log.push_back("Seek " + std::to_string(mode) + " " + std::to_string(offset));
  if (s.failSeek) return -1;
  // Mode 2 counts from the end: 300 bytes and offset -10 wrap in unsigned arithmetic to 290.
  const auto base = mode == 2 ? static_cast<std::uint32_t>(s.data.size()) : 0u;
  s.pos = base + static_cast<std::uint32_t>(offset);
  return 0;
}

std::int32_t ScriptFile::Tell(BlockFile *f, std::uint32_t *position) {
  ScriptFile &s = Of(f);
  if (s.failTell) {
    s.log.push_back("Tell -> fail");
    return -1;
  }
  *position = s.pos;
  s.log.push_back("Tell -> " + std::to_string(s.pos));
  return 0;
}

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  // The i / 256 term keeps 256-byte blocks apart: offset 0 gives 0, offset 256 gives 1.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
  return out;
}

}  // namespace en4::test
