#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "../documents/code_page.h"
#include "../documents/line_layout.h"
#include "en4/host/pager.h"
#include "en4/host/paragraphs.h"

namespace en4::host {

namespace {

// The lines of an interval as laid out for one width.
struct Laid {
  std::size_t interval;
  unsigned generation;
  std::vector<ScreenLine> lines;
};

std::u32string Utf32(std::string_view utf8) {
  std::u32string out;
  // Through the paragraph model's own decoding, so that the needle reads as
  // the lines do.
  documents::ForEachCodePoint(utf8, [&](char32_t c) { out.push_back(c); });
  return out;
}

}  // namespace

struct Pager::State {
  const Filter &filter;
  HostFile &file;
  PagerOptions options;
  std::shared_ptr<CheckpointIndex> index = std::make_shared<CheckpointIndex>();
  CheckpointReader builder;  // the thread's
  CheckpointReader viewer;   // the questions', under viewing
  std::mutex viewing;
  std::list<Laid> kept;  // the intervals read last for the questions, newest first

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  int width;
  unsigned generation = 0;  // counts the layouts; a new width makes a new one
  // lineStarts[k]: the first line of interval k; one more entry than the
  // intervals counted, the last the number of lines known.
  std::vector<std::size_t> lineStarts{0};
  bool done = false;  // every interval counted, or reading stopped
  std::string error;
  bool stopping = false;
  std::thread thread;

  State(const Filter &f, HostFile &h, PagerOptions o)
      : filter(f),
        file(h),
        options(std::move(o)),
        builder(f, h, index, options.checkpoints),
        viewer(f, h, index, options.checkpoints),
        width(options.width) {}

  std::size_t intervals() const { return index->complete() ? index->size() : index->size() - 1; }

  // Whether a wait for `lines` lines is over: they are known, or no more
  // will be. Called under `mutex`.
  bool reached(std::size_t lines) const { return done || lineStarts.back() >= lines; }

  // The thread: counts the lines of each interval in turn, reading on past
  // the index's end when it gets there.
  void run() {
    // One layout and sink go on over intervals read one after another.
    std::unique_ptr<documents::LineLayout> layout;
    std::unique_ptr<Sink> sink;
    std::size_t sinkNext = 0;
    unsigned sinkGeneration = 0;
    for (;;) {
      std::size_t k;
      unsigned gen;
      int w;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping || !done; });
        if (stopping) return;
        k = lineStarts.size() - 1;
        gen = generation;
        w = width;
      }
      std::size_t before = 0;
      try {
        if (sink == nullptr || sinkNext != k || sinkGeneration != gen) {
          layout = std::make_unique<documents::LineLayout>(w, false);
          sink = makeParagraphSink(*layout, options.document);
          sinkGeneration = gen;
        }
        before = layout->count();
        if (k < intervals()) {
          builder.readInterval(k, *sink);
        } else {
          builder.readNext(*sink);
        }
        sinkNext = k + 1;
      } catch (const std::exception &e) {
        std::lock_guard lock(mutex);
        error = e.what();
        done = true;
        changed.notify_all();
        continue;
      }
      std::lock_guard lock(mutex);
      if (gen != generation) continue;
      lineStarts.push_back(lineStarts.back() + layout->count() - before);
      if (index->complete() && lineStarts.size() - 1 >= index->size()) done = true;
      changed.notify_all();
    }
  }

  // The lines of interval k for the current layout, read again when they
  // are not among those kept. Called under `viewing`.
  const std::vector<ScreenLine> &laidOut(std::size_t k) {
    unsigned gen;
    int w;
    {
      std::lock_guard lock(mutex);
      gen = generation;
      w = width;
    }
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->interval == k && it->generation == gen) {
        kept.splice(kept.begin(), kept, it);
        return kept.front().lines;
      }
    }
    documents::LineLayout layout(w, true);
    auto sink = makeParagraphSink(layout, options.document);
    viewer.readInterval(k, *sink);
    sink->finish();
    kept.push_front(Laid{k, gen, std::move(layout.lines())});
    if (kept.size() > 2) kept.pop_back();
    return kept.front().lines;
  }

  // The interval line `n` lies in, with that interval's first line; none
  // when the line is not known.
  std::optional<std::pair<std::size_t, std::size_t>> intervalOf(std::size_t n) const {
    std::lock_guard lock(mutex);
    if (n >= lineStarts.back()) return std::nullopt;
    auto at = std::upper_bound(lineStarts.begin(), lineStarts.end(), n);
    const std::size_t k = static_cast<std::size_t>(at - lineStarts.begin()) - 1;
    return std::pair{k, lineStarts[k]};
  }
};

Pager::Pager(const Filter &filter, HostFile &file, PagerOptions options)
    : state_(std::make_unique<State>(filter, file, std::move(options))) {}

Pager::~Pager() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

DriveResult Pager::open() {
  State &st = *state_;
  // An unknown code page is told now, before any reading.
  documents::LineLayout probe(1, false);
  makeParagraphSink(probe, st.options.document);
  DriveResult r = st.builder.open();
  if (r.status != DriveResult::Status::Converted) return r;
  r = st.viewer.open();
  if (r.status != DriveResult::Status::Converted) return r;
  st.thread = std::thread([&st] { st.run(); });
  return r;
}

Pager::Progress Pager::progress() const {
  const State &st = *state_;
  Progress p;
  {
    std::lock_guard lock(st.mutex);
    p.lines = st.lineStarts.back();
    p.complete = st.done && st.error.empty();
    p.error = st.error;
    p.indexBytes = st.lineStarts.capacity() * sizeof(std::size_t);
  }
  p.indexBytes += st.index->memoryBytes();
  const std::size_t n = st.index->size();
  if (n > 0) p.bytes = st.index->at(n - 1).offset;
  return p;
}

void Pager::waitFor(std::size_t lines) const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->reached(lines); });
}

bool Pager::waitFor(std::size_t lines, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->reached(lines); });
}

std::vector<ScreenLine> Pager::lines(std::size_t first, std::size_t count) {
  State &st = *state_;
  std::vector<ScreenLine> out;
  std::lock_guard viewing(st.viewing);
  while (out.size() < count) {
    const std::size_t n = first + out.size();
    auto where = st.intervalOf(n);
    if (!where) break;
    const std::vector<ScreenLine> &laid = st.laidOut(where->first);
    const std::size_t from = n - where->second;
    if (from >= laid.size()) break;  // laid out for a width since changed
    for (std::size_t i = from; i < laid.size() && out.size() < count; ++i) out.push_back(laid[i]);
  }
  return out;
}

std::optional<std::size_t> Pager::lineAtOffset(std::uint64_t offset) const {
  const State &st = *state_;
  const std::size_t n = st.index->size();
  std::lock_guard lock(st.mutex);
  const std::size_t counted = st.lineStarts.size() - 1;
  for (std::size_t k = 0; k < n && k < counted; ++k) {
    // Interval 0 starts the file, however far opening fetched (it looks for
    // the font table).
    const std::uint64_t start = k == 0 ? 0 : st.index->at(k).offset;
    if (start >= offset) return st.lineStarts[k];
  }
  if (st.done && st.lineStarts.back() > 0) return st.lineStarts.back() - 1;
  return std::nullopt;
}

std::optional<std::size_t> Pager::find(std::string_view utf8, std::size_t from, bool forward) {
  State &st = *state_;
  const std::u32string needle = Utf32(utf8);
  if (needle.empty()) return std::nullopt;
  std::lock_guard viewing(st.viewing);
  std::size_t n = from;
  if (!forward) {
    const std::size_t known = progress().lines;
    if (known == 0) return std::nullopt;
    n = std::min(n, known - 1);
  }
  for (;;) {
    auto where = st.intervalOf(n);
    if (!where) return std::nullopt;
    const std::vector<ScreenLine> &laid = st.laidOut(where->first);
    if (laid.empty() || n - where->second >= laid.size()) return std::nullopt;
    std::size_t i = n - where->second;
    if (forward) {
      for (; i < laid.size(); ++i)
        if (laid[i].text.find(needle) != std::u32string::npos) return where->second + i;
      n = where->second + laid.size();
    } else {
      for (;; --i) {
        if (laid[i].text.find(needle) != std::u32string::npos) return where->second + i;
        if (i == 0) break;
      }
      if (where->second == 0) return std::nullopt;
      n = where->second - 1;
    }
  }
}

int Pager::width() const {
  std::lock_guard lock(state_->mutex);
  return state_->width;
}

void Pager::setWidth(int width) {
  State &st = *state_;
  {
    std::lock_guard lock(st.mutex);
    if (width == st.width) return;
    st.width = width;
    ++st.generation;
    st.lineStarts.assign(1, 0);
    if (st.error.empty()) st.done = false;
  }
  st.changed.notify_all();
}

}  // namespace en4::host
