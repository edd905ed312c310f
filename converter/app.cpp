#include "app.h"

#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "convert.h"
#include "en4_version.h"
#include "output.h"
#include "plan.h"
#include "pool.h"

namespace en4::converter {

namespace fs = std::filesystem;

namespace {

struct Options {
  std::vector<std::string> inputs;
  std::string outDir;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  bool quiet = false;
  bool force = false;
  bool version = false;
  std::string filterPath;
  std::string encoding = "CP437";
  std::string fields = "now";
};

// A usage error found after parsing; reported like CLI11's own.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void printError(std::string_view message) {
  const std::string line = fmt::format("en4: {}\n", message);
  writeAll(STDERR_FILENO, line);
}

int usageError(std::string_view message) {
  printError(message);
  writeAll(STDERR_FILENO, "Try 'en4 --help' for more information.\n");
  return kExitUsage;
}

std::atomic<bool> progressShown{false};

// In a batch, a terminating signal removes the temporary files being
// written before the process ends as the signal would end it. The signals
// are taken by one thread that waits for them, so no handler runs inside a
// worker.
void handleTerminatingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;
    abandonTemporaryFiles();
    if (progressShown) writeAll(STDERR_FILENO, "\r\033[K");
    ::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
  }).detach();
}

std::unique_ptr<host::Filter> loadFilter(const Options &options) {
  const std::string path = options.filterPath.empty() ? host::Filter::defaultPath() : options.filterPath;
  return std::make_unique<host::Filter>(path);
}

int printVersion(const Options &options) {
  writeAll(STDOUT_FILENO, fmt::format("en4 {}\n", kVersion));
  try {
    const std::unique_ptr<host::Filter> filter = loadFilter(options);
    writeAll(STDOUT_FILENO, fmt::format("filter: {} ({})\n", filter->formatName(), filter->path()));
    return kExitOk;
  } catch (const host::LoadError &e) {
    printError(e.what());
    return kExitFailed;
  }
}

// One input to standard output: the result is written only once it is whole.
int convertToStdout(const Job &job, const std::string &input) {
  SpooledOutput spool;
  Conversion result;
  std::string name = input;
  if (input == "-") {
    std::vector<std::uint8_t> bytes;
    if (!readAll(STDIN_FILENO, bytes)) {
      printError(
          fmt::format("standard input: {}", std::error_code(errno, std::generic_category()).message()));
      return kExitFailed;
    }
    result = convertBytes(job, std::move(bytes), spool.stream());
    name = "standard input";
  } else {
    result = convertPath(job, input, input, spool.stream());
  }
  try {
    if (spool.failed()) throw OutputError(spool.error());
    if (!result.ok) {
      printError(fmt::format("{}: {}", name, result.error));
      return kExitFailed;
    }
    spool.copyTo(STDOUT_FILENO);
  } catch (const OutputError &e) {
    printError(e.what());
    return kExitFailed;
  }
  return kExitOk;
}

int convertBatch(const Job &job, const Options &options, const std::string &extension) {
  const auto start = std::chrono::steady_clock::now();
  try {
    prepareOutputFolder(options.outDir);
  } catch (const OutputError &e) {
    printError(e.what());
    return kExitFailed;
  }
  handleTerminatingSignals();

  std::vector<Task> tasks = planBatch(options.inputs, options.outDir, extension);
  std::uint64_t totalBytes = 0;
  for (const Task &t : tasks) totalBytes += t.size;

  std::vector<std::string> errors(tasks.size());
  std::optional<ProgressBar> progress;
  if (!options.quiet && !tasks.empty() && ::isatty(STDERR_FILENO)) {
    progress.emplace(STDERR_FILENO, tasks.size(), totalBytes);
    progressShown = true;
  }
  runPool(tasks.size(), options.jobs, [&](std::size_t i) {
    const Task &task = tasks[i];
    std::string &error = errors[i];
    try {
      struct stat st {};
      if (!task.error.empty()) {
        error = fmt::format("{}: {}", task.name, task.error);
      } else if (!options.force && ::lstat(task.output.c_str(), &st) == 0) {
        error = fmt::format("{}: already exists (use --force to replace it)", task.output.string());
      } else {
        PendingFile file(task.output, options.force);
        const Conversion result = convertPath(job, task.input.string(), task.name, file.stream());
        if (file.failed()) {
          error = file.error();
        } else if (!result.ok) {
          error = fmt::format("{}: {}", task.name, result.error);
        } else {
          file.commit();
        }
      }
    } catch (const std::exception &e) {
      error = e.what();
    }
    if (progress) progress->done(task.size, !error.empty());
  });
  progress.reset();
  progressShown = false;

  std::size_t failed = 0;
  for (const std::string &e : errors) {
    if (e.empty()) continue;
    ++failed;
    printError(e);
  }
  if (!options.quiet) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printError(fmt::format("{} converted, {} failed ({:.2f} s)", tasks.size() - failed, failed, seconds));
  }
  return failed == 0 ? kExitOk : kExitFailed;
}

const char *const kFooter = R"(Examples:
  en4 html letter.en4 > letter.html     one document to standard output
  en4 text - < letter.en4               standard input to standard output
  en4 rtf -o out/ docs/ more.en4        many documents and folders into out/
  en4 info letter.en4                   what a file holds

With -o, every input goes to DIR/<path below the folder named, or file name>
with the extension .txt, .html, .rtf, .trace, .jsonl or .info; folders are
walked recursively. Outputs are complete or absent: nothing is ever left half
written, and an existing output is replaced only with --force. A result bound
for standard output waits in an unnamed file in $TMPDIR (default /tmp), or in
memory when no such file can be made, until the document has converted.

Exit status: 0 all converted, 1 some document failed, 2 usage error.
The filter library is the one given with --filter, else $EN4_FILTER, else
libvs_en4.so beside the en4 executable.)";

const char *const kExitStatus = "Exit status: 0 all converted, 1 some document failed, 2 usage error.";

// The options every command takes; they may stand before or after it.
void addCommonOptions(CLI::App &app, Options &options) {
  app.add_option("-o,--output", options.outDir, "Write each result into DIR (needed for more than one input)")
      ->type_name("DIR");
  app.add_option("-j,--jobs", options.jobs, "Convert N documents at once (default: the number of cores)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u).description(""));
  app.add_flag("-q,--quiet", options.quiet, "No progress bar and no summary");
  app.add_flag("-f,--force", options.force, "Replace outputs that exist");
  app.add_option("--filter", options.filterPath, "The filter library to load")->type_name("PATH");
  app.add_flag("-V,--version", options.version, "Print the version and the filter's format name");
}

}  // namespace

int run(int argc, char **argv) {
  // Past a file-size limit a write fails with EFBIG and is reported and
  // cleaned up like any other write error, instead of the process being
  // killed with a temporary file half written.
  ::signal(SIGXFSZ, SIG_IGN);
  Options options;
  CLI::App app("Convert Enable Word Processor 4.x documents.", "en4");
  app.require_subcommand(0, 1);
  addCommonOptions(app, options);

  std::optional<Format> format;
  for (const FormatSpec &spec : formats()) {
    CLI::App *sub = app.add_subcommand(std::string(spec.command), std::string(spec.summary));
    sub->add_option("files", options.inputs, "Documents and folders; - reads standard input")
        ->type_name("FILE");
    addCommonOptions(*sub, options);
    if (spec.format == Format::Text || spec.format == Format::Html || spec.format == Format::Rtf) {
      sub->add_option("--encoding", options.encoding,
                      "Code page of the document's characters (default CP437)")
          ->type_name("NAME");
      sub->add_option("--fields", options.fields,
                      "Date and time fields: now (the conversion's time) or placeholder ([date], [time])")
          ->type_name("WHEN")
          ->check(CLI::IsMember({"now", "placeholder"}).description(""));
    }
    sub->footer(kExitStatus);
    sub->final_callback([&format, f = spec.format] { format = f; });
  }
  app.footer(kFooter);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    writeAll(STDOUT_FILENO, app.help());
    return kExitOk;
  } catch (const CLI::CallForAllHelp &) {
    writeAll(STDOUT_FILENO, app.help("", CLI::AppFormatMode::All));
    return kExitOk;
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() == 0) return kExitOk;
    return usageError(e.what());
  }

  if (options.version) return printVersion(options);
  if (!format) return usageError("no command given (text, html, rtf, trace, json or info)");
  if (options.inputs.empty()) return usageError("no input given (- reads standard input)");

  Job job;
  job.format = *format;
  job.options.encoding = options.encoding;
  job.options.fields = options.fields == "placeholder" ? host::DocumentOptions::Fields::Placeholder
                                                       : host::DocumentOptions::Fields::Now;
  try {
    validate(job);
  } catch (const std::invalid_argument &e) {
    return usageError(fmt::format("--encoding {}: {}", options.encoding, e.what()));
  }

  const bool batch = !options.outDir.empty();
  if (!batch) {
    if (options.inputs.size() > 1) return usageError("more than one input needs -o DIR");
    std::error_code ec;
    if (options.inputs[0] != "-" && fs::is_directory(options.inputs[0], ec)) {
      return usageError(fmt::format("{}: is a folder (convert folders with -o DIR)", options.inputs[0]));
    }
  } else {
    for (const std::string &input : options.inputs) {
      if (input == "-")
        return usageError("- (standard input) goes to standard output and cannot be used with -o");
    }
  }

  std::unique_ptr<host::Filter> filter;
  if (job.format != Format::Info) {
    try {
      filter = loadFilter(options);
    } catch (const host::LoadError &e) {
      printError(e.what());
      return kExitFailed;
    }
    job.filter = filter.get();
  }

  if (!batch) return convertToStdout(job, options.inputs[0]);
  std::string extension;
  for (const FormatSpec &spec : formats()) {
    if (spec.format == job.format) extension = spec.extension;
  }
  return convertBatch(job, options, extension);
}

}  // namespace en4::converter
