/*
 * Takes one planned input to its outcome: an existing output is left alone or the input is
 * converted into a pending file, and the record and message say which. convertTask takes the
 * digest first, because upToDate compares it with the manifest, and then calls convertInto if the
 * output may not stay. Standard exceptions from these steps become a failed record.
 */
#include "batch.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <exception>

#include "output.h"

namespace en4::converter {

namespace {

// Equal times are not older: 10 s 5 ns is older than 10 s 7 ns, but not than 10 s 5 ns.
bool olderThan(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Whether the output that exists still stands for the input: the manifest
// says it was made from these very bytes, or, where the manifest knows
// nothing of it, it is not older than the input. An output is only ever
// given its name once complete, so one that exists is whole.
bool upToDate(const Task &task, const Record &record, const BatchSettings &settings) {
  if (settings.earlier != nullptr && record.digest) {
    // A manifest entry for this same output settles the matter by content, whatever the file times
    // say. An entry for another output path leaves it to the times.
    const EarlierRuns::Made *made = settings.earlier->find(task.name);
    if (made != nullptr && made->output == task.output.string()) {
      return made->size == record.digest->size && made->sha256 == record.digest->sha256;
    }
  }
  struct stat in {
  }, out{};
  // When either file cannot be examined the output counts as out of date, so the conversion runs
  // and reports the reason.
  if (::stat(task.input.c_str(), &in) != 0 || ::stat(task.output.c_str(), &out) != 0) return false;
  return !olderThan(out.st_mtim, in.st_mtim);
}

void convertInto(const Job &job, const Task &task, const BatchSettings &settings, bool replace,
                 TaskOutcome &outcome) {
  Record &record = outcome.record;
  PendingFile file(task.output, replace);
  const Conversion result = convertPath(job, task.input.string(), task.name, file.stream());
  // The output's own failure is looked at first and takes precedence over the conversion's result.
  if (file.failed()) {
    record.status = Status::Failed;
    record.error = file.error();
    outcome.message = file.error();
    return;
  }
  if (!result.ok) {
    // A walked input that is no document gets its own status and no message; one that was not
    // walked fails aloud.
    record.status = result.notADocument && task.walked ? Status::NotADocument : Status::Failed;
    record.error = result.error;
    if (record.status == Status::Failed) outcome.message = fmt::format("{}: {}", task.name, result.error);
    return;
  }
  // The failures above return before the commit. The status is set after it, so an exception from
  // it never meets a record that claims success.
  file.commit(settings.syncEach);
  if (result.damage.empty()) {
    record.status = Status::Converted;
    return;
  }
  record.status = Status::Damaged;
  record.error = result.damage;
  outcome.message = fmt::format("{}: damaged: {}", task.name, result.damage);
}

}  // namespace

TaskOutcome convertTask(const Job &job, const Task &task, const BatchSettings &settings) {
  const auto start = std::chrono::steady_clock::now();
  TaskOutcome outcome;
  Record &record = outcome.record;
  record.input = task.name;
  try {
    if (!task.error.empty()) {
      record.status = Status::Failed;
      record.error = task.error;
      outcome.message = fmt::format("{}: {}", task.name, task.error);
    } else {
      if (settings.digest) record.digest = digestFile(task.input.string());
      struct stat st {};
      // lstat makes a dangling symbolic link count as an existing output, where stat would report
      // nothing there.
      const bool exists = ::lstat(task.output.c_str(), &st) == 0;
      if (exists && !settings.force && (!settings.update || upToDate(task, record, settings))) {
        record.status = Status::Skipped;
      } else {
        convertInto(job, task, settings, settings.force || exists, outcome);
      }
    }
  } catch (const OutputError &e) {
    record.status = Status::Failed;
    record.error = e.what();
    outcome.message = e.what();
  } catch (const std::exception &e) {
    record.status = Status::Failed;
    record.error = e.what();
    outcome.message = fmt::format("{}: {}", task.name, e.what());
  }
  if (record.status == Status::Converted || record.status == Status::Damaged ||
      record.status == Status::Skipped)
    record.output = task.output.string();
  record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

}  // namespace en4::converter
