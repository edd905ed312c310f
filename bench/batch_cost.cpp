// en4_bench_batch: what one document of a batch costs beyond its text.
//
//   en4_bench_batch [Google Benchmark flags]
//   en4_bench_batch --samples=DIR     (writes the three documents into DIR)
//
// Converts three documents of the benchmark corpus's realistic prose, one
// with no text at all (its header, font table and ruler), one of 2 KB and
// one of 20 KB, to text on one thread, over and over, by three paths:
//   - Task: the whole of a batch's step for one document (convertTask with
//     --force and --sync each): the output's existence checked, the input
//     opened, detected, read and converted, the output's temporary file
//     made, locked, written, synced and renamed over the last one (on
//     /dev/shm, where syncing costs nothing, or $TMPDIR where that is
//     missing);
//   - Convert: the input opened, detected, read and converted (convertPath),
//     into an output that drops the bytes: no output file;
//   - Memory: the same from the document's bytes in memory (convertBytes,
//     as for standard input): the set-up of a document (options, sink,
//     filter record, detection) without any system call.
// At the end it prints, for each path, the fixed cost of a document (the
// CPU time of the one without text) in microseconds and in kilobytes of
// text converted in the same time (from the difference between the 20 KB
// and the empty document).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch.h"
#include "convert.h"
#include "corpus.h"
#include "output.h"

namespace {

namespace fs = std::filesystem;
using en4::converter::Job;
using en4::converter::Task;

struct Sample {
  std::string name;  // "empty", "2k", "20k"
  std::size_t size;  // of text asked of the corpus
  fs::path input;
  std::size_t bytes = 0;  // of the file
};

// Where the documents and outputs go: a fresh folder on /dev/shm (tmpfs),
// removed at the end.
class Scratch {
 public:
  Scratch() {
    std::error_code ec;
    const std::string base =
        fs::is_directory("/dev/shm", ec) ? "/dev/shm" : en4::converter::temporaryFolder();
    std::string pattern = base + "/en4-bench-batch.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror(pattern.c_str());
      std::exit(1);
    }
    dir_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path &dir() const { return dir_; }

 private:
  fs::path dir_;
};

// Drops what is written to it, as a batch's output would take it.
class Discard final : public en4::converter::BlockOutput {
 protected:
  bool emit(std::string_view) override { return true; }
};

Job &TextJob() {
  static const en4::host::Filter filter(EN4_BENCH_FILTER_PATH);
  static Job job = [] {
    Job j;
    j.filter = &filter;
    j.format = en4::converter::Format::Text;
    return j;
  }();
  return job;
}

void RunTask(benchmark::State &state, const Sample *sample, const fs::path *out) {
  Task task;
  task.name = sample->input.string();
  task.input = sample->input;
  task.output = *out / (sample->name + ".txt");
  task.relative = sample->name + ".en4";
  task.size = sample->bytes;
  en4::converter::BatchSettings settings;
  settings.force = true;
  for (auto _ : state) {
    const en4::converter::TaskOutcome outcome = en4::converter::convertTask(TextJob(), task, settings);
    if (outcome.record.status != en4::converter::Status::Converted) {
      state.SkipWithError(outcome.message.c_str());
      return;
    }
  }
}

void RunMemory(benchmark::State &state, const Sample *sample) {
  std::ifstream in(sample->input, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (auto _ : state) {
    Discard out;
    const en4::converter::Conversion result = en4::converter::convertBytes(TextJob(), bytes, out.stream());
    if (!result.ok) {
      state.SkipWithError(result.error.c_str());
      return;
    }
  }
}

void RunConvert(benchmark::State &state, const Sample *sample) {
  const std::string path = sample->input.string();
  for (auto _ : state) {
    Discard out;
    const en4::converter::Conversion result =
        en4::converter::convertPath(TextJob(), path, path, out.stream());
    if (!result.ok) {
      state.SkipWithError(result.error.c_str());
      return;
    }
  }
}

// The console's lines, then the fixed cost of each path.
class Console final : public benchmark::ConsoleReporter {
 public:
  explicit Console(const std::vector<Sample> &samples)
      : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Color : OO_None), samples_(samples) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      // With --benchmark_repetitions, the median of the repetitions.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) continue;
      seconds_[run.run_name.function_name] =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const Sample &empty = samples_.front(), &largest = samples_.back();
    struct Path {
      const char *name, *contains;
    };
    static constexpr Path kPaths[] = {
        {"Task",
         "a batch's whole step: input opened, read, converted; output made, locked, written, "
         "synced, renamed"},
        {"Convert", "input opened, read and converted; the output dropped"},
        {"Memory", "converted from bytes in memory: set-up alone, no system call"},
    };
    std::printf(
        "\nFixed cost of a document: the CPU time of the one without text, and the KB of text\n"
        "the same path converts in that time (from the 20 KB document's extra time).\n");
    for (const Path &path : kPaths) {
      const auto fixed = seconds_.find(std::string(path.name) + "/" + empty.name);
      const auto large = seconds_.find(std::string(path.name) + "/" + largest.name);
      if (fixed == seconds_.end() || large == seconds_.end()) continue;
      const double kilobytes = static_cast<double>(largest.bytes - empty.bytes) / 1024.0;
      const double perKilobyte = (large->second - fixed->second) / kilobytes;
      std::printf("%-7s %.1f us = %.2f KB of text (%.2f us per KB of text): %s\n", path.name,
                  fixed->second * 1e6, fixed->second / perKilobyte, perKilobyte * 1e6, path.contains);
    }
  }

 private:
  const std::vector<Sample> &samples_;
  std::map<std::string, double> seconds_;
};

// Writes the documents into `dir` as <name>.en4; false after saying why not.
bool WriteSamples(std::vector<Sample> &samples, const fs::path &dir) {
  for (Sample &s : samples) {
    const en4::bench::Bytes bytes = en4::bench::RealisticDocument(s.size);
    s.input = dir / (s.name + ".en4");
    s.bytes = bytes.size();
    std::ofstream file(s.input, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) {
      std::fprintf(stderr, "en4_bench_batch: %s: cannot write\n", s.input.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<Sample> samples = {{"empty", 0, {}}, {"2k", 2048, {}}, {"20k", 20480, {}}};
  if (argc == 2 && std::strncmp(argv[1], "--samples=", 10) == 0)
    return WriteSamples(samples, argv[1] + 10) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  const Scratch scratch;
  if (!WriteSamples(samples, scratch.dir())) return 1;
  const fs::path out = scratch.dir() / "out";
  fs::create_directory(out);
  benchmark::AddCustomContext("folder", scratch.dir().string());
  for (const Sample &s : samples) {
    benchmark::RegisterBenchmark(("Task/" + s.name).c_str(), RunTask, &s, &out)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Convert/" + s.name).c_str(), RunConvert, &s)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Memory/" + s.name).c_str(), RunMemory, &s)->Unit(benchmark::kMicrosecond);
  }
  Console console(samples);
  benchmark::RunSpecifiedBenchmarks(&console);
  benchmark::Shutdown();
  return 0;
}
