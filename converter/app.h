// The en4 command: parses the command line and runs it.
#pragma once

namespace en4::converter {

// Exit statuses: 0 all converted, 1 some document failed, 2 usage error.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Which of the standard descriptors were closed when the process started.
struct ClosedStandardDescriptors {
  bool input = false, output = false, error = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the command opens later can take its number (a result spooled into
// descriptor 1 would otherwise be copied onto itself). Must run first in
// main, before anything opens a file. Ends the process with status 1 when
// /dev/null cannot be opened.
ClosedStandardDescriptors reserveStandardDescriptors();

// Runs the command; `closed` tells which standard descriptors now lead to
// /dev/null because they were closed.
int run(int argc, char **argv, const ClosedStandardDescriptors &closed = {});

}  // namespace en4::converter
