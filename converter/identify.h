// en4 identify: whether each file is one of our documents, from its header
// alone.
#pragma once

#include <string>
#include <vector>

namespace en4::converter {

// Writes one line per file to standard output: "<name>: document",
// "<name>: damaged: <reason>" or "<name>: not a document: <reason>"; with
// `nul` the name ends in a NUL byte instead of ": ", so that any name can be
// told from its verdict. "-" is standard input. A file that cannot be read
// gets a message on standard error instead. Reads no more than the header of
// a regular file; other files (pipes, devices) are read to their end, since
// the verdict needs their size. Returns 0 when every file could be read and
// the lines written, else 1.
int identify(const std::vector<std::string> &files, bool nul);

}  // namespace en4::converter
