// A test host over the exported C interface: an in-memory BlockFile that logs
// every host operation, and a recorder of output calls, one line per call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "en4/host/files.h"
#include "vs_en4.h"

namespace en4::test {

using Bytes = std::vector<std::uint8_t>;

// The host layer's in-memory file with every operation the filter makes
// logged, e.g. "Read 2048 -> 11", "Seek 0 3", "Tell -> 0". Operations can be
// told to fail.
class MemFile : public host::MemoryFile {
 public:
  explicit MemFile(Bytes bytes = {});
  BlockFile *file() { return blockFile(); }
  // Moves the file's position without a log line.
  void setPosition(std::uint32_t pos) { host::MemoryFile::seek(0, static_cast<std::int32_t>(pos)); }
  void clearLog() { log.clear(); }

  std::uint32_t readChunk = 0xFFFFFFFF;  // most bytes one Read delivers
  std::uint32_t overReport = 0;          // added to the count a Read reports
  bool failRead = false, failSeek = false, failTell = false;
  int failOpenKind = -1;  // an Open of this kind fails (-2: every kind)
  std::vector<std::string> log;
  std::vector<std::string> *openLog = nullptr;  // where Open records its arguments
  BlockFile *openResult = nullptr;

  std::int32_t read(void *dst, std::uint32_t max, std::uint32_t *count) override;
  std::int32_t seek(std::int32_t mode, std::int32_t offset) override;
  std::int32_t tell(std::uint32_t *pos) const override;
  std::int32_t close() override;
};

// Records output calls as text lines, e.g. "SoParaIndents 576 720 -864".
class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder &) = delete;
  Recorder &operator=(const Recorder &) = delete;

  // Registers every output routine this filter calls and the user words.
  void attach(Proc *proc);

  std::vector<std::string> calls;
  // Answer to SoBreak(1, 0); called with the number of paragraph breaks so far.
  std::function<std::int32_t(int)> breakAnswer = [](int) { return 0; };
  int paragraphBreaks = 0;
  std::uint32_t user1 = 0, user2 = 0;  // the words the filter must hand back
  bool userWordsOk = true;

  void add(std::string line) { calls.push_back(std::move(line)); }
  std::string joined() const;  // all calls, one per line
};

// One document driven through the C interface, the way a host does.
struct Session {
  MemFile file;
  Proc *proc = nullptr;
  CharStream *stream = nullptr;
  Recorder rec;
  FileInfo info{};

  explicit Session(Bytes bytes);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  std::int32_t open();     // VwStreamOpen
  std::int32_t section();  // VwStreamSection
  std::int32_t read();     // one VwStreamRead
  // Reads until -1 (at most `maxCalls` calls); returns the number of calls.
  int readAll(int maxCalls = 100000);
};

// Output calls of a whole document: open, section, reads until the end.
// Lines of the section scan and each read call follow one another; a line
// "-- read" starts every VwStreamRead call.
std::vector<std::string> Convert(const Bytes &doc, std::function<std::int32_t(int)> breakAnswer = nullptr);

}  // namespace en4::test
