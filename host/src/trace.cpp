#include "en4/host/trace.h"

namespace en4::host {

std::unique_ptr<Sink> makeTraceSink(std::ostream &) { return std::make_unique<Sink>(); }
std::unique_ptr<Sink> makeJsonSink(std::ostream &, const std::string &) { return std::make_unique<Sink>(); }

}  // namespace en4::host
