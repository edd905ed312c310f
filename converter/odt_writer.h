// en4's own OpenDocument text package, written as the document is read.
//
// The zip (zip_package.h) holds `mimetype`, stored, then
// META-INF/manifest.xml, content.xml, styles.xml and meta.xml. Each
// paragraph goes out as it arrives, naming the styles of its format and of
// its spans, into content.xml's body, deflated as it goes into a scratch
// file; each new format is declared as it is first met, into another. The
// styles are automatic styles of content.xml, as a word processor's direct
// formatting is, and so come before the body: content.xml is written at the
// end, its automatic styles deflated, then the body's deflated bytes copied
// after them. styles.xml holds only the common styles
// (the default paragraph style and Standard). So memory stays flat,
// whatever the document's length.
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

#include <cstddef>
#include <ctime>
#include <memory>
#include <ostream>

#include "en4/host/documents.h"
#include "en4/host/sink.h"
#include "zip_package.h"

namespace en4::converter {

// The distinct paragraph formats (and, apart, span formats) a document's
// styles are remembered for: each is declared once up to this many; past
// it, formats met again are declared once more.
inline constexpr std::size_t kOdtFormatBound = 65536;

// A sink whose document goes into `out` as an ODT package whose entries
// carry the time `packaged`. What `out` holds is complete once the sink
// finished; a failure throws PackageError. Throws std::invalid_argument
// for an unknown encoding.
std::unique_ptr<host::Sink> makeOdtSink(std::ostream &out, const host::DocumentOptions &options,
                                        Stamp packaged, std::size_t formatBound = kOdtFormatBound);

}  // namespace en4::converter
