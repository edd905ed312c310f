// The importer's entry points: detection and parsing, each a boundary that
// nothing is thrown across.
#include <exception>
#include <new>
#include <string>

#include "en4/host/detect.h"
#include "en4/host/driver.h"
#include "en4/host/paragraphs.h"
#include "en4/revenge/document.h"
#include "filter_lookup.h"
#include "revenge_events.h"
#include "stream_file.h"

namespace en4::revenge {

namespace {

using Kind = host::Verdict::Kind;

// Detection reads this much of a stream at most: the header and the first
// records of any document.
constexpr std::uint64_t kDetectionBytes = 64 * 1024;

thread_local std::string lastMessage_;

Result fail(Result result, std::string message) {
  lastMessage_ = std::move(message);
  return result;
}

host::DocumentOptions documentOptions(const Options &options) {
  host::DocumentOptions out;
  out.encoding = options.encoding;
  switch (options.fields) {
    case Options::Fields::Now: out.fields = host::DocumentOptions::Fields::Now; break;
    case Options::Fields::Placeholder: out.fields = host::DocumentOptions::Fields::Placeholder; break;
    case Options::Fields::NowInUtc: out.fields = host::DocumentOptions::Fields::NowInUtc; break;
  }
  out.now = options.now;
  out.title = options.title;
  return out;
}

// A fault the detection's limit made: the walk of the records met the end
// of what it was allowed to read, not the end of the stream.
bool cutByLimit(const StreamFile &file, const host::Verdict &verdict) {
  return file.limitReached() && verdict.offset + 4 > file.limit();
}

Result parseStream(librevenge::RVNGInputStream &input, librevenge::RVNGTextInterface &document,
                   const Options &options) {
  // A bad option is told before the stream is read; the document hears
  // nothing until the stream is known to hold a document.
  (void)Pitch(options.pitch);
  const host::DocumentOptions checked = documentOptions(options);
  {
    host::DocumentEvents discard;
    (void)host::makeParagraphSink(discard, checked);
  }
  StreamFile file(input);
  if (file.failed()) return fail(Result::ReadError, "the size of the stream cannot be learnt");
  const host::Verdict verdict = host::detect(file);
  if (verdict.kind == Kind::NotADocument && !file.failed()) {
    return fail(Result::NotADocument, "not a document: " + verdict.reason);
  }

  const host::Filter &filter = importerFilter();
  const std::unique_ptr<host::Sink> sink = makeRevengeSink(document, options);
  const host::DriveResult driven = host::drive(filter, file, *sink);
  if (file.failed()) return fail(Result::ReadError, "the stream failed a read");
  switch (driven.status) {
    case host::DriveResult::Status::Converted: break;
    case host::DriveResult::Status::NotADocument: return fail(Result::NotADocument, "not a document");
    case host::DriveResult::Status::Failed: return fail(Result::Failed, driven.message);
  }
  if (verdict.kind != Kind::Document) return fail(Result::Damaged, "damaged: " + verdict.reason);
  lastMessage_.clear();
  return Result::Ok;
}

}  // namespace

Confidence isSupported(librevenge::RVNGInputStream *input) {
  if (input == nullptr) return Confidence::None;
  try {
    StreamFile file(*input, kDetectionBytes);
    if (file.failed()) return Confidence::None;
    std::uint8_t header[11] = {};
    const std::int64_t got = file.readAt(0, header, sizeof header);
    if (got < 0 || file.failed()) return Confidence::None;
    const host::Verdict start = host::detectHeader({header, static_cast<std::size_t>(got)},
                                                   static_cast<std::uint64_t>(file.streamSize()));
    if (start.kind == Kind::NotADocument) return Confidence::None;
    if (start.kind == Kind::Damaged) return Confidence::Weak;

    const host::Verdict verdict = host::detect(file);
    if (file.failed()) return Confidence::None;
    if (verdict.kind == Kind::Document || cutByLimit(file, verdict)) return Confidence::Excellent;
    return verdict.kind == Kind::Damaged ? Confidence::Good : Confidence::None;
  } catch (...) {
    return Confidence::None;
  }
}

Result parse(librevenge::RVNGInputStream *input, librevenge::RVNGTextInterface *document,
             const Options &options) {
  if (input == nullptr) return fail(Result::ReadError, "no input stream");
  if (document == nullptr) return fail(Result::Failed, "no document interface");
  try {
    return parseStream(*input, *document, options);
  } catch (const std::bad_alloc &) {
    return fail(Result::Failed, "out of memory");
  } catch (const std::exception &e) {
    return fail(Result::Failed, e.what());
  } catch (...) {
    return fail(Result::Failed, "an exception of an unknown type");
  }
}

Result parse(librevenge::RVNGInputStream *input, librevenge::RVNGTextInterface *document) {
  return parse(input, document, Options());
}

std::string lastMessage() { return lastMessage_; }

std::unique_ptr<host::Sink> makeRevengeSink(librevenge::RVNGTextInterface &document, const Options &options) {
  // The events come first: they check the pitch before the sink starts the document.
  std::unique_ptr<host::DocumentEvents> events = makeRevengeEvents(document, options);
  return host::makeParagraphSink(std::move(events), documentOptions(options));
}

}  // namespace en4::revenge
