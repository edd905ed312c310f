// Sinks that record the filter's output calls as they come: a plain trace,
// one line per call, and JSON Lines.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "en4/host/export.h"
#include "en4/host/sink.h"

namespace en4::host {

// One line per call: the routine's name and its arguments in decimal,
// separated by single spaces ("SoChar 65", "SoTabStop 4 46 0 1440",
// "SoBreak 1 0", "SoStartTabs"). The output is buffered; finish() and the
// destructor flush it to `out`.
EN4_HOST_API std::unique_ptr<Sink> makeTraceSink(std::ostream &out);

// JSON Lines: first {"type":"format","format":"en4-events","version":...},
// then one object per call with "type" naming the routine and one field per
// argument. Buffered like the trace sink.
EN4_HOST_API std::unique_ptr<Sink> makeJsonSink(std::ostream &out, const std::string &version);

}  // namespace en4::host
