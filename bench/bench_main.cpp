// en4_bench: the floor, the filter alone, and the filter through the host
// layer into the trace sink (Host) and into the text sink (HostText), over
// every document of the corpus.
//
//   en4_bench [--corpus=DIR] [Google Benchmark flags]
//
// Every case reports bytes_per_second of input. The Filter and Host cases
// (HostText too) also report floor_ratio: their bytes_per_second divided by that of the
// Floor case over the same document in the same run, which runs just before
// them. The reporters below work it out as the results come in, for the
// console and for the --benchmark_out file alike; a run whose filter leaves
// out the Floor cases shows no ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"
#include "en4/host/documents.h"
#include "en4/host/driver.h"
#include "en4/host/files.h"
#include "en4/host/filter.h"
#include "en4/host/trace.h"
#include "harness.h"

namespace {

using en4::bench::Bytes;

struct Loaded {
  std::string name;  // without the extension
  Bytes bytes;
};

std::vector<Loaded> &Documents() {
  static std::vector<Loaded> docs;
  return docs;
}

void Report(benchmark::State &state, const Loaded &doc) {
  const auto bytes = static_cast<double>(state.iterations()) * static_cast<double>(doc.bytes.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void Floor(benchmark::State &state, const Loaded *doc) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(en4::bench::FloorPass(doc->bytes.data(), doc->bytes.size()));
  }
  Report(state, *doc);
}

void Filter(benchmark::State &state, const Loaded *doc) {
  const std::uint64_t before = en4::bench::g_calls;
  for (auto _ : state) {
    if (!en4::bench::FilterPass(doc->bytes.data(), doc->bytes.size())) {
      state.SkipWithError("the filter refused the document");
      return;
    }
  }
  const auto calls = static_cast<double>(en4::bench::g_calls - before);
  Report(state, *doc);
  state.counters["calls_per_byte"] =
      calls / (static_cast<double>(state.iterations()) * static_cast<double>(doc->bytes.size()));
  state.counters["calls_per_second"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
}

// Swallows everything written to it.
class NullBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

const en4::host::Filter &HostFilter() {
  static const en4::host::Filter filter(EN4_BENCH_FILTER_PATH);
  return filter;
}

void Host(benchmark::State &state, const Loaded *doc) {
  const en4::host::Filter &filter = HostFilter();
  en4::host::MemoryFile file(doc->bytes.data(), doc->bytes.size());
  NullBuffer null;
  std::ostream out(&null);
  for (auto _ : state) {
    const std::unique_ptr<en4::host::Sink> sink = en4::host::makeTraceSink(out);
    const en4::host::DriveResult result = en4::host::drive(filter, file, *sink);
    if (result.status != en4::host::DriveResult::Status::Converted) {
      state.SkipWithError(result.message.c_str());
      return;
    }
  }
  Report(state, *doc);
}

// The same through the text generator, as `en4 text` converts: the
// trampolines, the registry and the text sink, with a stream that drops the
// text.
void HostText(benchmark::State &state, const Loaded *doc) {
  const en4::host::Filter &filter = HostFilter();
  en4::host::MemoryFile file(doc->bytes.data(), doc->bytes.size());
  NullBuffer null;
  std::ostream out(&null);
  en4::host::DocumentOptions options;
  options.fields = en4::host::DocumentOptions::Fields::Placeholder;
  for (auto _ : state) {
    const std::unique_ptr<en4::host::Sink> sink = en4::host::makeTextSink(out, options);
    const en4::host::DriveResult result = en4::host::drive(filter, file, *sink);
    if (result.status != en4::host::DriveResult::Status::Converted) {
      state.SkipWithError(result.message.c_str());
      return;
    }
  }
  Report(state, *doc);
}

// Adds floor_ratio to the Filter and Host runs from the Floor run of the
// same document (and the same aggregate, with --benchmark_repetitions). With
// --benchmark_enable_random_interleaving a run may come before its Floor
// run: it waits for it, and is reported without a ratio at the end if the
// Floor run never comes.
class FloorRatios {
 public:
  using Run = benchmark::BenchmarkReporter::Run;

  // The runs that can be reported now.
  std::vector<Run> ready(const std::vector<Run> &runs) {
    std::vector<Run> out;
    for (const Run &run : runs) {
      const Keyed k = keyOf(run);
      if (k.key.empty()) {
        out.push_back(run);
      } else if (k.floor) {
        floor_[k.key] = k.rate;
        out.push_back(run);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
          if (keyOf(*it).key != k.key) {
            ++it;
            continue;
          }
          out.push_back(withRatio(*it, k.rate));
          it = waiting_.erase(it);
        }
      } else if (const auto floor = floor_.find(k.key); floor != floor_.end()) {
        out.push_back(withRatio(run, floor->second));
      } else {
        waiting_.push_back(run);
      }
    }
    return out;
  }

  // The runs still waiting for a Floor run.
  std::vector<Run> rest() { return std::exchange(waiting_, {}); }

 private:
  struct Keyed {
    std::string key;  // "realistic-64m|median"; empty for a run without a rate
    bool floor = false;
    double rate = 0;
  };

  static Keyed keyOf(const Run &run) {
    const std::string &name = run.run_name.function_name;  // "Floor/realistic-64m"
    const std::size_t slash = name.find('/');
    const auto rate = run.counters.find("bytes_per_second");
    const bool spread = run.aggregate_name == "stddev" || run.aggregate_name == "cv";  // no ratio of these
    if (slash == std::string::npos || run.error_occurred || rate == run.counters.end() || spread) return {};
    return {name.substr(slash + 1) + "|" + run.aggregate_name, name.compare(0, slash, "Floor") == 0,
            rate->second.value};
  }

  static Run withRatio(Run run, double floor) {
    if (floor > 0) run.counters["floor_ratio"] = benchmark::Counter(keyOf(run).rate / floor);
    return run;
  }

  std::map<std::string, double> floor_;
  std::vector<Run> waiting_;
};

class Console final : public benchmark::ConsoleReporter {
 public:
  Console() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    if (const std::vector<Run> shown = ratios_.ready(runs); !shown.empty())
      ConsoleReporter::ReportRuns(shown);
  }
  void Finalize() override {
    if (const std::vector<Run> left = ratios_.rest(); !left.empty()) ConsoleReporter::ReportRuns(left);
    ConsoleReporter::Finalize();
  }

 private:
  FloorRatios ratios_;
};

class Json final : public benchmark::JSONReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    if (const std::vector<Run> shown = ratios_.ready(runs); !shown.empty()) JSONReporter::ReportRuns(shown);
  }
  void Finalize() override {
    if (const std::vector<Run> left = ratios_.rest(); !left.empty()) JSONReporter::ReportRuns(left);
    JSONReporter::Finalize();
  }

 private:
  FloorRatios ratios_;
};

bool LoadCorpus(const std::string &dir) {
  for (const auto &entry : en4::bench::Corpus()) {
    const std::string path = dir + "/" + entry.name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "en4_bench: cannot read %s (make the corpus with en4_corpus %s)\n", path.c_str(),
                   dir.c_str());
      return false;
    }
    Loaded doc;
    doc.name = entry.name.substr(0, entry.name.rfind('.'));
    doc.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Documents().push_back(std::move(doc));
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::string corpus = EN4_BENCH_DEFAULT_CORPUS;
  if (const char *env = std::getenv("EN4_CORPUS"); env != nullptr && *env != '\0') corpus = env;
  std::vector<char *> args;
  bool fileOut = false;  // --benchmark_out given: the file reporter is ours too
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_out=", 16) == 0) fileOut = true;
    if (std::strncmp(argv[i], "--corpus=", 9) == 0) {
      corpus = argv[i] + 9;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  if (!LoadCorpus(corpus)) return 1;

  benchmark::AddCustomContext("corpus", corpus);
  for (const Loaded &doc : Documents()) {
    benchmark::RegisterBenchmark(("Floor/" + doc.name).c_str(), Floor, &doc)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Filter/" + doc.name).c_str(), Filter, &doc)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Host/" + doc.name).c_str(), Host, &doc)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("HostText/" + doc.name).c_str(), HostText, &doc)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  Console console;
  Json json;
  benchmark::RunSpecifiedBenchmarks(&console, fileOut ? &json : nullptr);
  benchmark::Shutdown();
  return 0;
}
