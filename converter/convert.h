// Converting one document into the bytes of one output format.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "en4/host/documents.h"
#include "en4/host/files.h"
#include "en4/host/filter.h"

namespace en4::converter {

enum class Format { Text, Html, Rtf, Odt, Epub, Trace, Json, Info };

struct FormatSpec {
  Format format;
  std::string_view command;    // the subcommand
  std::string_view extension;  // of the outputs in a batch
  std::string_view summary;    // for --help
};

const std::vector<FormatSpec> &formats();

// Whether the format shows the document's text, and so takes an encoding
// and a choice of field texts.
bool showsText(Format format);

struct Conversion {
  bool ok = false;
  std::string error;  // the reason when not ok, without the file's name
  // The errno of an input file that could not be opened or read (the error
  // says so), or 0.
  int readErrno = 0;
  // The input is no document at all (the error says so); nothing was read.
  bool notADocument = false;
  // For a damaged document: what is wrong and where. It was converted as the
  // filter reads it, or, with Job::strict, not at all.
  std::string damage;
};

// How a document is converted in a child process: the filter library the
// child loads (empty for info), and the seconds after which the child is
// killed and the document fails (0: no limit).
struct Isolation {
  std::string filterPath;
  double timeoutSeconds = 0;
};

// What every conversion of one run shares. `filter` is null for Info, which
// does not need it.
struct Job {
  const host::Filter *filter = nullptr;
  Format format = Format::Text;
  host::DocumentOptions options;
  // json: one object per paragraph (the paragraph JSON) rather than per call.
  bool paragraphs = false;
  // Text, HTML, ODT and EPUB through librevenge's generators (libodfgen's,
  // libepubgen's) rather than our own.
  bool viaRevenge = false;
  // The time ODT and EPUB packages are stamped with; 0: the conversion's.
  std::time_t packaged = 0;
  // Dates and times, in the fields and the packages, are shown in UTC
  // rather than in local time (set with a given moment, see stampAt).
  bool utc = false;
  // Each document in a child process of its own (isolate.h), which loads the
  // filter itself: `filter` is then null.
  std::optional<Isolation> isolation;
  // A damaged document fails instead of being converted as it reads.
  bool strict = false;
};

// Whether the job's output shows or is stamped with the time of the
// conversion: date and time fields with Fields::Now in a format that shows
// the text, or a package.
bool showsTime(const Job &job);
// SOURCE_DATE_EPOCH, when set and not empty: the moment date and time fields
// show and packages are stamped with, in seconds since 1970-01-01 00:00 UTC,
// so that a conversion can be repeated byte for byte. Throws
// std::invalid_argument, with a message naming the variable, for a value that
// is not such a number or lies outside the years 0 to 9999.
std::optional<std::time_t> sourceDateEpoch();
// Makes `when` the time the job's fields show (with Fields::Now) and its
// packages are stamped with, in UTC. Only the minute is shown, and 0 means
// "the time of the conversion" to the generators, so the first second of
// 1970 is given as the next one.
void stampAt(Job &job, std::time_t when);

// Checks that the job's options are usable (the encoding is known) before
// any document is read; throws std::invalid_argument.
void validate(const Job &job);

// Converts the file at `path` into `out` as the calls arrive; `name` is how
// the user named it. What `out` holds is the whole result only when the
// conversion is ok; a failure to write into `out` is for its owner to tell.
Conversion convertPath(const Job &job, const std::string &path, const std::string &name, std::ostream &out);
// Converts bytes read from standard input into `out`.
Conversion convertBytes(const Job &job, std::vector<std::uint8_t> bytes, std::ostream &out);
// The same for bytes that stay the caller's: they are read where they lie,
// and must not change until the call returns.
Conversion convertBorrowed(const Job &job, std::span<const std::uint8_t> bytes, std::ostream &out);

// Reads all of a file descriptor; false (errno set) on a read error.
bool readAll(int fd, std::vector<std::uint8_t> &out);

}  // namespace en4::converter
