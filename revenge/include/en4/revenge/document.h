// Reading Enable Word Processor 4.x documents into librevenge's document
// interface, so that librevenge's generators (and libodfgen's, libepubgen's)
// turn them into text, HTML, ODT or EPUB.
//
// The filter library is looked for once per process, on first use: in
// EN4_FILTER when it is set (and not empty), else as libvs_en4.so.1 where
// the dynamic loader finds installed libraries, else beside this library.
//
// This header needs only librevenge. The parts that bridge to the host layer
// (makeRevengeEvents, makeRevengeSink, makeStreamFile) hand out host types,
// declared here by name only: include the host's headers to use them.
#pragma once

#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>

#include <ctime>
#include <memory>
#include <string>

#include "en4/revenge/export.h"

namespace en4::host {
class DocumentEvents;
class HostFile;
class Sink;
}  // namespace en4::host

namespace en4::revenge {

// --- Detection ---------------------------------------------------------------

// How sure isSupported() is that a stream holds a document of ours.
enum class Confidence {
  None,       // not a document: the filter refuses it
  Weak,       // damaged in its header (the text start lies outside the file or inside the header)
  Good,       // damaged in its records: the readable part can be recovered
  Excellent,  // a document, as far as its header and first records show
};

// Looks at the stream's header and its first records (at most its first
// 64 KiB), from the start of the stream; leaves the position elsewhere.
// Damage further on is found by parse(). Never throws: None for a null
// stream or one that cannot be read.
EN4_REVENGE_API Confidence isSupported(librevenge::RVNGInputStream *input);

// --- Parsing -----------------------------------------------------------------

enum class Result {
  Ok,            // the whole document was delivered
  NotADocument,  // the filter refuses the stream; `document` heard nothing
  ReadError,     // the stream failed a read or a seek (or is null); what was read was delivered
  Damaged,       // the document is damaged; the readable part was delivered, ended by endDocument()
  Failed,        // the filter library could not be loaded or read the document, memory ran
                 // out, or `document` threw: lastMessage() says which
};

struct Options {
  // Code page of the document's 8-bit characters, any name iconv knows
  // ("CP437", "CP850", "CP1252", "ISO-8859-1", ...).
  std::string encoding = "CP437";
  // The text a date or time field carries (librevenge:field-content): the
  // conversion's date as YYYY-MM-DD and time as HH:MM, local (Now) or UTC
  // (NowInUtc), or "[date]" and "[time]" (Placeholder).
  enum class Fields { Now, Placeholder, NowInUtc } fields = Fields::Now;
  // The moment the fields show; 0 takes the time the parse starts.
  std::time_t now = 0;
  // The document's title (dc:title of the metadata), e.g. the file's name
  // without its extension; none when empty.
  std::string title;
  // Characters per inch: the document's positions are character columns,
  // shown in a monospaced font whose size makes this many columns an inch.
  // 10 (12 pt type) is the default; any value from 5 to 20.
  double pitch = 10.0;
};

// Reads the document in `input` (from its start) into `document`: its
// metadata, one page span and the paragraphs, closed by endDocument() for
// Ok, ReadError and Damaged. Catches everything: an exception never leaves.
EN4_REVENGE_API Result parse(librevenge::RVNGInputStream *input, librevenge::RVNGTextInterface *document,
                             const Options &options);
// The same with the default Options.
EN4_REVENGE_API Result parse(librevenge::RVNGInputStream *input, librevenge::RVNGTextInterface *document);

// What went wrong in this thread's last parse() that did not return Ok
// (e.g. "cannot load the filter library ..."); empty after Ok.
EN4_REVENGE_API std::string lastMessage();

// --- Bridges to the host layer -------------------------------------------------

// The mapping onto librevenge: paragraph events (en4/host/paragraphs.h) as
// calls of `document`, which must outlive it. Throws std::invalid_argument
// for a pitch outside 5 to 20.
EN4_REVENGE_API std::unique_ptr<en4::host::DocumentEvents> makeRevengeEvents(
    librevenge::RVNGTextInterface &document, const Options &options);
// A sink for host::drive() that sends the filter's output through the
// paragraph model to makeRevengeEvents(document, options). Throws
// std::invalid_argument for an unknown encoding or a pitch outside 5 to 20.
EN4_REVENGE_API std::unique_ptr<en4::host::Sink> makeRevengeSink(librevenge::RVNGTextInterface &document,
                                                                 const Options &options);
// A file for the filter over `input` (which must outlive it), read through
// the stream's seek and read; no further files can be opened beside it.
EN4_REVENGE_API std::unique_ptr<en4::host::HostFile> makeStreamFile(librevenge::RVNGInputStream &input);

}  // namespace en4::revenge
