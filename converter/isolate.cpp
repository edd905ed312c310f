#include "isolate.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "app.h"
#include "output.h"

extern char **environ;

namespace en4::converter {

namespace {

// The first argument of a child's command line; no option of en4's own.
constexpr std::string_view kChildFlag = "--internal-isolated-child";
// The child's descriptor for its report; its standard output carries the result.
constexpr int kReportFd = 3;
// More than any message: a child that reports without end is cut short.
constexpr std::size_t kReportLimit = 64 * 1024;

std::string errorText(int err) { return std::error_code(err, std::generic_category()).message(); }

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor &operator=(Descriptor &&other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Both ends are closed on exec, so that the children other threads start at
// the same time do not hold them open; the child gets its own ends by dup2.
struct Pipe {
  Descriptor read, write;
};

Pipe makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot make a pipe to a child process");
  }
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  return {Descriptor(fds[0]), Descriptor(fds[1])};
}

// ---- The job, as the child's arguments (NAME=VALUE each) ------------------

std::string_view commandOf(Format format) {
  for (const FormatSpec &spec : formats()) {
    if (spec.format == format) return spec.command;
  }
  throw std::logic_error("a format without a command");
}

std::vector<std::string> jobArguments(const Job &job) {
  return {
      fmt::format("format={}", commandOf(job.format)),
      fmt::format("paragraphs={:d}", job.paragraphs),
      fmt::format("via-revenge={:d}", job.viaRevenge),
      fmt::format("strict={:d}", job.strict),
      fmt::format("packaged={}", static_cast<long long>(job.packaged)),
      fmt::format("utc={:d}", job.utc),
      fmt::format("encoding={}", job.options.encoding),
      fmt::format("placeholder-fields={:d}",
                  job.options.fields == host::DocumentOptions::Fields::Placeholder),
      fmt::format("now={}", static_cast<long long>(job.options.now)),
      fmt::format("filter={}", job.isolation->filterPath),
  };
}

using Arguments = std::map<std::string, std::string, std::less<>>;

Job jobFrom(const Arguments &args) {
  auto text = [&](std::string_view key) {
    const auto it = args.find(key);
    if (it == args.end()) throw std::invalid_argument(fmt::format("no {}= argument", key));
    return it->second;
  };
  auto number = [&](std::string_view key) { return std::stoll(text(key)); };
  Job job;
  const std::string command = text("format");
  bool known = false;
  for (const FormatSpec &spec : formats()) {
    if (spec.command == command) {
      job.format = spec.format;
      known = true;
    }
  }
  if (!known) throw std::invalid_argument("unknown format " + command);
  job.paragraphs = number("paragraphs") != 0;
  job.viaRevenge = number("via-revenge") != 0;
  job.strict = number("strict") != 0;
  job.packaged = static_cast<std::time_t>(number("packaged"));
  job.utc = number("utc") != 0;
  job.options.encoding = text("encoding");
  job.options.fields = number("placeholder-fields") != 0 ? host::DocumentOptions::Fields::Placeholder
                                                         : host::DocumentOptions::Fields::Now;
  job.options.now = static_cast<std::time_t>(number("now"));
  return job;
}

// ---- The outcome, as the child's report ------------------------------------

// One NAME=VALUE line per field; a line feed or backslash in a value is
// escaped, so that every field stays on its line.
std::string escaped(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\' || c == '\n') out += '\\';
    out += c == '\n' ? 'n' : c;
  }
  return out;
}

std::string unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      ++i;
      out += value[i] == 'n' ? '\n' : value[i];
    } else {
      out += value[i];
    }
  }
  return out;
}

std::string reportOf(const Conversion &result) {
  return fmt::format("ok={:d}\nerror={}\nnotADocument={:d}\ndamage={}\n", result.ok, escaped(result.error),
                     result.notADocument, escaped(result.damage));
}

// The child's report; nothing when it is not a whole one.
std::optional<Conversion> conversionFrom(std::string_view report) {
  Arguments fields;
  while (!report.empty()) {
    const std::size_t end = report.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = report.substr(0, end);
    report.remove_prefix(end + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    fields.emplace(std::string(line.substr(0, eq)), unescaped(line.substr(eq + 1)));
  }
  const auto ok = fields.find("ok"), error = fields.find("error");
  if (ok == fields.end() || error == fields.end()) return std::nullopt;
  Conversion result;
  result.ok = ok->second == "1";
  result.error = error->second;
  if (const auto no = fields.find("notADocument"); no != fields.end())
    result.notADocument = no->second == "1";
  if (const auto damage = fields.find("damage"); damage != fields.end()) result.damage = damage->second;
  return result;
}

// ---- The parent's side ----------------------------------------------------

struct ChildOutcome {
  Conversion conversion;
  bool reported = false;  // the message is the child's own
};

Conversion failure(std::string message) {
  Conversion failed;
  failed.error = std::move(message);
  return failed;
}

std::string signalText(int sig) {
  const char *name = ::sigabbrev_np(sig);
  return name != nullptr ? fmt::format("signal {}, SIG{}", sig, name) : fmt::format("signal {}", sig);
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup &) = delete;
  SpawnSetup &operator=(const SpawnSetup &) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// Starts a child on `extra` (the document) with `input` as its standard
// input (-1: /dev/null), copies its result into `out` (null: dropped) and
// waits for it to end, killing it when it overruns the job's time limit.
ChildOutcome runChild(const Job &job, const std::vector<std::string> &extra, int input, std::ostream *out) {
  const double limit = job.isolation->timeoutSeconds;
  Pipe data = makePipe();
  Pipe report = makePipe();

  std::vector<std::string> args = {"en4", std::string(kChildFlag), fmt::format("parent={}", ::getpid())};
  for (std::vector<std::string> part : {jobArguments(job), extra}) {
    args.insert(args.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, input, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions, data.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, report.write.get(), kReportFd);
  // Nothing else of this process's: no output file of another document, no lock.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, kReportFd + 1);
  // The batch blocks the terminating signals for its signal thread; the child
  // takes them as any program does, and is ended by them with the batch.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // The running program, even when its file has been replaced since it started.
  const int rc =
      ::posix_spawn(&pid, "/proc/self/exe", &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) return {failure(fmt::format("cannot start a process to convert it: {}", errorText(rc)))};
  data.write.reset();
  report.write.reset();
  const auto start = std::chrono::steady_clock::now();

  // The child's end is seen on its pidfd. Without one (kernels before 5.3),
  // on the end of both pipes, and then, for as long as the time limit lets
  // it live, by asking waitpid in steps of 1 ms growing to 50 ms: a child
  // may close its pipes and go on.
  Descriptor process(::pidfd_open(pid, 0));
  std::string reportText;
  bool dataOpen = true, reportOpen = true, exited = false, reaped = false, timedOut = false,
       outputFailed = false, pollFailed = false;
  int pollError = 0;
  int status = 0;
  int step = 1;  // ms between the questions to waitpid
  std::unique_ptr<char[]> buffer(new char[BlockOutput::kBlock]);
  auto drain = [&](const Descriptor &fd, bool &open, bool isData) {
    while (open) {
      const ssize_t n = ::read(fd.get(), buffer.get(), BlockOutput::kBlock);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n <= 0) {
        open = false;
        return;
      }
      if (!isData) {
        reportText.append(buffer.get(), std::min<std::size_t>(static_cast<std::size_t>(n), kReportLimit));
        if (reportText.size() > kReportLimit) reportText.resize(kReportLimit);
      } else if (out != nullptr && !outputFailed) {
        out->write(buffer.get(), n);
        if (!*out) outputFailed = true;
      }
    }
  };
  while (!exited && !outputFailed) {
    const bool asking = process.get() < 0 && !dataOpen && !reportOpen;
    if (asking) {
      if (limit <= 0) break;  // nothing to time: waited for below
      const pid_t ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == pid) {
        reaped = exited = true;
        break;
      }
      if (ended < 0 && errno != EINTR) {
        pollError = errno;
        pollFailed = true;
        break;
      }
    }
    int wait = -1;
    if (limit > 0) {
      const double left =
          limit - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (left <= 0) {
        timedOut = true;
        break;
      }
      wait = static_cast<int>(std::min(std::ceil(left * 1000), 3600e3));
    }
    if (asking) {
      wait = std::min(wait, step);
      step = std::min(step * 2, 50);
    }
    pollfd fds[3] = {{dataOpen ? data.read.get() : -1, POLLIN, 0},
                     {reportOpen ? report.read.get() : -1, POLLIN, 0},
                     {process.get(), POLLIN, 0}};
    if (::poll(fds, 3, wait) < 0 && errno != EINTR) {
      pollError = errno;
      pollFailed = true;
      break;
    }
    if (fds[0].revents != 0) drain(data.read, dataOpen, true);
    if (fds[1].revents != 0) drain(report.read, reportOpen, false);
    if (fds[2].revents != 0) exited = true;
  }
  if (timedOut || outputFailed || pollFailed) {
    ::kill(pid, SIGKILL);
  } else {
    // What the child wrote before it ended is all in the pipes by now.
    drain(data.read, dataOpen, true);
    drain(report.read, reportOpen, false);
  }
  while (!reaped && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (outputFailed) return {failure("the output could not be produced")};
  if (pollFailed)
    return {failure(fmt::format("cannot wait for the child process: {}", errorText(pollError)))};
  if (timedOut) return {failure(fmt::format("timed out after {:g} s", limit))};
  if (WIFSIGNALED(status)) {
    // The signals that end a process from outside (the user, a supervisor,
    // the kernel out of memory) say that it was ended; any other, that the
    // code it ran failed.
    const int sig = WTERMSIG(status);
    const bool ended = sig == SIGKILL || sig == SIGTERM || sig == SIGINT || sig == SIGHUP || sig == SIGQUIT;
    return {failure(
        fmt::format("{} ({})", ended ? "the conversion was killed" : "the filter crashed", signalText(sig)))};
  }
  if (std::optional<Conversion> reported = conversionFrom(reportText)) return {std::move(*reported), true};
  return {
      failure(fmt::format("the conversion ended without a result (exit status {})", WEXITSTATUS(status)))};
}

template <typename Body>
Conversion guarded(Body &&body) {
  try {
    return body();
  } catch (const std::system_error &e) {
    return failure(e.what());
  } catch (const std::bad_alloc &) {
    return failure("out of memory");
  }
}

// ---- The child's side -----------------------------------------------------

// The child's standard output, the pipe to the parent.
class PipeOutput final : public BlockOutput {
 public:
  explicit PipeOutput(int fd) : fd_(fd) {}
  bool finish() { return flush(); }

 protected:
  bool emit(std::string_view data) override {
    if (writeAll(fd_, data)) return true;
    fail(fmt::format("cannot hand the result on: {}", errorText(errno)));
    return false;
  }

 private:
  int fd_;
};

Conversion convertInChild(const Arguments &args) {
  Job job = jobFrom(args);
  std::optional<host::Filter> filter;
  if (const auto path = args.find("filter"); path != args.end() && !path->second.empty()) {
    try {
      job.filter = &filter.emplace(path->second);
    } catch (const host::LoadError &e) {
      return failure(e.what());
    }
  }
  const auto input = args.find("input");
  if (input == args.end()) {
    Conversion loaded;
    loaded.ok = true;
    return loaded;
  }
  PipeOutput out(STDOUT_FILENO);
  Conversion result;
  if (input->second == "-") {
    std::vector<std::uint8_t> bytes;
    if (!readAll(STDIN_FILENO, bytes)) return failure(fmt::format("cannot read it: {}", errorText(errno)));
    result = convertBytes(job, std::move(bytes), out.stream());
  } else {
    const auto name = args.find("name");
    result = convertPath(job, input->second, name != args.end() ? name->second : input->second, out.stream());
  }
  if (result.ok && !out.finish()) return failure(out.error());
  return result;
}

}  // namespace

Conversion convertIsolated(const Job &job, const std::string &path, const std::string &name,
                           std::ostream &out) {
  return guarded([&] { return runChild(job, {"input=" + path, "name=" + name}, -1, &out).conversion; });
}

Conversion convertIsolated(const Job &job, const std::vector<std::uint8_t> &bytes, std::ostream &out) {
  return guarded([&] {
    // The child reads the bytes as its standard input, from a file in memory.
    Descriptor input(::memfd_create("en4-input", MFD_CLOEXEC));
    if (input.get() < 0) throw std::system_error(errno, std::generic_category(), "cannot hold the input");
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (!writeAll(input.get(), text) || ::lseek(input.get(), 0, SEEK_SET) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot hold the input");
    }
    return runChild(job, {"input=-"}, input.get(), &out).conversion;
  });
}

std::optional<std::string> checkFilterIsolated(const Job &job) {
  const std::string &path = job.isolation->filterPath;
  if (path.empty()) return std::nullopt;
  ChildOutcome outcome;
  try {
    outcome = runChild(job, {}, -1, nullptr);
  } catch (const std::system_error &e) {
    return fmt::format("cannot load the filter library {}: {}", path, e.what());
  }
  if (outcome.conversion.ok) return std::nullopt;
  if (outcome.reported) return outcome.conversion.error;
  return fmt::format("cannot load the filter library {}: {}", path, outcome.conversion.error);
}

bool isIsolatedChild(int argc, char **argv) { return argc >= 2 && argv[1] == kChildFlag; }

int runIsolatedChild(int argc, char **argv) {
  Arguments args;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    const std::size_t eq = arg.find('=');
    if (eq == std::string_view::npos) return kExitUsage;
    args.emplace(std::string(arg.substr(0, eq)), std::string(arg.substr(eq + 1)));
  }
  // The child ends with the process that started it, even one killed
  // outright, and does not start when that process is already gone.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const auto parent = args.find("parent");
  if (parent == args.end() || parent->second != std::to_string(::getppid())) return kExitFailed;
  ::signal(SIGXFSZ, SIG_IGN);
  Conversion result;
  try {
    result = convertInChild(args);
  } catch (const std::invalid_argument &) {
    return kExitUsage;
  } catch (const std::exception &e) {
    result = failure(e.what());
  }
  return writeAll(kReportFd, reportOf(result)) ? kExitOk : kExitFailed;
}

}  // namespace en4::converter
