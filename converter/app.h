// The en4 command: parses the command line and runs it.
#pragma once

namespace en4::converter {

// Exit statuses: 0 all converted, 1 some document failed, 2 usage error.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

int run(int argc, char **argv);

}  // namespace en4::converter
