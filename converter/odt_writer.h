// en4's own OpenDocument text package, written as the document is read.
//
// The zip (zip_package.h) holds `mimetype`, stored, then
// META-INF/manifest.xml, content.xml, styles.xml and meta.xml. content.xml
// streams: each paragraph goes out as it arrives, naming the styles of its
// format and of its spans. Those styles cannot come before the body they are
// first met in, so they are common styles of styles.xml, written after
// content.xml: each new format is declared as it is first used, into a
// scratch file read back into styles.xml. So memory stays flat, whatever
// the document's length.
//
// The mapping is librevenge's (revenge/src/revenge_events.cpp), laid on the
// page of en4/host/page.h: paragraphs with their alignment, indents, line
// spacing, tab stops (from the paragraph's left indent) and a page break
// before them; a page break inside a paragraph ends it and goes on in a
// paragraph of the same format starting on the next page at its left
// indent; bold, italic, underline, strike-through and superscript spans in
// the page's monospaced face at the document's size; date and time fields
// showing their text; and spaces that would fold as text:s.
#pragma once

#include <ctime>
#include <memory>
#include <ostream>

#include "en4/host/documents.h"
#include "en4/host/sink.h"
#include "zip_package.h"

namespace en4::converter {

// A sink whose document goes into `out` as an ODT package whose entries
// carry the time `packaged`. What `out` holds is complete once the sink
// finished; a failure throws PackageError. Throws std::invalid_argument
// for an unknown encoding.
std::unique_ptr<host::Sink> makeOdtSink(std::ostream &out, const host::DocumentOptions &options,
                                        Stamp packaged);

}  // namespace en4::converter
