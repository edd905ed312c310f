// Writing results without ever leaving a partial file.
//
// In a batch the bytes go to a temporary file beside the target
// (".<name>.XXXXXX") that is renamed over the target only once it is
// complete, and removed on any failure. For standard output they go to an
// unlinked temporary file in $TMPDIR (default /tmp), copied to standard
// output only once the document converted, unless standard output is a
// file that can be cut back or /dev/null (StandardOutput). Both are written through a
// buffer in large blocks, so a conversion holds no more than that buffer in
// memory however long the document is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace en4::converter {

// A failure to write an output; the message names the path and the reason.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stream that gathers what is written to it and hands it on in blocks.
// The first failure is kept (error()); every later write is dropped and the
// stream's badbit is set.
class BlockOutput {
 public:
  static constexpr std::size_t kBlock = 256 * 1024;

  BlockOutput();
  virtual ~BlockOutput();
  BlockOutput(const BlockOutput &) = delete;
  BlockOutput &operator=(const BlockOutput &) = delete;

  std::ostream &stream() { return stream_; }
  bool failed() const { return !error_.empty(); }
  // What went wrong, naming the file; empty while nothing did.
  const std::string &error() const { return error_; }

 protected:
  // Hands on `data`; false after calling fail().
  virtual bool emit(std::string_view data) = 0;
  void fail(std::string message);
  // Hands on what is still buffered; false once anything failed.
  bool flush();

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
  std::ostream stream_;
  std::string error_;
};

// An output file of a batch. The folders and the temporary file beside the
// target are made when the first block is written (a document that fails
// before giving any output makes neither). Without `force` an existing
// target is never replaced, even one that appears while the data are
// written. Destroyed without commit(), it leaves no file behind.
class PendingFile final : public BlockOutput {
 public:
  PendingFile(std::filesystem::path target, bool force);
  ~PendingFile() override;

  // Writes what is buffered, syncs (unless `sync` is false, for a batch
  // that syncs its file systems once at the end), and gives the file its
  // final name. Throws OutputError, also for a failure met while writing.
  void commit(bool sync = true);

 protected:
  bool emit(std::string_view data) override;

 private:
  class Temp;
  bool open();

  std::filesystem::path target_;
  bool force_;
  std::unique_ptr<Temp> temp_;
};

// The output of a conversion to standard output, which is never left half
// written. Where standard output is /dev/null the output goes straight
// there, as nothing can be half written. Where it is a regular file that is
// written at its end (">" or ">>"), and is not the input, the output goes
// straight into it, and a conversion that fails (or a terminating signal)
// cuts the file back to the size it had; that is done only while the file
// holds nothing but what it held and what this output added, so another
// writer's data are never cut. Anywhere else (a pipe, a terminal) the output
// is held back in an unlinked temporary file in $TMPDIR (or /tmp), or in
// memory when no such file can be made, until it is known to be whole.
class StandardOutput final : public BlockOutput {
 public:
  // `fd` is standard output; `input`, the document's path (empty for
  // standard input).
  StandardOutput(int fd, const std::string &input);
  // Without finish(), what went straight into a file is cut back.
  ~StandardOutput() override;

  // Whether the output goes into a file to be cut back on failure, so that
  // a terminating signal should cut it back too (abandonTemporaryFiles()).
  bool cutsBack() const;
  // Takes back what went straight into a file, for a conversion that failed.
  void discard();
  // Completes the output: writes what is held back to standard output.
  // Throws OutputError naming "standard output" (or the temporary file, for
  // a failure met while spooling).
  void finish();

 protected:
  bool emit(std::string_view data) override;

 private:
  enum class Way { Spool, Straight, CutBack };
  bool emitSpooled(std::string_view data);

  int target_;
  Way way_;
  int fd_ = -1;
  bool inMemory_ = false;
  bool opened_ = false;
  std::string dir_;
  std::string memory_;
};

// Where files without a name are made: $TMPDIR, or /tmp when it is unset or empty.
std::string temporaryFolder();

// A file in `dir` that has no name, open for reading and writing: made with
// O_TMPFILE where the file system has it, else made and unlinked at once.
// -1 (errno set) when neither works.
int openUnnamed(const std::string &dir);

// Writes all of `data` to a file descriptor; false (with errno set) on
// failure. Adds to `*written` (when given) the bytes written, also those of
// a write that failed part-way.
bool writeAll(int fd, std::string_view data, std::size_t *written = nullptr);

// Removes every temporary file still being written, and cuts back standard
// output where a conversion writes straight into it. Safe to call from the
// thread that handles a terminating signal; later writes are refused.
void abandonTemporaryFiles();

// Syncs, once each, the file systems that hold `outputs` (syncfs(2)), so
// that outputs written without a sync of their own are on disk. The error,
// naming a folder, when one cannot be synced.
std::optional<std::string> syncFileSystems(const std::vector<std::filesystem::path> &outputs);

// Removes from `dir` the temporary outputs whose writer is gone: a writer
// holds a lock on its temporary file until the file has its final name, so
// one that can be locked was left by a process that was killed (SIGKILL,
// power loss) before it could clean up. Other files are never touched.
void removeAbandonedTemporaries(const std::filesystem::path &dir);

// Whether `dir` can hold outputs: it is created if needed, then must be a
// folder this process may write into. Throws OutputError.
void prepareOutputFolder(const std::filesystem::path &dir);

}  // namespace en4::converter
