// A BlockFile whose Read answers follow a script: a Read can fail, deliver
// fewer bytes than it could, or report more bytes than it placed. Every
// operation is logged as text, e.g. "Read 2048 -> 11", "Seek 0 3", "Tell -> 0".
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "vs_en4.h"

namespace en4::test {

struct ReadStep {
  bool fail = false;                  // the Read returns -1
  std::uint32_t limit = 0xFFFFFFFFu;  // most bytes this Read places (0: end of file)
  std::uint32_t overReport = 0;       // added to the count this Read reports
};

inline ReadStep Fail() { return {true, 0, 0}; }
inline ReadStep Deliver(std::uint32_t limit) { return {false, limit, 0}; }
inline ReadStep EndOfFile() { return Deliver(0); }
inline ReadStep OverReport(std::uint32_t extra) { return {false, 0xFFFFFFFFu, extra}; }

class ScriptFile {
 public:
  explicit ScriptFile(std::vector<std::uint8_t> bytes = {});
  ScriptFile(const ScriptFile &) = delete;
  ScriptFile &operator=(const ScriptFile &) = delete;

  BlockFile *file() { return &handle_.ops; }

  // The log since the last call, "; "-separated, and a fresh log.
  std::string takeLog();

  std::vector<std::uint8_t> data;
  std::uint32_t pos = 0;       // where the host file stands
  std::deque<ReadStep> reads;  // answers of the next Reads; plain reads after them
  bool failSeek = false, failTell = false;
  std::int32_t closeResult = 0;  // what Close answers
  std::vector<std::string> log;

 private:
  struct Handle {
    BlockFile ops;  // first: the filter sees a BlockFile
    ScriptFile *owner;
  };
  static ScriptFile &Of(BlockFile *f);
  static std::int32_t Close(BlockFile *f);
  static std::int32_t Read(BlockFile *f, void *dst, std::uint32_t max, std::uint32_t *count);
  static std::int32_t Seek(BlockFile *f, std::int32_t mode, std::int32_t offset);
  static std::int32_t Tell(BlockFile *f, std::uint32_t *position);

  Handle handle_{};
};

// `n` bytes of a pattern in which neighbouring bytes differ.
std::vector<std::uint8_t> Pattern(std::size_t n);

}  // namespace en4::test
