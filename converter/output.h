// Writing results without ever leaving a partial file.
//
// In a batch the bytes go to a temporary file beside the target
// (".<name>.XXXXXX") that is renamed over the target only once it is
// complete, and removed on any failure. For standard output they go to an
// unlinked temporary file in $TMPDIR (default /tmp), copied to standard
// output only once the document converted. Both are written through a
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

// The output of a conversion to standard output, held back until it is
// known to be whole: in an unlinked temporary file in $TMPDIR (or /tmp).
// When no such file can be made, the output is kept in memory instead, so
// that the command still works where no temporary file can be had.
class SpooledOutput final : public BlockOutput {
 public:
  SpooledOutput();
  ~SpooledOutput() override;

  // Writes everything to `fd`. Throws OutputError naming "standard output"
  // (or the temporary file, for a failure met while spooling).
  void copyTo(int fd);

 protected:
  bool emit(std::string_view data) override;

 private:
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

// Writes all of `data` to a file descriptor; false (with errno set) on failure.
bool writeAll(int fd, std::string_view data);

// Removes every temporary file still being written. Safe to call from the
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
