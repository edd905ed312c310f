// en4's own EPUB 3 book, written as the document is read.
//
// The zip (zip_package.h) holds `mimetype`, stored, the stylesheet, then the
// chapters: XHTML pages of the paragraphs, streamed, a new one begun at a
// paragraph once a page holds kChapterBytes. Once the document ended come
// the navigation document (and an NCX table for older readers), the package
// document and META-INF/container.xml. Only the number of chapters is kept,
// so memory stays flat whatever the document's length.
//
// A paragraph is a <p> with its alignment, indents and line spacing, and a
// page break before it when it starts on a new page (a page break inside a
// paragraph ends it there, and the text goes on in a paragraph of the same
// format at its left indent); its spaces and tabs are kept (white-space:
// pre-wrap), in the page's monospaced face (en4/host/page.h). Bold, italic,
// underlined, struck-through and superscript text are spans of classes, a
// size of the document's own a font-size. The book's identifier is made
// from its title and text, and its modification time is the package's, so
// the same conversion gives the same book byte for byte.
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <ostream>

#include "en4/host/documents.h"
#include "en4/host/sink.h"
#include "zip_package.h"

namespace en4::converter {

// The uncompressed bytes of XHTML after which the next paragraph starts a
// new chapter.
inline constexpr std::size_t kChapterBytes = 256 * 1024;

// A sink whose document goes into `out` as an EPUB book whose entries
// carry the time `packaged`. What `out` holds is complete once the sink
// finished; a failure throws PackageError. Throws std::invalid_argument
// for an unknown encoding.
std::unique_ptr<host::Sink> makeEpubSink(std::ostream &out, const host::DocumentOptions &options,
                                         Stamp packaged);

}  // namespace en4::converter
