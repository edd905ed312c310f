// Driving one document through the filter into a Sink.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "en4/host/files.h"
#include "en4/host/filter.h"
#include "en4/host/sink.h"

namespace en4::host {

struct DriveOptions {
  // Answer handed back to the filter for the n-th paragraph break (n counts
  // from 0); 1 makes the read call stop there. Unset: the sink's answer.
  std::function<std::int32_t(int)> breakAnswer;
  // Stop after this many read calls (-1: read to the end).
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
// and releases everything. Safe to call from many threads at once with one
// Filter, each call with its own file and sink.
//
// A file that is not a document gives NotADocument (the sink sees no call).
// An exception thrown by the sink stops the reading as soon as possible; once
// everything is released it is thrown again from drive().
DriveResult drive(const Filter &filter, HostFile &file, Sink &sink, const DriveOptions &options = {});

}  // namespace en4::host
