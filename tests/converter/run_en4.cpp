/*
 * Runs a program as a child process with its standard streams tied to files in a temporary folder
 * or to a pseudo-terminal, and returns its exit status and output. Arguments, environment and
 * descriptor actions are all laid out before the spawn, and the captured files are read only after
 * the child has been reaped. The file helpers also serve this run, for its input and for what it
 * captured. The last part builds a sample document whose content depends on nothing but its seed.
 */
#include "run_en4.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace en4::test {

namespace fs = std::filesystem;

namespace {

// Returns what was read so far on end of file or on an error other than EINTR. On a
// pseudo-terminal that point comes only when no process holds the slave side open any more.
std::string slurp(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;  // a pseudo-terminal reads EIO once the child is gone
    out.append(buf, static_cast<std::size_t>(n));
  }
}

void check(int rc, const char *what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + " failed");
}

}  // namespace

Outcome en4(const std::vector<std::string> &args, const RunOptions &options) {
  TempDir io;
  const fs::path inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
  writeText(inPath, options.input);

  const std::string exe = options.executable.empty() ? std::string(EN4_EXE) : options.executable.string();
  std::vector<std::string> argStrings{exe};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  // argv and, further down, envp hold pointers into the string vectors, so those vectors must stay
  // unchanged until the spawn is done.
  std::vector<char *> argv;
  for (std::string &a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The inherited environment, with EN4_FILTER naming the filter built here
  // unless the test gives it; the test's entries replace inherited ones.
  std::vector<std::string> envStrings = options.env;
  // The name is compared with its '=' included, so an entry A=1 replaces an inherited A=2 but
  // leaves AB=2 alone.
  auto given = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(options.env.begin(), options.env.end(),
                       [&](const std::string &e) { return e.rfind(name, 0) == 0; });
  };
  if (!given("EN4_FILTER=")) envStrings.emplace_back(std::string("EN4_FILTER=") + EN4_FILTER_PATH);
  for (char **e = environ; *e; ++e) {
    // An inherited EN4_FILTER is dropped in either case, because by now the list holds the test's
    // entry or the one just added.
    if (std::string_view(*e).rfind("EN4_FILTER=", 0) != 0 && !given(*e)) envStrings.emplace_back(*e);
  }
  std::vector<char *> envp;
  for (std::string &e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int master = -1, slave = -1;
  // Without a terminal both stay -1, which later tells that there is no master to close.
  if (options.stderrTerminal) check(::openpty(&master, &slave, nullptr, nullptr, nullptr), "openpty");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  auto isClosed = [&](int fd) {
    return std::find(options.closed.begin(), options.closed.end(), fd) != options.closed.end();
  };
  // A descriptor the child starts without is closed last, once the others
  // are in place.
  if (!isClosed(0)) posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  const fs::path &stdoutPath = options.stdoutPath.empty() ? outPath : options.stdoutPath;
  if (!isClosed(1))
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | (options.stdoutAppends ? O_APPEND : O_TRUNC), 0644);
  if (isClosed(2)) {
    // nothing to put in place
  } else if (options.stderrTerminal) {
    // The slave becomes descriptor 2 in the child, so the program finds a terminal there while its
    // other streams stay as chosen above.
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (options.stderrTerminal) posix_spawn_file_actions_addclose(&actions, master);
  for (int fd : options.closed) posix_spawn_file_actions_addclose(&actions, fd);
  // The actions run in the order they were added, so the folder changes after the files are open
  // and a relative stdoutPath is still taken from the test's own folder.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  // The child inherits the limit; this process writes nothing while it is set.
  rlimit saved{};
  if (options.fileSizeLimit >= 0) {
    check(::getrlimit(RLIMIT_FSIZE, &saved), "getrlimit");
    rlimit lowered = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without special rights.
    lowered.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
    check(::setrlimit(RLIMIT_FSIZE, &lowered), "setrlimit");
  }
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The limit goes back before rc is looked at, so that a failed start does not leave the tests
  // running under it.
  if (options.fileSizeLimit >= 0) check(::setrlimit(RLIMIT_FSIZE, &saved), "setrlimit");
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + exe);

  Outcome result;
  std::thread reader;
  // This process has to give up its own slave descriptor, or the reader would never see the end.
  // The reader runs beside the child because a terminal buffers little: a child blocked on a full
  // buffer would never exit, and waitpid would wait forever.
  if (options.stderrTerminal) {
    ::close(slave);
    reader = std::thread([&] { result.err = slurp(master); });
  }
  // The child has not been waited for yet, so its pid cannot have passed to another process even
  // if it has already exited.
  if (options.killAfterMs >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options.killAfterMs));
    ::kill(pid, options.killSignal);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // The reader writes result.err and uses master, so it must finish before either is touched here.
  if (reader.joinable()) reader.join();
  if (master >= 0) ::close(master);
  // A child ended by signal 9 gives 128 + 9 = 137, as a shell would report it.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = readText(outPath);  // empty when standard output was closed or went elsewhere
  if (!options.stderrTerminal) result.err = readText(errPath);
  return result;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readText(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path &path, const std::vector<unsigned char> &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const fs::path &path, const std::string &text) {
  writeBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

std::vector<std::string> listFiles(const fs::path &dir) {
  std::vector<std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), dir).string());
  }
  // The directory iterator gives no fixed order; sorting lets tests compare the list directly.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace en4::test

namespace en4::test {

// Each part takes a different remainder of the seed, so nearby seeds differ in several ways. Seed
// 13 gives 1 + 13 % 6 = 2 soft lines, no line spacing as 13 % 3 is 1, a forced break as 13 % 4 is
// 1, and a line of 20 + 13 = 33 letters 'n'. Seeds must not be negative, since the lengths come
// from remainders.
builder::Bytes sampleDocument(int seed) {
  using builder::LineEnd;
  using builder::Run;
  builder::Document doc;
  doc.fontTable(
      {{1, 120}, {static_cast<std::uint16_t>(2 + seed % 7), static_cast<std::int16_t>(80 + seed % 50)}});
  doc.ruler(builder::RulerLine(seed % 5, 60 + seed % 10, {{10 + seed % 4, 'T'}, {30, 'N'}, {45, 'X', '.'}}));
  const std::string n = std::to_string(seed);
  doc.line("Document " + n + ": a heading", LineEnd::Paragraph,
           builder::attr::kBit04 | builder::attr::kPlain);
  doc.text(Run().text("Dated ").percent("date").text(" at ").percent("time").text(", number ").text(n));
  for (int i = 0; i < 1 + seed % 6; ++i) {
    doc.text(
        Run().text("A line that wraps softly, ").font(1).text("in a font ").font(0).text(std::to_string(i)),
        LineEnd::Soft);
  }
  doc.text(Run().text("Col").tab().text("umns").tab().repeat(3, '*').spaces(2).text("end"));
  if (seed % 3 == 0) doc.lineSpacing("2");
  doc.text(Run().attribute(0x18).text("under").attribute(0x10).text(" plain ").align(0).text("centred"));
  doc.empty();
  if (seed % 4 == 1) doc.forceBreak();
  doc.line(std::string(static_cast<std::size_t>(20 + seed % 40), static_cast<char>('a' + seed % 26)),
           LineEnd::Plain);
  doc.line("The last line of " + n + " \x81\x82\xE1.", LineEnd::Paragraph);
  return doc.finish();
}

}  // namespace en4::test
