// Driving one document through the filter into a Sink.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "en4/host/export.h"
#include "en4/host/files.h"
#include "en4/host/filter.h"
#include "en4/host/sink.h"

namespace en4::host {

struct DriveOptions {
  // Answer handed back to the filter for the n-th paragraph break of the
  // document (n counts from 1); 1 makes the read call return there. When
  // unset the sink's own breakOut() answer counts (0 for every sink here).
  std::function<std::int32_t(int)> breakAnswer;
  // At most this many read calls (-1: no limit). A document that has not
  // ended by then gives Failed, after sink.finish().
  int maxReads = -1;
};

struct DriveResult {
  enum class Status { Converted, NotADocument, Failed } status = Status::Failed;
  std::string message;
  int readCalls = 0;
};

// Reads the whole document in `file` into `sink`: allocates the filter's
// record, wraps the file, registers the output routines, opens the stream,
// announces the section and reads until the end; then calls sink.finish()
// and releases everything, on every path. Safe to call from many threads at
// once with one Filter, each call with its own file and sink.
//
// Converted: read to its end. NotADocument: the header does not fit (the
// sink sees no call and no finish()). Failed: the filter could not allocate
// its state, or maxReads ran out (the message says which).
//
// An exception thrown by the sink (or by breakAnswer) never passes through
// the filter: the sink hears nothing more, the filter is told to stop at the
// next paragraph break, and once everything is released the exception is
// thrown again from drive(); finish() is not called then.
// One document read through the filter into a Sink a read call at a time,
// with the filter's reading position and saved state at hand, so that a
// document can be paged through without reading it again from the start.
// drive() is built on it. A Reader and its document belong to one thread at
// a time; the Filter, the file and the sink must outlive it.
//
// A saved state is the filter's save area: the position of the last tell(),
// the paragraph defaults, the attributes and the font table. It does not
// hold the tab stops of the last ruler read: after a restore, indent markers
// in text records are measured against the tab stops of the ruler read last
// before the restore (not those in effect where the state was saved) until
// the next ruler is read. Documents whose rulers keep the same stops are not
// affected.
class EN4_HOST_API Reader {
 public:
  Reader(const Filter &filter, HostFile &file, Sink &sink, const DriveOptions &options = {});
  // Releases the filter's stream and record; the sink hears nothing more.
  ~Reader();
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  // Allocates the filter's record, wraps the file, registers the output
  // routines, opens the stream and announces the section; once only.
  // Converted: the document is open for reading. NotADocument (the sink has
  // heard nothing) or Failed: it cannot be read, with drive()'s messages.
  // An exception thrown by the sink while the section is announced is thrown
  // again from here, once the filter has returned.
  DriveResult open();

  // One read call: reads on to the next paragraph break answered 1, or to
  // the end of the document. False at the end (and once the sink has
  // failed, or when the document is not open). An exception thrown by the
  // sink (or by breakAnswer) is kept as drive() keeps it: the filter is told
  // to stop at the next paragraph break, and once it has returned the
  // exception is thrown from here; the Reader reads nothing more then.
  // DriveOptions::maxReads is drive()'s to count; breakAnswer's n goes on
  // counting across restores.
  bool read();
  // Read calls made so far.
  int readCalls() const;

  // Remembers the current reading position in the saved state.
  void tell();
  // Goes back to the position the saved state holds.
  void seek();
  // A copy of the saved state: Filter::saveSize() bytes.
  std::vector<std::uint8_t> save() const;
  // Puts back a state save() gave (for this filter); throws
  // std::invalid_argument when it has another size. Follow it with seek() to
  // read on from the state's position.
  void restore(const std::vector<std::uint8_t> &state);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

EN4_HOST_API DriveResult drive(const Filter &filter, HostFile &file, Sink &sink,
                               const DriveOptions &options = {});

}  // namespace en4::host
