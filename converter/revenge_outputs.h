// Outputs made by librevenge's document generators: OpenDocument text and
// EPUB packages, and, for comparison with our own generators, librevenge's
// plain text and HTML.
#pragma once

#include <ctime>
#include <memory>
#include <ostream>

#include "en4/host/documents.h"
#include "en4/host/sink.h"
#include "zip_package.h"

namespace en4::converter {

enum class RevengeOutput { Odt, Epub, Text, Html };

// A sink whose document goes through librevenge into `kind`. The generators
// hold the whole document; its bytes go into `out` when the sink finishes
// (a package's entries carry the time `packaged`). What `out` then holds is
// complete, or the sink threw (PackageError, for a package that could not
// be made). Throws std::invalid_argument for an unknown encoding.
std::unique_ptr<host::Sink> makeRevengeSink(RevengeOutput kind, std::ostream &out,
                                            const host::DocumentOptions &options, Stamp packaged);

}  // namespace en4::converter
