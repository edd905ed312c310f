/*
 * Judges files one after another and prints a verdict line for each one it can read. The leading
 * bytes and total size of an opened file go through judge to host::detectHeader, and verdictText
 * words the answer. Lines collect in one string, which is written out when it reaches 64 KiB,
 * before an error message and at the end.
 */
#include "identify.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include "app.h"
#include "convert.h"
#include "en4/host/detect.h"
#include "output.h"

namespace en4::converter {

namespace {

constexpr std::size_t kHeaderBytes = 11;

std::string errorText(int err) { return std::error_code(err, std::generic_category()).message(); }

// The header bytes and the size of the file open on `fd`; std::nullopt
// (errno set) when it cannot be read.
std::optional<host::Verdict> judge(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  // A directory can be opened for reading and passes fstat, so errno is set by hand for the
  // caller's message.
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    std::vector<std::uint8_t> bytes;
    if (!readAll(fd, bytes)) return std::nullopt;
    const std::size_t header = std::min(bytes.size(), kHeaderBytes);
    return host::detectHeader(std::span<const std::uint8_t>(bytes.data(), header), bytes.size());
  }
  std::uint8_t header[kHeaderBytes];
  std::size_t got = 0;
  // pread may return fewer bytes than asked, so it is repeated until 11 are in or the file ends; a
  // 4-byte file leaves got at 4 and is judged on those.
  while (got < sizeof header) {
    const ssize_t n = ::pread(fd, header + got, sizeof header - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return host::detectHeader(std::span<const std::uint8_t>(header, got),
                            static_cast<std::uint64_t>(st.st_size));
}

std::string verdictText(const host::Verdict &v) {
  switch (v.kind) {
    case host::Verdict::Kind::Document: return "document";
    case host::Verdict::Kind::Damaged: return "damaged: " + v.reason;
    case host::Verdict::Kind::NotADocument: break;
  }
  return "not a document: " + v.reason;
}

}  // namespace

int identify(const std::vector<std::string> &files, bool nul) {
  int status = kExitOk;
  std::string out;
  auto flush = [&] {
    if (!out.empty() && !writeAll(STDOUT_FILENO, out)) {
      const std::string line = fmt::format("en4: standard output: {}\n", errorText(errno));
      writeAll(STDERR_FILENO, line);
      return false;
    }
    out.clear();
    return true;
  };
  for (const std::string &name : files) {
    const bool fromStdin = name == "-";
    const int fd = fromStdin ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    std::optional<host::Verdict> verdict = fd >= 0 ? judge(fd) : std::nullopt;
    // Saved before close, which can overwrite errno.
    const int err = errno;
    if (fd >= 0 && !fromStdin) ::close(fd);
    if (!verdict) {
      // The lines of earlier files go out first, so that the message comes after them.
      if (!flush()) return kExitFailed;
      const std::string line =
          fmt::format("en4: {}: {}\n", fromStdin ? "standard input" : name, errorText(err));
      writeAll(STDERR_FILENO, line);
      status = kExitFailed;
      continue;
    }
    out += name;
    // The explicit length keeps the NUL: a view made from the literal alone would stop before it
    // and be empty.
    out += nul ? std::string_view("\0", 1) : std::string_view(": ");
    out += verdictText(*verdict);
    out += '\n';
    if (out.size() >= 64 * 1024 && !flush()) return kExitFailed;
  }
  return flush() ? status : kExitFailed;
}

}  // namespace en4::converter
