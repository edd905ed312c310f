// The converter's sinks on the events of arbitrary documents: each input is
// driven through the host layer into one sink, whose output must be well
// formed (valid UTF-8; HTML elements balanced; RTF groups balanced with no
// raw control bytes; JSON Lines of objects).
//
// Input: byte 0 picks the sink (bits 0-1: text, HTML, RTF, JSON), the code
// page (bits 2-3), placeholder fields (bit 4) and the title (bits 5-7; for
// JSON, bit 5 picks the paragraph JSON over the call-by-call one);
// bytes 1 and 2 (bit n % 16) say which paragraph breaks the host stops at;
// the rest is the document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "en4/host/documents.h"
#include "en4/host/driver.h"
#include "en4/host/files.h"
#include "en4/host/filter.h"
#include "en4/host/trace.h"
#include "fuzz_common.h"
#include "well_formed.h"

namespace {

using namespace en4::host;

const Filter &TheFilter() {
  static const Filter filter(Filter::defaultPath());
  return filter;
}

void Report(const char *sink, const std::string &problem, const std::string &output) {
  if (problem.empty()) return;
  std::fprintf(stderr, "%s output not well formed: %s\n--- output ---\n%s\n--- end ---\n", sink,
               problem.c_str(), output.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  TheFilter();  // loaded before the first input, so that its coverage counts
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const char *const kEncodings[] = {"CP437", "CP850", "CP1252", "ISO-8859-1"};
  static const char *const kTitles[] = {"",
                                        "Letter",
                                        "<b>&amp; \"quoted\" 'single'</b>",
                                        "{\\rtf}\\par",
                                        "Ünïcödé – ☃",
                                        "a\tb\nc",
                                        "]]> --> <!--",
                                        "%s %n"};
  en4::fuzz::Control ctl(data, size, 3);
  const std::uint8_t choice = ctl.u8();
  const std::uint16_t breakBits = ctl.u16();
  const std::size_t skip = size < 3 ? size : 3;

  DocumentOptions options;
  options.encoding = kEncodings[(choice >> 2) & 3];
  options.fields = (choice & 0x10) ? DocumentOptions::Fields::Placeholder : DocumentOptions::Fields::Now;
  options.now = 1700000000;
  options.title = kTitles[choice >> 5];

  std::ostringstream out;
  std::unique_ptr<Sink> sink;
  const char *name = "";
  switch (choice & 3) {
    case 0: sink = makeTextSink(out, options), name = "text"; break;
    case 1: sink = makeHtmlSink(out, options), name = "HTML"; break;
    case 2: sink = makeRtfSink(out, options), name = "RTF"; break;
    default:
      if (choice & 0x20) {
        sink = makeParagraphJsonSink(out, options, "1.0"), name = "paragraph JSON";
      } else {
        sink = makeJsonSink(out, "1.0"), name = "JSON";
      }
      break;
  }
  DriveOptions drive_options;
  drive_options.breakAnswer = [breakBits](int n) -> std::int32_t { return (breakBits >> (n % 16)) & 1u; };
  MemoryFile file(data + skip, size - skip);
  const DriveResult result = drive(TheFilter(), file, *sink, drive_options);
  EN4_FUZZ_CHECK(result.status != DriveResult::Status::Failed);
  if (result.status == DriveResult::Status::NotADocument) return 0;
  sink.reset();  // flushes what it buffered
  const std::string text = out.str();
  Report(name, en4::fuzz::CheckUtf8(text), text);
  switch (choice & 3) {
    case 1: Report(name, en4::fuzz::CheckHtml(text), text); break;
    case 2: Report(name, en4::fuzz::CheckRtf(text), text); break;
    case 3:
      Report(name, en4::fuzz::CheckJsonLines(text, (choice & 0x20) ? "en4-paragraphs" : "en4-events"), text);
      break;
    default: break;
  }
  return 0;
}
