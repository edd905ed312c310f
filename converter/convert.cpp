#include "convert.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "en4/host/detect.h"
#include "en4/host/driver.h"
#include "en4/host/trace.h"
#include "en4_version.h"
#include "epub_writer.h"
#include "info.h"
#include "isolate.h"
#include "modules.h"
#include "odt_writer.h"

namespace en4::converter {

namespace {

std::unique_ptr<host::Sink> makeSink(const Job &job, std::ostream &out, const std::string &title) {
  host::DocumentOptions options = job.options;
  options.title = title;
  if (job.utc && options.fields == host::DocumentOptions::Fields::Now) {
    options.fields = host::DocumentOptions::Fields::NowInUtc;
  }
  const Stamp packaged{job.packaged != 0 ? job.packaged : std::time(nullptr), job.utc};
  switch (job.format) {
    case Format::Text:
      if (job.viaRevenge) return revengeModule().makeSink(RevengeOutput::Text, out, options, packaged);
      return host::makeTextSink(out, options);
    case Format::Html:
      if (job.viaRevenge) return revengeModule().makeSink(RevengeOutput::Html, out, options, packaged);
      return host::makeHtmlSink(out, options);
    case Format::Rtf: return host::makeRtfSink(out, options);
    case Format::Odt:
      if (job.viaRevenge) return revengeModule().makeSink(RevengeOutput::Odt, out, options, packaged);
      return makeOdtSink(out, options, packaged);
    case Format::Epub:
      if (job.viaRevenge) return revengeModule().makeSink(RevengeOutput::Epub, out, options, packaged);
      return makeEpubSink(out, options, packaged);
    case Format::Trace: return host::makeTraceSink(out);
    case Format::Json:
      if (job.paragraphs) return host::makeParagraphJsonSink(out, options, kVersion);
      return host::makeJsonSink(out, kVersion);
    case Format::Info: break;
  }
  throw std::logic_error("no sink for info");
}

// Whether a read of `file` has failed; the result then says so. What was
// read up to there is no verdict on the document and no conversion of it.
bool unreadable(const host::HostFile &file, Conversion &result) {
  const int err = file.readError();
  if (err == 0) return false;
  result.ok = false;
  result.notADocument = false;
  result.damage.clear();
  result.readErrno = err;
  result.error = host::cannotReadMessage(err);
  return true;
}

// Whether the verdict refuses the file before anything is converted: not a
// document, or, with --strict, a damaged one. A damaged document's damage is
// kept in `result` either way.
bool refuses(const host::Verdict &verdict, const Job &job, Conversion &result) {
  if (verdict.kind == host::Verdict::Kind::NotADocument) {
    result.notADocument = true;
    result.error = "not an Enable Word Processor 4.x document";
    return true;
  }
  if (verdict.kind == host::Verdict::Kind::Damaged) {
    result.damage = verdict.reason;
    if (job.strict) {
      result.error = "damaged: " + verdict.reason;
      return true;
    }
  }
  return false;
}

host::DriveResult convert(const Job &job, host::HostFile &file, const std::string &title, std::ostream &out) {
  const std::unique_ptr<host::Sink> sink = makeSink(job, out, title);
  return host::drive(*job.filter, file, *sink);
}  // the sink flushes what it buffered when it goes

// Whether the document was read to its end into `out`; the result says why not.
bool converted(const host::DriveResult &driven, const std::ostream &out, Conversion &result) {
  if (driven.status != host::DriveResult::Status::Converted) {
    result.error = driven.message.empty() ? std::string("cannot be converted") : driven.message;
    return false;
  }
  if (!out) {
    result.error = "the output could not be produced";
    return false;
  }
  return true;
}

Conversion drive(const Job &job, host::HostFile &file, const std::string &title, std::ostream &out) {
  Conversion result;
  if (job.strict) {
    // A damaged document gives no output: the whole file is judged first.
    const host::Verdict verdict = host::detect(file);
    if (unreadable(file, result)) return result;
    file.seek(0, 0);  // the filter gets the file as it was opened
    if (refuses(verdict, job, result)) return result;
    const host::DriveResult driven = convert(job, file, title, out);
    if (unreadable(file, result) || !converted(driven, out, result)) return result;
  } else {
    // The header is judged before converting; the records in the reads of
    // the conversion itself, and what those did not reach after it.
    host::ReadingCheck check(file);
    if (unreadable(file, result)) return result;
    if (check.decided() != nullptr && refuses(*check.decided(), job, result)) return result;
    const host::DriveResult driven = convert(job, check.reads(), title, out);
    if (unreadable(file, result)) return result;
    const host::Verdict verdict = check.verdict();
    if (unreadable(file, result) || refuses(verdict, job, result) || !converted(driven, out, result))
      return result;
  }
  result.ok = true;
  return result;
}

Conversion describe(std::span<const std::uint8_t> bytes, const std::string &name, std::ostream &out) {
  const std::string text = formatInfo(inspect(bytes), name);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  Conversion result;
  result.ok = static_cast<bool>(out);
  if (!result.ok) result.error = "the output could not be produced";
  return result;
}

// Runs `body`, turning what it throws into a failed conversion.
template <typename Body>
Conversion guarded(Body &&body) {
  try {
    return body();
  } catch (const std::system_error &e) {
    Conversion failed;
    failed.error = e.code().message();
    failed.readErrno = e.code().value();  // the input could not be opened or read
    return failed;
  } catch (const std::bad_alloc &) {
    Conversion failed;
    failed.error = "out of memory";
    return failed;
  } catch (const std::exception &e) {
    Conversion failed;
    failed.error = e.what();
    return failed;
  }
}

}  // namespace

const std::vector<FormatSpec> &formats() {
  static const std::vector<FormatSpec> all = {
      {Format::Text, "text", ".txt", "Convert to plain UTF-8 text"},
      {Format::Html, "html", ".html", "Convert to a standalone HTML page"},
      {Format::Rtf, "rtf", ".rtf", "Convert to RTF"},
      {Format::Odt, "odt", ".odt", "Convert to an OpenDocument text (ODT) package"},
      {Format::Epub, "epub", ".epub", "Convert to an EPUB 3 book"},
      {Format::Trace, "trace", ".trace", "List the filter's output calls, one per line"},
      {Format::Json, "json", ".jsonl",
       "List the filter's output calls as JSON Lines (--paragraphs: the paragraphs)"},
      {Format::Info, "info", ".info", "Describe a file: header, records and fonts (no filter needed)"},
  };
  return all;
}

bool showsText(Format format) {
  switch (format) {
    case Format::Text:
    case Format::Html:
    case Format::Rtf:
    case Format::Odt:
    case Format::Epub: return true;
    case Format::Trace:
    case Format::Json:
    case Format::Info: return false;
  }
  return false;
}

void validate(const Job &job) {
  if (!showsText(job.format) && !job.paragraphs) return;
  // The encoding is the one thing to check; our own text sink checks it
  // without making anything else.
  std::ostringstream discard;
  (void)host::makeTextSink(discard, job.options);
}

bool showsTime(const Job &job) {
  const bool packaged = job.format == Format::Odt || job.format == Format::Epub;
  return packaged || ((showsText(job.format) || job.paragraphs) &&
                      job.options.fields == host::DocumentOptions::Fields::Now);
}

std::optional<std::time_t> sourceDateEpoch() {
  const char *env = std::getenv("SOURCE_DATE_EPOCH");
  if (env == nullptr || *env == '\0') return std::nullopt;
  const std::string_view text(env);
  long long seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec == std::errc::invalid_argument || end != text.data() + text.size()) {
    throw std::invalid_argument(
        fmt::format("SOURCE_DATE_EPOCH={}: not a whole number of seconds since 1970-01-01 00:00 UTC", text));
  }
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (ec != std::errc() || static_cast<long long>(when) != seconds || ::gmtime_r(&when, &tm) == nullptr ||
      tm.tm_year < -1900 || tm.tm_year > 9999 - 1900) {
    throw std::invalid_argument(
        fmt::format("SOURCE_DATE_EPOCH={}: out of range (the years 0 to 9999)", text));
  }
  return when;
}

void stampAt(Job &job, std::time_t when) {
  const std::time_t moment = when == 0 ? 1 : when;
  if (job.options.fields == host::DocumentOptions::Fields::Now) job.options.now = moment;
  job.packaged = moment;
  job.utc = true;
}

bool readAll(int fd, std::vector<std::uint8_t> &out) {
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.insert(out.end(), buffer, buffer + n);
  }
}

namespace {

// What kind of input `path` names: a regular file is read where it lies;
// a pipe or a character device (/dev/stdin, a process substitution's
// /dev/fd/63) cannot be, and is read to its end first, like standard input.
// Anything else fails with a message that says what it is.
enum class InputKind { File, Stream };

InputKind inputKind(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return InputKind::File;  // opening it tells why
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return InputKind::Stream;
  if (S_ISBLK(st.st_mode)) throw std::runtime_error("a block device, not a document file");
  if (S_ISSOCK(st.st_mode)) throw std::runtime_error("a socket, not a document file");
  return InputKind::File;
}

std::vector<std::uint8_t> readPath(const std::string &path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  std::vector<std::uint8_t> bytes;
  const bool ok = readAll(fd, bytes);
  const int err = errno;
  ::close(fd);
  if (!ok) throw std::system_error(err, std::generic_category(), path);
  return bytes;
}

}  // namespace

Conversion convertPath(const Job &job, const std::string &path, const std::string &name, std::ostream &out) {
  if (job.isolation) return convertIsolated(job, path, name, out);
  return guarded([&] {
    const std::string title = std::filesystem::path(name).stem().string();
    if (job.format == Format::Info) {
      (void)inputKind(path);  // says what a block device or socket is
      return describe(readPath(path), name, out);
    }
    std::unique_ptr<host::HostFile> file;
    try {
      file = host::HostFile::openPath(path);
    } catch (const std::system_error &) {
      // No regular file: a pipe or character device is read to its end
      // first (further files are looked up beside a document file only);
      // anything else fails as it should.
      if (inputKind(path) != InputKind::Stream) throw;
      file = host::HostFile::fromMemory(readPath(path));
    }
    return drive(job, *file, title, out);
  });
}

Conversion convertBytes(const Job &job, std::vector<std::uint8_t> bytes, std::ostream &out) {
  if (job.isolation) return convertIsolated(job, bytes, out);
  return guarded([&] {
    if (job.format == Format::Info) return describe(bytes, "-", out);
    const std::unique_ptr<host::HostFile> file = host::HostFile::fromMemory(std::move(bytes));
    return drive(job, *file, "", out);
  });
}

Conversion convertBorrowed(const Job &job, std::span<const std::uint8_t> bytes, std::ostream &out) {
  if (job.isolation) return convertIsolated(job, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), out);
  return guarded([&] {
    if (job.format == Format::Info) return describe(bytes, "-", out);
    host::MemoryFile file(bytes.data(), bytes.size());
    return drive(job, file, "", out);
  });
}

}  // namespace en4::converter
