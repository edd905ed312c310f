/*
 * Runs shell commands and builds a scratch MIME database in a temporary directory, throwing when a
 * step fails. Use must come before the RunShell call whose program should read the database,
 * because children inherit the environment.
 */
#include "recognition_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace en4::test {

std::string RunShell(const std::string &command, int *status) {
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int raw = ::pclose(pipe);
  // pclose returns a wait status: exit 3 becomes 3, while a shell killed by a signal gives -1.
  const int code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (status != nullptr) *status = code;
  return out;
}

std::string Quote(const std::string &word) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // one and reopens it: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void WriteBytes(const fs::path &path, const std::vector<unsigned char> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends here.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

MimeDatabase::MimeDatabase() {
  const fs::path packages = dir_ / "share/mime/packages";
  fs::create_directories(packages);
  // Left empty, so that as XDG_DATA_HOME it hides the user's own entries.
  fs::create_directories(dir_ / "home");
  fs::copy_file(EN4_BASE_MIME_XML, packages / "freedesktop.org.xml");
  fs::copy_file(EN4_MIME_XML, packages / "en4.xml");
  int status = 0;
  // The pipe carries only standard output; 2>&1 brings error messages into the log.
  const std::string log = RunShell(
      Quote(EN4_UPDATE_MIME_DATABASE) + " " + Quote((dir_ / "share/mime").string()) + " 2>&1", &status);
  if (status != 0) throw std::runtime_error("update-mime-database failed: " + log);
}

void MimeDatabase::Use() const {
  ::setenv("XDG_DATA_DIRS", (dir_ / "share").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir_ / "home").c_str(), 1);
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
}

// "a\n\nb\n" gives "a", "" and "b"; empty text gives no lines.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace en4::test
