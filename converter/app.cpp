/*
 * Takes the en4 command line from its arguments to an exit status. run() parses into one Options
 * object, turns away combinations that do not fit together, builds a Job and hands it to one of
 * three paths: one document to standard output, one into a named file, or a batch through a pool
 * of workers. The view and identify commands branch off before a Job is made.
 * reserveStandardDescriptors() has to run first, since its answer tells run() which standard
 * descriptors were closed. Messages go to standard error, apart from the converted results.
 */
#include "app.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "batch.h"
#include "convert.h"
#include "en4_version.h"
#include "identify.h"
#include "isolate.h"
#include "modules.h"
#include "output.h"
#include "plan.h"
#include "pool.h"
#include "progress.h"

namespace en4::converter {

namespace fs = std::filesystem;

namespace {

// The parser fills this through references, from the options of the main command and of the
// subcommand alike, so the object must outlive the parse. The values set here hold for options
// that are not given.
struct Options {
  std::vector<std::string> inputs;
  std::string filesFrom;            // --files-from: a list of further inputs ("-": standard input)
  bool nul = false;                 // -0: the list's names end in NUL bytes, not newlines
  std::string shard;                // --shard K/N
  std::vector<std::string> listed;  // the names read from --files-from
  Selection selection;              // --shard, --include, --exclude
  std::string outDir;
  // hardware_concurrency() may return 0 when the number is not known, and the maximum turns that
  // into one job.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  bool quiet = false;
  bool force = false;
  bool version = false;
  std::string filterPath;
  bool isolate = false;  // --isolate
  // 0 means no limit. secondsCheck() turns 0 away on the command line, so a value above 0 shows
  // that the option was given.
  double timeout = 0;    // --timeout SECONDS, which implies --isolate
  std::string encoding = "CP437";
  std::string fields = "now";
  bool paragraphs = false;  // json --paragraphs
  std::string via = "en4";
  std::string manifest;  // --manifest FILE
  bool update = false;
  bool strict = false;
  std::string sync = "each";
};

// A usage error found after parsing; reported like CLI11's own.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes to the descriptor itself, so no stream buffer holds the text back. The result of the
// write is dropped, as there is no further place to report a failure.
void printError(std::string_view message) {
  const std::string line = fmt::format("en4: {}\n", message);
  writeAll(STDERR_FILENO, line);
}

int usageError(std::string_view message) {
  printError(message);
  writeAll(STDERR_FILENO, "Try 'en4 --help' for more information.\n");
  return kExitUsage;
}

// Returns a string of its own, unlike std::strerror, whose buffer may be shared between threads.
std::string errorText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Help and version text for standard output; status 1 when it has nowhere to go.
int printToStdout(std::string_view text, const ClosedStandardDescriptors &closed) {
  // The flag has to be asked, because a closed descriptor 1 has been put on /dev/null by now: the
  // write would succeed and the text would be lost.
  if (closed.output) {
    printError("standard output is closed");
    return kExitFailed;
  }
  if (!writeAll(STDOUT_FILENO, text)) {
    printError(fmt::format("standard output: {}", errorText(errno)));
    return kExitFailed;
  }
  return kExitOk;
}

// The commands, for messages: "text, html, rtf, trace, json and info".
std::string commandList() {
  std::string list;
  const std::vector<FormatSpec> &all = formats();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The separator goes before item i. With three commands, item 1 gets ", " and item 2, the
    // last, gets " and ".
    if (i != 0) list += i + 1 == all.size() ? " and " : ", ";
    list += all[i].command;
  }
  return list;
}

// -j: a number first, then one in range.
CLI::Validator jobsCheck() {
  const CLI::Range range(1u, 1024u);
  return CLI::Validator(
      [range](std::string &value) -> std::string {
        // A leading minus is left out of the digit test, so "-3" counts as a number and gets the
        // range message, while "3x" and an empty value are reported as no number.
        const std::string_view digits = std::string_view(value).substr(value.rfind('-', 0) == 0 ? 1 : 0);
        const bool number = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                           [](char c) { return c >= '0' && c <= '9'; });
        if (!number) return fmt::format("{} is not a number", value);
        return range(value);
      },
      "");
}

// --timeout: a number of seconds above 0 (fractions allowed), at most a
// million.
CLI::Validator secondsCheck() {
  return CLI::Validator(
      [](std::string &value) -> std::string {
        double seconds = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // The test is !(seconds > 0) and not seconds <= 0, so that "nan", which from_chars
        // accepts, fails it too. "inf" falls to the upper bound, and "5s" to the check that the
        // whole text was used.
        if (ec != std::errc() || end != value.data() + value.size() || !(seconds > 0) || seconds > 1e6) {
          return fmt::format("{} is not a number of seconds above 0 (at most 1000000)", value);
        }
        return {};
      },
      "");
}

// Written by convertBatch() and read by the signal thread, hence atomic.
std::atomic<bool> progressShown{false};

// In a batch, a terminating signal removes the temporary files being
// written before the process ends as the signal would end it. The signals
// are taken by one thread that waits for them, so no handler runs inside a
// worker.
void handleTerminatingSignals() {
  // Call this before starting other threads. A new thread inherits the signal mask of the one that
  // starts it; a worker started earlier would not have these signals blocked, and could take one
  // and end the process before the temporary files are removed.
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;
    abandonTemporaryFiles();
    // Goes back to the start of the line and erases it, so that the shell's prompt does not land
    // behind a half-drawn bar.
    if (progressShown) writeAll(STDERR_FILENO, "\r\033[K");
    ::signal(sig, SIG_DFL);
    // The signal is still blocked in this thread, so it is unblocked here for raise() to take
    // effect. With the default action restored, the parent process then sees a death by that
    // signal. The _exit() after it is a fallback, with 130 for SIGINT (128 + 2).
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
  }).detach();
}

// The filter library's name as the host looks for it, and where an installed
// en4 finds it: the versioned name in the lib folder, reached from the bin
// folder.
constexpr std::string_view kFilterName = "libvs_en4.so";
constexpr std::string_view kInstalledFilter = EN4_INSTALLED_FILTER;

// --filter; else the host's choice ($EN4_FILTER, or the library beside the
// executable, in ../filter/ or ../lib/); else, when none of those exists,
// the installed library in the lib folder. When none exists at all, the
// host's first choice, so that the error names a path.
std::string filterPath(const Options &options) {
  if (!options.filterPath.empty()) return options.filterPath;
  const std::string chosen = host::Filter::defaultPath();
  // With the variable set, the choice is returned without a look at the file system, so a wrong
  // path shows up in the load error instead of being passed over for the installed library. An
  // empty value counts as unset.
  if (const char *env = std::getenv("EN4_FILTER"); env != nullptr && *env != '\0') return chosen;
  std::error_code ec;
  if (fs::is_regular_file(chosen, ec)) return chosen;
  const fs::path folder = executableFolder();
  if (folder.empty()) return chosen;
  // The ".." steps are folded by text, so the path reads plainly in messages and in the output of
  // --version.
  const fs::path installed = (folder / kInstalledFilter).lexically_normal();
  return fs::is_regular_file(installed, ec) ? installed.string() : chosen;
}

std::unique_ptr<host::Filter> loadFilter(const Options &options) {
  return std::make_unique<host::Filter>(filterPath(options));
}

int printVersion(const Options &options, const ClosedStandardDescriptors &closed) {
  // The version goes out before the library is loaded, so it is printed even when the filter
  // cannot be loaded and the status is 1.
  if (const int status = printToStdout(fmt::format("en4 {}\n", kVersion), closed); status != kExitOk) {
    return status;
  }
  try {
    const std::unique_ptr<host::Filter> filter = loadFilter(options);
    return printToStdout(fmt::format("filter: {} ({})\n", filter->formatName(), filter->path()), closed);
  } catch (const host::LoadError &e) {
    printError(e.what());
    return kExitFailed;
  }
}

// One input to standard output, which is never left half written.
int convertToStdout(const Job &job, const std::string &input) {
  StandardOutput out(STDOUT_FILENO, input == "-" ? std::string() : input);
  if (out.cutsBack()) handleTerminatingSignals();
  Conversion result;
  std::string name = input;
  if (input == "-") {
    // Standard input is read to its end before the conversion starts, and the buffer is handed
    // over by move, so a large document is not copied here.
    std::vector<std::uint8_t> bytes;
    if (!readAll(STDIN_FILENO, bytes)) {
      printError(
          fmt::format("standard input: {}", std::error_code(errno, std::generic_category()).message()));
      return kExitFailed;
    }
    result = convertBytes(job, std::move(bytes), out.stream());
    name = "standard input";
  } else {
    result = convertPath(job, input, input, out.stream());
  }
  try {
    // A failed write is turned into the same exception that finish() can raise, so both end in the
    // one handler below. It is tested before result.ok, so that the error of the output is
    // reported and not a conversion failure that may only follow from it.
    if (out.failed()) throw OutputError(out.error());
    if (!result.ok) {
      out.discard();
      printError(fmt::format("{}: {}", name, result.error));
      return kExitFailed;
    }
    // Damage in a result that is ok is only a warning: the text still goes out and the status
    // stays 0.
    if (!result.damage.empty()) printError(fmt::format("{}: damaged: {}", name, result.damage));
    out.finish();
  } catch (const OutputError &e) {
    out.discard();
    printError(e.what());
    return kExitFailed;
  }
  return kExitOk;
}

// One input into the file `target` (-o FILE), complete or not at all.
int convertToFile(const Job &job, const std::string &input, const fs::path &target, bool force) {
  handleTerminatingSignals();
  struct stat st {};
  // lstat() does not follow links, so a link whose target is missing also counts as an existing
  // output. Looking here first spares the conversion when the result could not be kept.
  if (!force && ::lstat(target.c_str(), &st) == 0) {
    printError(fmt::format("{}: already exists (use --force to replace it)", target.string()));
    return kExitFailed;
  }
  const std::string name = input == "-" ? "standard input" : input;
  try {
    // A bare name such as out.html has an empty parent path, which stands for the current folder.
    removeAbandonedTemporaries(target.parent_path().empty() ? fs::path(".") : target.parent_path());
    PendingFile file(target, force);
    Conversion result;
    if (input == "-") {
      std::vector<std::uint8_t> bytes;
      if (!readAll(STDIN_FILENO, bytes)) {
        printError(fmt::format("standard input: {}", errorText(errno)));
        return kExitFailed;
      }
      result = convertBytes(job, std::move(bytes), file.stream());
    } else {
      result = convertPath(job, input, input, file.stream());
    }
    // commit() below is reached only when the writing and the conversion have both succeeded. The
    // returns and exceptions before it leave the block with the file uncommitted.
    if (file.failed()) throw OutputError(file.error());
    if (!result.ok) {
      printError(fmt::format("{}: {}", name, result.error));
      return kExitFailed;
    }
    if (!result.damage.empty()) printError(fmt::format("{}: damaged: {}", name, result.damage));
    file.commit();
  } catch (const OutputError &e) {
    printError(e.what());
    return kExitFailed;
  }
  return kExitOk;
}

// "5 converted, 2 skipped, 0 failed": the counts of a batch, those that are
// zero left out but for converted and failed.
std::string summary(const std::vector<Status> &statuses) {
  auto count = [&](Status s) { return std::count(statuses.begin(), statuses.end(), s); };
  std::string text = fmt::format("{} converted", count(Status::Converted));
  for (const auto &[status, label] :
       {std::pair{Status::Damaged, "damaged"}, std::pair{Status::Skipped, "skipped"},
        std::pair{Status::NotADocument, "not documents"}}) {
    const auto n = count(status);
    if (n == 0) continue;
    // Only this label changes with the number: one gives ", 1 not a document" and two give ", 2
    // not documents", while "1 skipped" needs no other form.
    text +=
        n == 1 && status == Status::NotADocument ? ", 1 not a document" : fmt::format(", {} {}", n, label);
  }
  return text + fmt::format(", {} failed", count(Status::Failed));
}

// A step through [0, count) that visits every index once (it has no factor
// in common with count) and keeps the documents `jobs` workers take at once
// about count / jobs apart.
std::size_t spreadingStride(std::size_t count, unsigned jobs) {
  // Both k and the stride stay below count, so with count at most 2^32 their product fits in 64
  // bits.
  if (count < 2 || jobs < 2 || std::uint64_t{count} > (std::uint64_t{1} << 32))
    return 1;  // k * stride stays in range
  // 100 documents and 8 workers start from 100 / 8 = 12. That shares the factor 4 with 100, so the
  // step becomes 13, and the indices run 0, 13, 26 and so on to 91, then 4. The search ends at
  // count - 1 at the latest, which has no factor in common with count.
  std::size_t stride = std::max<std::size_t>(1, count / jobs);
  while (std::gcd(stride, count) != 1) ++stride;
  return stride;
}

// The outputs a batch wrote.
std::vector<fs::path> writtenOutputs(const std::vector<Task> &tasks, const std::vector<Status> &statuses) {
  std::vector<fs::path> written;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    // A damaged document has an output as well. Skipped and failed ones are left out, since this
    // run wrote no output for them that needs syncing.
    if (statuses[i] == Status::Converted || statuses[i] == Status::Damaged)
      written.push_back(tasks[i].output);
  }
  return written;
}

// Plans the tasks, clears old temporary files, converts and then reports. Each worker writes to
// the slots of its own index, so the vectors of statuses and messages need no lock, while the one
// shared error text has a mutex. Errors of the output folder or the manifest's opening end the
// batch before a document is converted; later on, a failing document leaves the others running.
int convertBatch(const Job &job, const Options &options, const std::string &extension) {
  const auto start = std::chrono::steady_clock::now();
  try {
    prepareOutputFolder(options.outDir);
  } catch (const OutputError &e) {
    printError(e.what());
    return kExitFailed;
  }
  // Has to come before the pools below, so that their threads inherit the blocked signals.
  handleTerminatingSignals();

  std::vector<Task> tasks = planBatch(Inputs{options.inputs, options.listed}, options.outDir, extension,
                                      options.selection, options.jobs);
  // What killed runs left in the folders this one writes into.
  std::vector<fs::path> folders;
  {
    // The views point into the paths held by tasks, so tasks must not change while the set lives.
    // Outputs out/a/1.txt and out/a/2.txt both give "out/a", and the folder is listed once,
    // without building a parent path for each task. Tasks that carry an error from planning are
    // passed over.
    std::unordered_set<std::string_view> seen;  // what stands before each output's last /
    for (const Task &t : tasks) {
      if (!t.error.empty()) continue;
      const std::string_view file = t.output.native();
      if (seen.insert(file.substr(0, std::min(file.rfind('/'), file.size()))).second)
        folders.push_back(t.output.parent_path());
    }
  }
  // The folders are distinct, so no two workers clear the same one.
  runPool(folders.size(), options.jobs, [&](std::size_t i) { removeAbandonedTemporaries(folders[i]); });
  std::uint64_t totalBytes = 0;
  for (const Task &t : tasks) totalBytes += t.size;

  BatchSettings settings;
  settings.force = options.force;
  settings.update = options.update;
  settings.syncEach = options.sync == "each";
  std::optional<ManifestWriter> manifest;
  EarlierRuns earlier;
  try {
    if (!options.manifest.empty()) {
      if (options.update) {
        // The earlier records are read before the writer opens the same path. The object is
        // declared outside the try block because settings keeps a pointer to it for as long as the
        // workers run.
        earlier = EarlierRuns::read(options.manifest);
        settings.earlier = &earlier;
      }
      manifest.emplace(options.manifest, kVersion);
      settings.digest = true;
    }
  } catch (const OutputError &e) {
    printError(e.what());
    return kExitFailed;
  }
  std::vector<std::string> messages(tasks.size());
  // Starting from Failed means that a slot left unfilled counts against the exit status instead of
  // passing as a success.
  std::vector<Status> statuses(tasks.size(), Status::Failed);
  std::string manifestError;
  std::mutex manifestErrorMutex;
  std::optional<ProgressBar> progress;
  // The bar needs a terminal, so a log that standard error is redirected to gets no control
  // sequences.
  if (!options.quiet && !tasks.empty() && ::isatty(STDERR_FILENO)) {
    progress.emplace(STDERR_FILENO, tasks.size(), totalBytes);
    progressShown = true;
  }
  // The workers take the documents spread over the list, so that at any
  // moment they write into different folders: files made and renamed in one
  // folder wait for each other on the folder's lock in the kernel.
  const std::size_t stride = spreadingStride(tasks.size(), options.jobs);
  runPool(tasks.size(), options.jobs, [&](std::size_t k) {
    // With 10 tasks and a stride of 3 the workers get 0, 3, 6, 9, 2, 5, 8, 1, 4, 7: each index
    // once, so no slot is written twice. An empty list has no k, so the division by its size is
    // not reached.
    const auto i = static_cast<std::size_t>(std::uint64_t{k} * stride % tasks.size());
    const Task &task = tasks[i];
    TaskOutcome outcome = convertTask(job, task, settings);
    statuses[i] = outcome.record.status;
    // Held back until the bar is gone, then printed in the order of the tasks, not in the order in
    // which they finished.
    messages[i] = std::move(outcome.message);
    if (manifest) {
      try {
        manifest->write(outcome.record);
      } catch (const std::exception &e) {
        // A record that cannot be written does not stop the conversions. The first error text is
        // kept and printed once at the end, and it makes the status 1 even when every document
        // converted.
        const std::lock_guard lock(manifestErrorMutex);
        if (manifestError.empty()) manifestError = e.what();
      }
    }
    if (progress) progress->done(task.size, statuses[i] == Status::Failed);
  });
  // The bar is taken down before the messages are printed, which would otherwise run into its
  // line.
  progress.reset();
  progressShown = false;

  for (const std::string &m : messages) {
    if (!m.empty()) printError(m);
  }
  std::size_t failed = 0;
  if (!manifestError.empty()) {
    printError(manifestError);
    ++failed;
  }
  bool synced = true;
  if (!settings.syncEach) {
    // The outputs have their final names by now, so a failed sync takes none of them back. It is
    // reported and turns the exit status to 1.
    if (const std::optional<std::string> error = syncFileSystems(writtenOutputs(tasks, statuses))) {
      printError(*error);
      synced = false;
    }
  }
  if (!options.quiet) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printError(fmt::format("{} ({:.2f} s)", summary(statuses), seconds));
  }
  // Damaged, skipped and not-a-document inputs leave the status at 0. One failed document, a
  // manifest error or a failed sync makes it 1.
  return std::count(statuses.begin(), statuses.end(), Status::Failed) == 0 && failed == 0 && synced
             ? kExitOk
             : kExitFailed;
}

const char *const kFooterStart = R"(Examples:
  en4 html letter.en4 > letter.html     one document to standard output
  en4 text - < letter.en4               standard input to standard output
  en4 rtf -o out/ docs/ more.en4        many documents and folders into out/
  en4 odt -o books/ docs/               ODT packages for LibreOffice and others
  en4 info letter.en4                   what a file holds

With -o DIR, a file named goes to DIR/<its name>, the files of a folder named
to DIR/<the folder's name>/<path below it> (as cp -r copies; those of ., ..
and / straight into DIR), and a name read with --files-from to DIR/<that
path>, each with the extension .txt, .html, .rtf, .odt, .epub, .trace, .jsonl
or .info; folders are walked recursively. Two inputs bound for one output are
found before anything is converted: the first keeps it, the other fails and
both are named. With one input, -o FILE (a path that is no folder and does
not end in /) writes that file. Files found in folders that are not documents
are counted, not failed. Outputs are complete or absent: nothing is ever left
half written. An output that exists is skipped; --force replaces it, --update
replaces it when it is out of date. Damaged documents convert as they read,
with a warning (--strict fails them). --manifest FILE appends one JSON Lines
record per input as it finishes: input, size, SHA-256, status (converted,
damaged, skipped, failed, not-a-document), output, error and seconds.
Each output is synced before it takes its name; --sync end syncs the output
file systems once when the batch is done instead (faster on disks; a crash
before that may leave outputs that are empty or short under their names).
A result bound for standard output waits in an unnamed file in $TMPDIR
(default /tmp), or in memory when no such file can be made, until the document
has converted.

With --fields now (the default), SOURCE_DATE_EPOCH, when set and not empty,
gives the date and time the fields show: seconds since 1970-01-01 00:00 UTC,
shown in UTC.

With --isolate each document is converted in a process of its own, which
loads the filter library: a filter that crashes or hangs fails that document
('the filter crashed (signal 11, SIGSEGV)', 'timed out after N s') and the
batch goes on. --timeout SECONDS kills a conversion that runs longer, and
implies --isolate.

Exit status: 0 no document failed, 1 some document failed, 2 usage error.

The filter library is the one given with --filter, else the one $EN4_FILTER
names (when it is not empty), else the first of these that exists, from the
folder of the en4 executable (links resolved):)";

// The end of the main help: every place the filter library is looked for.
std::string footer() {
  std::string text = kFooterStart;
  // The list holds strings that live until the loop ends, so the views onto them stay valid. The
  // order follows the search order that filterPath() describes and should change together with it.
  for (const std::string_view place : {std::string(kFilterName), "../filter/" + std::string(kFilterName),
                                       "../lib/" + std::string(kFilterName), std::string(kInstalledFilter)}) {
    text += fmt::format("\n  {}", place);
  }
  return text;
}

const char *const kExitStatus = "Exit status: 0 no document failed, 1 some document failed, 2 usage error.";

// The options every command takes; they may stand before or after it.
void addCommonOptions(CLI::App &app, Options &options) {
  app.add_option("-o,--output", options.outDir,
                 "Write each result into DIR (needed for more than one input); one document goes into the "
                 "file DIR names when that is no folder and does not end in /")
      ->type_name("DIR");
  app.add_option("-j,--jobs", options.jobs, "Convert N documents at once (default: the number of cores)")
      ->type_name("N")
      ->check(jobsCheck());
  app.add_flag("-q,--quiet", options.quiet, "No progress bar and no summary");
  app.add_flag("-f,--force", options.force, "Replace outputs that exist");
  app.add_flag("-u,--update", options.update,
               "Replace outputs that exist only when out of date (older than the input, or made from other "
               "bytes by the --manifest's account)");
  app.add_option("--manifest", options.manifest,
                 "Append one JSON Lines record per input to FILE as each finishes (with -o)")
      ->type_name("FILE");
  app.add_flag("--strict", options.strict, "Fail damaged documents instead of converting them as they read");
  app.add_option("--sync", options.sync,
                 "each: sync every output before it takes its name (the default); end: sync the output "
                 "file systems once, when the batch is done")
      ->type_name("WHEN")
      ->check(CLI::IsMember({"each", "end"}).description(""));
  app.add_option("--filter", options.filterPath,
                 "The filter library to load (for the default, see en4 --help)")
      ->type_name("PATH");
  app.add_flag("--isolate", options.isolate,
               "Convert each document in a process of its own: a filter that crashes fails that "
               "document only");
  app.add_option("--timeout", options.timeout,
                 "Stop a document's conversion after SECONDS and count it failed (implies --isolate)")
      ->type_name("SECONDS")
      ->check(secondsCheck());
  app.add_flag("-V,--version", options.version, "Print the version and the filter's format name");
  app.add_option("--files-from", options.filesFrom,
                 "Also take the documents and folders named in FILE, one per line (- reads standard input)")
      ->type_name("FILE");
  app.add_flag("-0,--null", options.nul, "The names of --files-from are separated by NUL bytes");
  app.add_option("--shard", options.shard,
                 "Take only shard K of N (K from 1 to N): the inputs whose relative path hashes to it")
      ->type_name("K/N");
  // Without allow_extra_args(false) a list option goes on taking the words after it, so in
  // "--include '*.en4' docs" the folder would be read as a second pattern. Repeated options add to
  // the list.
  app.add_option("--include", options.selection.include,
                 "Folder walks take only the files that match GLOB (the name, or with a / the path below the "
                 "folder named); may be repeated")
      ->type_name("GLOB")
      ->allow_extra_args(false);
  app.add_option("--exclude", options.selection.exclude,
                 "Folder walks leave out the files and folders that match GLOB; may be repeated")
      ->type_name("GLOB")
      ->allow_extra_args(false);
}

// The names of --files-from; std::nullopt after reporting why they cannot be read.
std::optional<std::vector<std::string>> readNameList(const Options &options,
                                                     const ClosedStandardDescriptors &closed) {
  const bool fromStdin = options.filesFrom == "-";
  const std::string name = fromStdin ? "standard input" : options.filesFrom;
  int fd = STDIN_FILENO;
  // A closed standard input has been replaced by /dev/null, which would read as an empty list; the
  // flag turns that into an error.
  if (fromStdin && closed.input) {
    printError("standard input is closed (it should hold the names of --files-from)");
    return std::nullopt;
  }
  if (!fromStdin) fd = ::open(options.filesFrom.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<std::uint8_t> bytes;
  const bool read = fd >= 0 && readAll(fd, bytes);
  // Saved at once, because close() may change errno. When open() fails, readAll() is not run and
  // this is the error of open(). Standard input is not closed here, as this function did not open
  // it.
  const int err = errno;
  if (!fromStdin && fd >= 0) ::close(fd);
  if (!read) {
    printError(fmt::format("{}: cannot read the list of names: {}", name, errorText(err)));
    return std::nullopt;
  }
  return splitNames(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
                    options.nul ? '\0' : '\n');
}

// Whether one of the arguments is `word`.
bool mentions(int argc, char **argv, std::string_view word) {
  // Matches the word at any place in the line. In "en4 html text" the word text is an input, yet
  // the options of the text command are made as well and go unused.
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == word) return true;
  }
  return false;
}

}  // namespace

// open() hands out the lowest free number, so with descriptor 2 closed an output file could become
// number 2 and receive the error messages. Putting /dev/null in the gaps keeps 0 to 2 taken, and
// the flags tell the callers which of them lead nowhere. Call this before other code opens files.
ClosedStandardDescriptors reserveStandardDescriptors() {
  ClosedStandardDescriptors closed;
  bool *const flags[] = {&closed.input, &closed.output, &closed.error};
  for (int fd = 0; fd <= 2; ++fd) {
    // Only EBADF means that the descriptor is closed; open ones, and other errors, are left alone.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    *flags[fd] = true;
    // The lower descriptors are open by now, so this takes the number `fd`.
    int opened = -1;
    do {
      opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    } while (opened < 0 && errno == EINTR);
    if (opened == fd) continue;
    // If the new descriptor got another number after all, it is copied onto the wanted one and the
    // spare is closed.
    if (opened >= 0 && ::dup2(opened, fd) == fd) {
      ::close(opened);
      continue;
    }
    printError(
        fmt::format("cannot open /dev/null in place of a closed standard descriptor: {}", errorText(errno)));
    ::_exit(kExitFailed);
  }
  return closed;
}

// Returns 2 for a wrong command line and 1 for a failure. The usage checks stand before the filter
// is loaded and documents are read, so a mistake in the options converts nothing. A new check on
// options belongs in that part as well.
int run(int argc, char **argv, const ClosedStandardDescriptors &closed) {
  // Past a file-size limit a write fails with EFBIG and is reported and
  // cleaned up like any other write error, instead of the process being
  // killed with a temporary file half written.
  ::signal(SIGXFSZ, SIG_IGN);
  Options options;
  CLI::App app("Convert Enable Word Processor 4.x documents.", "en4");
  // No command is allowed at this point so that --version can stand alone; a missing one is caught
  // after the parse. The upper limit of one lets the commands share the fields of Options.
  app.require_subcommand(0, 1);
  addCommonOptions(app, options);

  std::optional<Format> format;
  for (const FormatSpec &spec : formats()) {
    CLI::App *sub = app.add_subcommand(std::string(spec.command), std::string(spec.summary));
    // The callback runs during app.parse(), after this loop has ended, so it takes a copy of the
    // format and a reference to the variable outside the loop.
    sub->final_callback([&format, f = spec.format] { format = f; });
    // A command can only be chosen by its name: the options of one that the
    // command line does not name are never used, and not made.
    if (!mentions(argc, argv, spec.command)) continue;
    sub->add_option("files", options.inputs, "Documents and folders; - reads standard input")
        ->type_name("FILE");
    addCommonOptions(*sub, options);
    if (showsText(spec.format) || spec.format == Format::Json) {
      sub->add_option("--encoding", options.encoding,
                      "Code page of the document's characters (default CP437)")
          ->type_name("NAME");
      sub->add_option("--fields", options.fields,
                      "Date and time fields: now (the conversion's time, or SOURCE_DATE_EPOCH) "
                      "or placeholder ([date], [time])")
          ->type_name("WHEN")
          ->check(CLI::IsMember({"now", "placeholder"}).description(""));
    }
    if (spec.format == Format::Text || spec.format == Format::Html || spec.format == Format::Odt ||
        spec.format == Format::Epub) {
      sub->add_option("--via", options.via,
                      "The generator: en4 (our own, the default) or revenge (librevenge's, for comparison)")
          ->type_name("GENERATOR")
          ->check(CLI::IsMember({"en4", "revenge"}).description(""));
    }
    if (spec.format == Format::Json) {
      sub->add_flag("--paragraphs", options.paragraphs,
                    "One object per paragraph, with its properties and styled text, instead of one per "
                    "call (--encoding and --fields apply to this one only)");
    }
    sub->footer(kExitStatus);
  }
  // en4 view FILE: one document on the terminal.
  ViewRequest viewRequest;
  std::string viewFields = "now";
  bool viewing = false;
  CLI::App *viewCommand = app.add_subcommand(
      "view", "Show a document on the terminal, page by page, as it is read (keys as in less; h lists them)");
  viewCommand->add_option("file", viewRequest.file, "The document; - reads standard input")
      ->required()
      ->type_name("FILE");
  viewCommand
      ->add_option("--encoding", viewRequest.document.encoding,
                   "Code page of the document's characters (default CP437)")
      ->type_name("NAME");
  viewCommand
      ->add_option("--fields", viewFields,
                   "Date and time fields: now (the time of showing) or placeholder ([date], [time])")
      ->type_name("WHEN")
      ->check(CLI::IsMember({"now", "placeholder"}).description(""));
  viewCommand->add_option("--filter", options.filterPath, "The filter library")->type_name("PATH");
  viewCommand->footer(
      "FILE - reads standard input, and the keys come from the terminal (/dev/tty), as with less.\n"
      "Not on a terminal, or with TERM=dumb, the lines are printed.\n"
      "Exit status: 0 shown, 1 not a document or not readable, 2 usage error.");
  viewCommand->final_callback([&viewing] { viewing = true; });
  // en4 identify FILE...: whether each is a document, from its header.
  bool identifying = false;
  CLI::App *identifyCommand = app.add_subcommand(
      "identify",
      "Say for each file whether it is a document, damaged or not a document, from its header alone");
  // Uses the same inputs, filesFrom and nul fields as the conversion commands. They cannot clash,
  // since one run has at most one command.
  identifyCommand->add_option("files", options.inputs, "Files; - reads standard input")->type_name("FILE");
  identifyCommand
      ->add_option("--files-from", options.filesFrom,
                   "Also the files named in FILE, one per line (- reads standard input)")
      ->type_name("FILE");
  identifyCommand->add_flag(
      "-0,--null", options.nul,
      "Names of --files-from end in NUL bytes, and each name printed ends in a NUL byte "
      "instead of \": \"");
  identifyCommand->footer(
      "Each file gives one line: NAME: document, NAME: damaged: REASON or NAME: not a\n"
      "document: REASON. A file that cannot be read gets a message on standard error.\n"
      "Exit status: 0 when every file could be read, 1 otherwise, 2 usage error.");
  identifyCommand->final_callback([&identifying] { identifying = true; });
  app.footer(footer());

  try {
    // Help requests arrive as exceptions too. Their handlers have to stand before the one for
    // ParseError, which is their base class and would take them first.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    return printToStdout(app.help(), closed);
  } catch (const CLI::CallForAllHelp &) {
    return printToStdout(app.help("", CLI::AppFormatMode::All), closed);
  } catch (const CLI::ExtrasError &e) {
    // Without a command, the first word that is no option is what was meant
    // as one.
    if (!format) {
      for (const std::string &word : app.remaining()) {
        if (word.empty() || word[0] == '-') continue;
        return usageError(fmt::format("unknown command '{}' (the commands are {})", word, commandList()));
      }
    }
    return usageError(e.what());
  } catch (const CLI::ParseError &e) {
    // An exit code of 0 marks the exceptions that CLI11 uses to end a run successfully, so they
    // are no usage error.
    if (e.get_exit_code() == 0) return kExitOk;
    return usageError(e.what());
  }

  // Stands before the command is looked at, so --version works with or without one and skips the
  // checks on inputs.
  if (options.version) return printVersion(options, closed);
  if (viewing) {
    viewRequest.document.fields = viewFields == "placeholder" ? host::DocumentOptions::Fields::Placeholder
                                                              : host::DocumentOptions::Fields::Now;
    std::unique_ptr<host::Filter> viewFilter;
    try {
      viewFilter = loadFilter(options);
    } catch (const host::LoadError &e) {
      printError(e.what());
      return kExitFailed;
    }
    try {
      return viewModule().view(viewRequest, *viewFilter);
    } catch (const ModuleError &e) {
      printError(e.what());
      return kExitFailed;
    } catch (const std::invalid_argument &e) {
      return usageError(fmt::format("--encoding {}: {}", viewRequest.document.encoding, e.what()));
    }
  }
  if (identifying) {
    if (options.inputs.empty() && options.filesFrom.empty()) return usageError("no file given");
    if (options.filesFrom == "-" && std::count(options.inputs.begin(), options.inputs.end(), "-") > 0)
      return usageError("standard input cannot hold both the names of --files-from and a file (-)");
    if (!options.filesFrom.empty()) {
      std::optional<std::vector<std::string>> names = readNameList(options, closed);
      if (!names) return kExitFailed;
      // A listed name is always a path, even "-".
      for (std::string &name : *names) options.inputs.push_back(name == "-" ? "./-" : std::move(name));
    }
    // The answers go to standard output, and with /dev/null in its place they would vanish while
    // the status said 0.
    if (closed.output) {
      printError("standard output is closed");
      return kExitFailed;
    }
    return identify(options.inputs, options.nul);
  }
  if (!format) return usageError(fmt::format("no command given ({})", commandList()));
  // The call-by-call JSON shows the calls as the filter makes them: no code
  // page and no field texts.
  if (*format == Format::Json && !options.paragraphs) {
    // The options looked up here exist because format is set by the command's name on the command
    // line, which is also what gets them made. count() throws for an option that was not added.
    const CLI::App *json = app.get_subcommand("json");
    for (const char *name : {"--encoding", "--fields"}) {
      if (json->count(name) > 0) return usageError(fmt::format("{} applies to json --paragraphs only", name));
    }
  }
  const bool listed = !options.filesFrom.empty();
  if (options.inputs.empty() && !listed) return usageError("no input given (- reads standard input)");
  // Standard input can be read to its end once, so a second "-" would find it empty.
  if (std::count(options.inputs.begin(), options.inputs.end(), "-") > 1)
    return usageError("- (standard input) is given more than once");
  if (options.nul && !listed) return usageError("-0 applies to the names of --files-from");
  if (options.filesFrom == "-" && std::count(options.inputs.begin(), options.inputs.end(), "-") > 0)
    return usageError("standard input cannot hold both the names of --files-from and a document (-)");
  if (!options.shard.empty()) {
    std::string error;
    options.selection.shard = parseShard(options.shard, error);
    if (!options.selection.shard) return usageError(fmt::format("--shard {}", error));
  }

  Job job;
  job.format = *format;
  job.paragraphs = options.paragraphs;
  job.options.encoding = options.encoding;
  job.options.fields = options.fields == "placeholder" ? host::DocumentOptions::Fields::Placeholder
                                                       : host::DocumentOptions::Fields::Now;
  try {
    // A wrong code page name is found here, once and as a usage error, instead of in each document
    // of a batch.
    validate(job);
  } catch (const std::invalid_argument &e) {
    return usageError(fmt::format("--encoding {}: {}", options.encoding, e.what()));
  }
  job.viaRevenge = options.via == "revenge";
  job.strict = options.strict;
  if (showsTime(job)) {
    try {
      // The time zone is set before stampAt(), which may depend on it. This must also stay ahead
      // of the signal thread and the pools started further down, since setenv() is not safe beside
      // threads that read the environment.
      if (const std::optional<std::time_t> when = sourceDateEpoch()) {
        // The fields, and the times in a package, are in local time: UTC
        // for this process.
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        stampAt(job, *when);
      }
    } catch (const std::invalid_argument &e) {
      return usageError(e.what());
    }
  }

  if (options.outDir.empty() && !options.shard.empty())
    return usageError("--shard applies to batches with -o DIR only");
  if (listed) {
    std::optional<std::vector<std::string>> names = readNameList(options, closed);
    if (!names) return kExitFailed;
    options.listed = std::move(*names);
  }
  const bool batch = !options.outDir.empty();
  if (!batch && options.inputs.size() + options.listed.size() == 1 && !options.listed.empty()) {
    // A listed name is always a path, even "-".
    options.inputs.push_back(options.listed[0] == "-" ? "./-" : options.listed[0]);
    options.listed.clear();
  }
  if (!batch && options.inputs.empty()) return kExitOk;  // an empty list: nothing to convert
  // -o with one input names the output file, unless it is a folder or ends in /.
  std::error_code dirCheck;
  // With one document, "-o a.html" writes the file a.html, while "-o out/", an existing folder out
  // or an input that is itself a folder makes a batch. "-o out" with no such folder writes a file
  // named out. The test of batch comes first because back() needs a string that is not empty.
  const bool toFile = batch && !listed && options.inputs.size() == 1 && options.outDir.back() != '/' &&
                      !fs::is_directory(options.outDir, dirCheck) &&
                      (options.inputs[0] == "-" || !fs::is_directory(options.inputs[0], dirCheck));
  // The earlier check on --shard lets this case through, since -o is given, but a single target
  // file is no batch.
  if (toFile && !options.shard.empty()) return usageError("--shard applies to batches with -o DIR only");
  // --sync counts as given when it differs from its default, so an explicit "--sync each" passes
  // without an error.
  for (const auto &[name, given] :
       {std::pair{"--manifest", !options.manifest.empty()}, std::pair{"--update", options.update},
        std::pair{"--sync", options.sync != "each"}}) {
    if (given && (!batch || toFile))
      return usageError(fmt::format("{} applies to batches with -o DIR only", name));
  }
  if (!batch) {
    if (options.inputs.size() > 1) return usageError("more than one input needs -o DIR");
    std::error_code ec;
    // This overload reports through ec and does not throw. A path that does not exist gives false
    // here and is left for the conversion to report.
    if (options.inputs[0] != "-" && fs::is_directory(options.inputs[0], ec)) {
      return usageError(fmt::format("{}: is a folder (convert folders with -o DIR)", options.inputs[0]));
    }
    // Nothing is converted when the result could not be written.
    if (closed.output) {
      printError("standard output is closed (write results into files with -o DIR)");
      return kExitFailed;
    }
    // Descriptor 0 is on /dev/null in this case, so without the check the input would read as an
    // empty document.
    if (closed.input && options.inputs[0] == "-") {
      printError("standard input is closed");
      return kExitFailed;
    }
  } else {
    if (options.force && options.update) return usageError("--force and --update exclude each other");
    for (const std::string &input : options.inputs) {
      // A batch names its outputs after its inputs, and standard input has no name to use.
      if (input == "-" && !toFile)
        return usageError("- (standard input) goes into one file (-o FILE), not into a folder");
    }
  }

  // The module is asked for up front, so that a missing one gives a single message before a
  // document is touched.
  if (job.viaRevenge) {
    try {
      (void)revengeModule();
    } catch (const ModuleError &e) {
      printError(e.what());
      return kExitFailed;
    }
  }

  std::unique_ptr<host::Filter> filter;
  // Either option is enough, which is how --timeout implies --isolate. For info the path stays
  // empty, in line with the other branch, which loads no filter for that command either.
  if (options.isolate || options.timeout > 0) {
    // The children load the filter; this process only checks, in a child
    // too, that it loads.
    job.isolation =
        Isolation{job.format == Format::Info ? std::string() : filterPath(options), options.timeout};
    if (const std::optional<std::string> error = checkFilterIsolated(job)) {
      printError(*error);
      return kExitFailed;
    }
  } else if (job.format != Format::Info) {
    try {
      filter = loadFilter(options);
    } catch (const host::LoadError &e) {
      printError(e.what());
      return kExitFailed;
    }
    // The job holds a bare pointer. The owner is declared at this level of run() so that the
    // library stays loaded until the conversion calls below have returned.
    job.filter = filter.get();
  }

  if (!batch) return convertToStdout(job, options.inputs[0]);
  if (toFile) return convertToFile(job, options.inputs[0], options.outDir, options.force);
  std::string extension;
  // The chosen format came from this same table, so a row matches and the extension gets its
  // value.
  for (const FormatSpec &spec : formats()) {
    if (spec.format == job.format) extension = spec.extension;
  }
  return convertBatch(job, options, extension);
}

}  // namespace en4::converter
