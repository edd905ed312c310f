/*
 * Writes a batch's manifest as JSON Lines and reads it back to learn which inputs already have an
 * output. Record text is built in memory first, with strings repaired to valid UTF-8 and escaped,
 * then handed to the kernel in a single write. Opening an existing regular file checks its first
 * line and cuts an unfinished last line before a new format line is appended. The reader keeps
 * converted and damaged records, keyed by the repaired input, so lookups must repair their key in
 * the same way.
 */
#include "manifest.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "output.h"

namespace en4::converter {

namespace {

std::string errorText(int err) { return std::error_code(err, std::generic_category()).message(); }

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8Length(std::string_view s) {
  // Plain char may be signed, so bytes are compared as unsigned; otherwise 0x80 and above could
  // turn negative and fail the range tests. The caller must pass a non-empty view, since the lead
  // byte is read at once.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // The length test comes first, so a sequence cut off by the end of the view is rejected before
  // its missing bytes are read.
  if (s.size() < n || b(1) < low || b(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return n;
}

// `s` with each byte that is no part of a character replaced by U+FFFD.
std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const std::size_t n = utf8Length(s);
    out.append(n == 0 ? std::string_view("\xEF\xBF\xBD") : s.substr(0, n));
    // A bad byte advances by one only, so a good character after it survives: 61 FF 62 becomes a,
    // U+FFFD, b, while a cut-off E2 82 becomes two U+FFFD.
    s.remove_prefix(n == 0 ? 1 : n);
  }
  return out;
}

// `text` as a JSON string, quotes included.
void appendString(std::string &out, std::string_view text) {
  // Repairing first means utf8Length cannot return 0 in the loop below, which would otherwise
  // never advance.
  const std::string valid = validUtf8(text);
  std::string_view s = valid;
  out += '"';
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    const std::size_t n = utf8Length(s);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  out += '"';
}

void appendOptional(std::string &out, const std::optional<std::string> &s) {
  if (s) {
    appendString(out, *s);
  } else {
    out += "null";
  }
}

// Whether `line` is a manifest's format line.
bool isFormatLine(const std::string &line) {
  // With exceptions turned off, text that does not parse gives a discarded value, which is not an
  // object, so such a line simply yields false.
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  return j.is_object() && j.value("type", "") == "format" && j.value("format", "") == "en4-manifest";
}

}  // namespace

std::string_view statusName(Status status) {
  switch (status) {
    case Status::Converted: return "converted";
    case Status::Damaged: return "damaged";
    case Status::Skipped: return "skipped";
    case Status::Failed: return "failed";
    case Status::NotADocument: return "not-a-document";
  }
  // Reached only by a value outside the enumeration; the switch has no default.
  return "failed";
}

std::string formatLine(std::string_view version) {
  std::string line = R"({"type":"format","format":"en4-manifest","version":)";
  appendString(line, version);
  line += "}\n";
  return line;
}

std::string recordLine(const Record &record) {
  std::string line = R"({"type":"document","input":)";
  appendString(line, record.input);
  if (record.digest) {
    line += fmt::format(R"(,"size":{},"sha256":"{}")", record.digest->size, record.digest->sha256);
  } else {
    // Both keys are still written when there is no digest, and EarlierRuns::read passes over such
    // a record because null is neither a number nor a string.
    line += R"(,"size":null,"sha256":null)";
  }
  line += R"(,"status":")";
  line += statusName(record.status);
  line += R"(","output":)";
  appendOptional(line, record.output);
  line += R"(,"error":)";
  appendOptional(line, record.error);
  // The doubled brace prints one literal brace that closes the object: 1.5 seconds ends the record
  // as "seconds":1.500000}.
  line += fmt::format(R"(,"seconds":{:.6f}}})", record.seconds);
  line += '\n';
  return line;
}

ManifestWriter::ManifestWriter(const std::filesystem::path &path, std::string_view version) : path_(path) {
  const std::string name = path.string();
  do {
    // Reading is needed for the checks below, and O_APPEND makes each write land at the current
    // end of the file.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0 && (errno == EACCES || errno == ENXIO || errno == EISDIR)) {
    // This second try asks for neither reading nor creation, which a write-only target may refuse.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);  // a device or pipe
  }
  if (fd_ < 0) throw OutputError(fmt::format("{}: cannot open the manifest: {}", name, errorText(errno)));
  // Only a non-empty regular file is examined; pipes, devices and empty files go straight to the
  // format line.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // The first line must be a manifest's; a last line without its newline
    // is cut off.
    std::string head(std::min<off_t>(st.st_size, 4096), '\0');
    const ssize_t n = ::pread(fd_, head.data(), head.size(), 0);
    // The first line must end within the first 4096 bytes, or the file is refused.
    const std::size_t firstEnd = n > 0 ? head.find('\n') : std::string::npos;
    if (n <= 0 || firstEnd == std::string::npos || !isFormatLine(head.substr(0, firstEnd))) {
      ::close(fd_);
      throw OutputError(fmt::format("{}: exists and is not an en4 manifest", name));
    }
    off_t end = st.st_size;
    char last = '\n';
    if (::pread(fd_, &last, 1, end - 1) == 1 && last != '\n') {
      char buffer[4096];
      // Searches backwards in blocks for the last newline and keeps everything up to it. With
      // 10000 bytes and the last newline at 4999, the first block starts at 5904 and has none; the
      // next starts at 1808, finds it at index 3191, and end becomes 1808 + 3191 + 1 = 5000.
      while (end > 0) {
        const off_t from = std::max<off_t>(0, end - static_cast<off_t>(sizeof buffer));
        const ssize_t got = ::pread(fd_, buffer, static_cast<std::size_t>(end - from), from);
        if (got <= 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(got));
        const std::size_t nl = chunk.rfind('\n');
        if (nl != std::string_view::npos) {
          end = from + static_cast<off_t>(nl) + 1;
          break;
        }
        end = from;
      }
      if (::ftruncate(fd_, end) != 0) {
        // errno is saved because close may change it.
        const int err = errno;
        ::close(fd_);
        throw OutputError(fmt::format("{}: cannot write: {}", name, errorText(err)));
      }
    }
  }
  writeLine(formatLine(version));
}

ManifestWriter::~ManifestWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void ManifestWriter::write(const Record &record) { writeLine(recordLine(record)); }

void ManifestWriter::writeLine(const std::string &line) {
  if (failed_.load())
    throw OutputError(fmt::format("{}: cannot write: an earlier write failed", path_.string()));
  // One write of the whole line: appended at once, never between another's bytes.
  const ssize_t n = ::write(fd_, line.data(), line.size());
  if (n == static_cast<ssize_t>(line.size())) return;
  // A short write sets no errno, so it is reported as a full disk.
  const int err = n < 0 ? errno : ENOSPC;
  // Set before throwing, so that later records are not appended to what may be a partial line.
  failed_ = true;
  throw OutputError(fmt::format("{}: cannot write: {}", path_.string(), errorText(err)));
}

EarlierRuns EarlierRuns::read(const std::filesystem::path &path) {
  EarlierRuns runs;
  std::ifstream in(path);
  if (!in) {
    // A missing manifest means there were no earlier runs, not an error.
    if (errno == ENOENT) return runs;
    throw OutputError(fmt::format("{}: cannot read the manifest: {}", path.string(), errorText(errno)));
  }
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (number == 1) {
      if (!isFormatLine(line)) throw OutputError(fmt::format("{}: not an en4 manifest", path.string()));
      continue;
    }
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object()) {
      // getline reaches the end of the file only when the line lacks its newline; a bad line that
      // has one is an error.
      if (in.eof()) break;  // a last line cut short
      throw OutputError(fmt::format("{}: line {} is not a manifest record", path.string(), number));
    }
    if (j.value("type", "") != "document") continue;
    const std::string status = j.value("status", "");
    // A later skipped or failed record therefore leaves the earlier made output in place.
    if (status != "converted" && status != "damaged") continue;
    const auto input = j.find("input"), output = j.find("output"), size = j.find("size"),
               sha = j.find("sha256");
    if (input == j.end() || !input->is_string() || output == j.end() || !output->is_string() ||
        size == j.end() || !size->is_number_unsigned() || sha == j.end() || !sha->is_string()) {
      continue;
    }
    // Assignment replaces an older entry, so the last usable record for an input wins.
    runs.made_[input->get<std::string>()] =
        Made{output->get<std::string>(), size->get<std::uint64_t>(), sha->get<std::string>()};
  }
  return runs;
}

// The pointer refers into the map, so it must not outlive this object; null means that no output
// is recorded.
const EarlierRuns::Made *EarlierRuns::find(std::string_view input) const {
  // Inputs are kept as the manifest holds them: stray bytes as U+FFFD.
  const auto it = made_.find(validUtf8(input));
  return it == made_.end() ? nullptr : &it->second;
}

}  // namespace en4::converter
