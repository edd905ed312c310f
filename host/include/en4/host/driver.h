// Driving one document through the filter into a Sink.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
EN4_HOST_API DriveResult drive(const Filter &filter, HostFile &file, Sink &sink,
                               const DriveOptions &options = {});

}  // namespace en4::host
