// Converting each document in a child process, so that a filter library
// that crashes or hangs fails that one document and nothing else.
//
// The child is en4 itself (/proc/self/exe), started with posix_spawn and an
// internal first argument that makes it convert one document. A forked copy
// of the running process is not used: the batch runs on worker threads, and
// a child forked from a threaded process may only call async-signal-safe
// functions until it execs (another thread may hold the allocator's lock,
// the dynamic loader's, or a stream's at the moment of the fork), while the
// child has to load the filter library and convert. posix_spawn starts a
// fresh program image and is safe from any thread.
//
// The child loads the filter, converts, and writes the result's bytes to a
// pipe; the parent copies them into the output it holds (the temporary file
// beside the target, or the spool for standard output), so that outputs stay
// complete or absent exactly as without isolation. The child then reports
// the conversion's outcome through a second pipe. A child that dies from a
// signal fails its document with "the filter crashed (signal 11, SIGSEGV)",
// or "the conversion was killed (signal 15, SIGTERM)" for the signals that
// end processes from outside; one that overruns the time limit is killed
// (SIGKILL) and fails with "timed out after N s".
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "convert.h"

namespace en4::converter {

// convertPath and convertBytes in a child process; `job.isolation` is set.
Conversion convertIsolated(const Job &job, const std::string &path, const std::string &name,
                           std::ostream &out);
Conversion convertIsolated(const Job &job, const std::vector<std::uint8_t> &bytes, std::ostream &out);

// Loads the job's filter library in a child process and tells why it cannot
// be used ("cannot load the filter library ...", also when loading it
// crashed or overran the time limit); nothing when it loads.
std::optional<std::string> checkFilterIsolated(const Job &job);

// Whether the command line is that of a child started by the functions
// above, and running it: the process's whole work. Both are for main().
bool isIsolatedChild(int argc, char **argv);
int runIsolatedChild(int argc, char **argv);

}  // namespace en4::converter
