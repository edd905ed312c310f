// Document generators: sinks that turn the filter's output calls into a
// plain text file, a standalone HTML page, an RTF document or the
// document's paragraphs as JSON Lines. All of them sit on the paragraph
// model (paragraphs.h).
//
// Every generator writes to the stream it is given as the document goes (the
// text, HTML and RTF generators in blocks of 256 KiB, the paragraph JSON a
// paragraph at a time, and what is left at finish()), never flushes the
// stream on its own, and writes its closing in finish(), so a document that
// was cut short still yields a well-formed file once finish() is called. A
// generator destroyed before finish() hands on the paragraphs it completed.
#pragma once

#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "en4/host/export.h"
#include "en4/host/sink.h"

namespace en4::host {

struct DocumentOptions {
  // Code page of the document's 8-bit characters, any name iconv knows
  // ("CP437", "CP850", "CP1252", "ISO-8859-1", ...). An unknown name makes
  // the make*Sink functions throw std::invalid_argument.
  std::string encoding = "CP437";
  // Date and time fields show the conversion's date and time in local time
  // (Now) or in UTC (NowInUtc, for conversions that are to repeat byte for
  // byte wherever they run), or the texts "[date]" and "[time]"
  // (Placeholder).
  enum class Fields { Now, Placeholder, NowInUtc } fields = Fields::Now;
  // The moment the fields show; 0 takes the time at which the sink is made.
  std::time_t now = 0;
  // Title of the HTML page and of the RTF document information; the HTML
  // page is titled "Document" when this is empty.
  std::string title;
};

// `text` (a title made from a file's name, say) as UTF-8 that any output can
// hold: every malformed sequence replaced by U+FFFD.
EN4_HOST_API std::string validUtf8(std::string_view text);

// UTF-8 text: one line per paragraph, tabs as tab characters.
EN4_HOST_API std::unique_ptr<Sink> makeTextSink(std::ostream &out, const DocumentOptions &options);
// A standalone HTML page laid out on a grid of character columns.
EN4_HOST_API std::unique_ptr<Sink> makeHtmlSink(std::ostream &out, const DocumentOptions &options);
// An RTF document with paragraph formats, tab stops and character attributes.
EN4_HOST_API std::unique_ptr<Sink> makeRtfSink(std::ostream &out, const DocumentOptions &options);
// JSON Lines: first {"type":"format","format":"en4-paragraphs","version":
// `version`}, then one object per paragraph with its properties and spans.
// Written a paragraph at a time.
EN4_HOST_API std::unique_ptr<Sink> makeParagraphJsonSink(std::ostream &out, const DocumentOptions &options,
                                                         const std::string &version);

}  // namespace en4::host
