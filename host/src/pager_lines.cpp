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

// Lines of an interval as laid out for one width: its lines from `first` on.
struct Laid {
  std::size_t interval;
  unsigned generation;
  std::size_t first;
  std::vector<ScreenLine> lines;
  bool whole;  // all the interval's lines

  bool holds(std::size_t line) const { return line >= first && line - first < lines.size(); }
};

std::u32string Utf32(std::string_view utf8) {
  std::u32string out;
  // Through the paragraph model's own decoding, so that the needle reads as
  // the lines do.
  documents::ForEachCodePoint(utf8, [&](char32_t c) { out.push_back(c); });
  return out;
}

// What one reading straight through the document carries into an interval
// that its read call of its own announces otherwise. Every read call starts
// by announcing the last ruler's indents, single spacing and the attributes
// of the saved state again; a reading in one call keeps the indents an
// indent marker sent since that ruler (until the next ruler), the spacing a
// spec record set, and attribute 12, which the saved state does not hold.
struct Carry {
  // An indent marker's indents, as it sent them; `first` below 0 marks them
  // (a ruler's first-line position never is).
  std::int32_t left = 0, right = 0, first = 0;
  std::int32_t spacing = 0;      // a spec record's, 0 when none has set one
  std::uint32_t attributes = 0;  // bit n set: attribute n is on
};

// Stands between the reading of an interval and the paragraph sink (none
// while only the carry is followed): once the read call's announcement is
// over (it ends with the line spacing), puts back what the straight reading
// carried into the interval, and follows what it carries out of it. With
// `until`, stops the reading at the paragraph end where that layout has all
// the lines it wants.
class Continuation final : public Sink {
 public:
  Continuation(Sink *next, const Carry &carry, const documents::LineLayout *until = nullptr)
      : next_(next), until_(until), carry_(carry) {
    nextChar_ = next != nullptr ? next->charFunction() : nullptr;
  }
  const Carry &carried() const { return carry_; }

  CharFunction charFunction() noexcept override {
    if (next_ == nullptr) return &droppedChar;
    return nextChar_ != nullptr ? &forwardChar : nullptr;
  }
  void charOut(std::int32_t ch) override { next_->charOut(ch); }
  void specialChar(std::int32_t code, std::int32_t one) override {
    if (next_ != nullptr) next_->specialChar(code, one);
  }
  void charAttr(std::int32_t attr, std::int32_t on) override {
    if (next_ != nullptr) next_->charAttr(attr, on);
    if (announcing_ || attr < 0 || attr >= 32) return;
    const std::uint32_t bit = 1u << static_cast<unsigned>(attr);
    carry_.attributes = on != 0 ? carry_.attributes | bit : carry_.attributes & ~bit;
  }
  void charHeight(std::int32_t height) override {
    if (next_ != nullptr) next_->charHeight(height);
  }
  void paraAlign(std::int32_t align) override {
    if (next_ != nullptr) next_->paraAlign(align);
  }
  void paraIndents(std::int32_t left, std::int32_t right, std::int32_t first) override {
    if (next_ != nullptr) next_->paraIndents(left, right, first);
    if (announcing_) return;
    if (first < 0) {
      carry_.left = left, carry_.right = right, carry_.first = first;
    } else {
      carry_.first = 0;  // a ruler: a marker's indents hold no longer
    }
  }
  void startTabs() override {
    if (next_ != nullptr) next_->startTabs();
  }
  void endTabs() override {
    if (next_ != nullptr) next_->endTabs();
  }
  void tabStop(const TabStopOut &stop) override {
    if (next_ != nullptr) next_->tabStop(stop);
  }
  void margins(std::int32_t left, std::int32_t right) override {
    if (next_ != nullptr) next_->margins(left, right);
  }
  std::int32_t breakOut(std::int32_t type, std::int32_t zero) override {
    if (next_ != nullptr) next_->breakOut(type, zero);
    return until_ != nullptr && until_->complete() ? 1 : 0;
  }
  void sectionType(std::int32_t type) override {
    if (next_ != nullptr) next_->sectionType(type);
  }
  void fontById(std::int32_t id) override {
    if (next_ != nullptr) next_->fontById(id);
  }
  void paraSpacing(std::int32_t type, std::int32_t twips, std::int32_t z1, std::int32_t z2) override {
    if (next_ != nullptr) next_->paraSpacing(type, twips, z1, z2);
    if (!announcing_) {
      carry_.spacing = twips;
      return;
    }
    announcing_ = false;
    if (next_ == nullptr) return;
    if (carry_.first < 0) next_->paraIndents(carry_.left, carry_.right, carry_.first);
    if (carry_.spacing != 0) next_->paraSpacing(type, carry_.spacing, 0, 0);
    for (std::int32_t a = 0; a < 32; ++a)
      if ((carry_.attributes >> a) & 1u) next_->charAttr(a, 1);
  }
  void finish() override {
    if (next_ != nullptr) next_->finish();
  }

 private:
  static std::int32_t droppedChar(Sink &, std::int32_t) noexcept { return 0; }
  static std::int32_t forwardChar(Sink &sink, std::int32_t ch) noexcept {
    auto &self = static_cast<Continuation &>(sink);
    return self.nextChar_(*self.next_, ch);
  }

  Sink *next_;
  const documents::LineLayout *until_;
  CharFunction nextChar_ = nullptr;
  Carry carry_;
  bool announcing_ = true;
};

// Threads that count lines beside the reading, each an interval at a time.
unsigned CounterThreads() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u) - 1; }

// Intervals a counting thread takes at once.
constexpr std::size_t kChunk = 8;

}  // namespace

struct Pager::State {
  const Filter &filter;
  HostFile &file;
  PagerOptions options;
  std::shared_ptr<CheckpointIndex> index = std::make_shared<CheckpointIndex>();
  CheckpointReader builder;                                 // the reading thread's
  std::vector<std::unique_ptr<CheckpointReader>> counters;  // one per counting thread
  CheckpointReader viewer;                                  // the questions', under viewing
  std::mutex viewing;
  std::list<Laid> kept;  // the intervals read last for the questions, newest first

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  int width;
  unsigned generation = 0;  // counts the layouts; a new width makes a new one
  // Per interval read to its end, and one more for the interval after:
  // what the straight reading carried into it.
  std::vector<Carry> carries{Carry{}};
  bool read = false;  // the reading has ended (at the end, or stopped)
  // Per interval read, its lines for the current layout (kUncounted until
  // counted); the counting threads have taken those before nextToCount.
  static constexpr std::uint32_t kUncounted = UINT32_MAX;
  std::vector<std::uint32_t> counted;
  std::size_t nextToCount = 0;
  // lineStarts[k]: the first line of interval k; one more entry than the
  // leading intervals counted, the last the number of lines known.
  std::vector<std::size_t> lineStarts{0};
  bool done = false;  // every interval counted, or reading stopped
  std::string error;
  bool stopping = false;
  std::vector<std::thread> threads;

  State(const Filter &f, HostFile &h, PagerOptions o)
      : filter(f),
        file(h),
        options(std::move(o)),
        builder(f, h, index, options.checkpoints),
        viewer(f, h, index, options.checkpoints),
        width(options.width) {
    for (unsigned i = 0; i < CounterThreads(); ++i)
      counters.push_back(std::make_unique<CheckpointReader>(f, h, index, options.checkpoints));
  }

  std::size_t readIntervals() const { return carries.size() - 1; }

  // Whether a wait for `lines` lines is over: they are known, or no more
  // will be. Called under `mutex`.
  bool reached(std::size_t lines) const { return done || lineStarts.back() >= lines; }

  // Reading stopped by an error: nothing more is counted. Under `mutex`.
  void fail(const std::string &what) {
    if (error.empty()) error = what;
    done = true;
    changed.notify_all();
  }

  // Why a reader could not read: a read of the file failed, or a reading
  // state could not be opened.
  std::string readFailure() const {
    const int err = file.readError();
    return err != 0 ? cannotReadMessage(err) : std::string("the document cannot be read");
  }

  // Interval k has `lines` lines in the current layout. Under `mutex`.
  void countedLines(std::size_t k, std::size_t lines) {
    counted[k] = static_cast<std::uint32_t>(lines);
    while (lineStarts.size() - 1 < counted.size() && counted[lineStarts.size() - 1] != kUncounted)
      lineStarts.push_back(lineStarts.back() + counted[lineStarts.size() - 1]);
    if (read && lineStarts.size() - 1 == readIntervals()) allCounted();
  }

  // Every interval is read and counted: nothing more is kept, the room kept
  // for it goes. Under `mutex`.
  void allCounted() {
    done = true;
    carries.shrink_to_fit();
    counted.shrink_to_fit();
    lineStarts.shrink_to_fit();
  }

  // The reading thread: reads the document straight through, keeping the
  // checkpoints and what each interval carries into the next. It counts the
  // lines of an interval itself where the counting threads would only take
  // it later: the first (so that the first screen waits for no other
  // thread), and any while they are a few intervals behind (as on a busy
  // machine, where reading an interval again costs more than it saves).
  void readAll() {
    // The layout and sink of the intervals it counts go on while they follow
    // one another.
    std::unique_ptr<documents::LineLayout> layout;
    std::unique_ptr<Sink> sink;
    std::size_t sinkNext = 0;
    unsigned sinkGeneration = 0;
    for (;;) {
      Carry carry;
      bool counting;
      std::size_t k;
      unsigned gen;
      int w;
      {
        std::lock_guard lock(mutex);
        if (stopping || done) return;
        k = readIntervals();
        carry = carries.back();
        // As far ahead of the counting as the counting threads take at once.
        const std::size_t ahead = kChunk * counters.size();
        counting = k == 0 || k >= lineStarts.size() - 1 + ahead;
        gen = generation;
        w = width;
      }
      bool more = false;
      Carry carried;
      std::size_t lines = 0;
      try {
        if (counting && (sink == nullptr || sinkNext != k || sinkGeneration != gen)) {
          layout = std::make_unique<documents::LineLayout>(w, false);
          sink = makeParagraphSink(*layout, options.document);
          sinkGeneration = gen;
        }
        const std::size_t before = counting ? layout->count() : 0;
        Continuation follow(counting ? sink.get() : nullptr, carry);
        more = builder.readNext(follow);
        if (!more && !index->complete()) {
          std::lock_guard lock(mutex);
          read = true;
          return fail(readFailure());
        }
        if (counting && !more) sink->finish();
        if (counting) lines = layout->count() - before;
        sinkNext = counting ? k + 1 : 0;
        carried = follow.carried();
      } catch (const std::exception &e) {
        std::lock_guard lock(mutex);
        read = true;
        return fail(e.what());
      }
      std::lock_guard lock(mutex);
      carries.push_back(carried);
      counted.push_back(kUncounted);
      if (!more) read = true;
      if (counting && gen == generation) {
        countedLines(k, lines);
      } else if (!more && readIntervals() == lineStarts.size() - 1) {
        allCounted();
      }
      changed.notify_all();
      if (!more) return;
    }
  }

  // The first interval no thread has taken for counting, from nextToCount
  // on; readIntervals() when there is none. Under `mutex`.
  std::size_t untaken() {
    while (nextToCount < readIntervals() && counted[nextToCount] != kUncounted) ++nextToCount;
    return nextToCount;
  }

  // A counting thread: lays out the intervals read that the reading thread
  // does not count, a few consecutive ones at a time (each but the first
  // read on from where the last ended, without a restore), and counts their
  // lines.
  void countAll(CheckpointReader &reader) {
    for (;;) {
      std::size_t first;
      unsigned gen;
      int w;
      std::vector<Carry> into;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping || (!done && untaken() < readIntervals()); });
        if (stopping) return;
        first = nextToCount;
        std::size_t end = first;
        while (end < readIntervals() && end - first < kChunk && counted[end] == kUncounted) ++end;
        nextToCount = end;
        into.assign(carries.begin() + static_cast<std::ptrdiff_t>(first),
                    carries.begin() + static_cast<std::ptrdiff_t>(end));
        gen = generation;
        w = width;
      }
      // One layout and paragraph sink go on over the intervals taken.
      documents::LineLayout layout(w, false);
      std::unique_ptr<Sink> sink;
      for (std::size_t i = 0; i < into.size(); ++i) {
        const std::size_t k = first + i;
        std::size_t lines = 0;
        try {
          if (sink == nullptr) sink = makeParagraphSink(layout, options.document);
          const std::size_t before = layout.count();
          Continuation continued(sink.get(), into[i]);
          if (!reader.readInterval(k, continued)) {
            std::lock_guard lock(mutex);
            fail(readFailure());
            break;
          }
          if (i + 1 == into.size()) sink->finish();
          lines = layout.count() - before;
        } catch (const std::exception &e) {
          std::lock_guard lock(mutex);
          fail(e.what());
          break;
        }
        std::lock_guard lock(mutex);
        if (gen != generation || done) break;
        countedLines(k, lines);
        changed.notify_all();
      }
    }
  }

  // Lines of interval k for the current layout, line `from` among them,
  // read again when no lines kept hold it: the `wanted` lines from `from`
  // on (what a screen shows), all of them for `wanted` SIZE_MAX. None when
  // the interval cannot be read again: reading stops then, with the reason.
  // Called under `viewing`.
  const Laid *laidOut(std::size_t k, std::size_t from, std::size_t wanted) {
    const bool all = wanted == SIZE_MAX;
    unsigned gen;
    int w;
    Carry carry;
    {
      std::lock_guard lock(mutex);
      gen = generation;
      w = width;
      carry = carries.at(k);
    }
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->interval == k && it->generation == gen && (it->whole || (!all && it->holds(from)))) {
        kept.splice(kept.begin(), kept, it);
        return &kept.front();
      }
    }
    documents::LineLayout layout(w, true);
    if (all) from = 0;
    if (!all) layout.keepOnly(from, from + std::min(wanted, SIZE_MAX - from));
    auto sink = makeParagraphSink(layout, options.document);
    Continuation continued(sink.get(), carry, &layout);
    if (!viewer.readInterval(k, continued)) {
      std::lock_guard lock(mutex);
      fail(readFailure());
      return nullptr;
    }
    sink->finish();
    const bool whole = from == 0 && !layout.complete();
    kept.push_front(Laid{k, gen, from, std::move(layout.lines()), whole});
    if (kept.size() > 2) kept.pop_back();
    return &kept.front();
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

std::string toUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) documents::AppendUtf8(out, c);
  return out;
}

Pager::Pager(const Filter &filter, HostFile &file, PagerOptions options)
    : state_(std::make_unique<State>(filter, file, std::move(options))) {}

Pager::~Pager() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  for (std::thread &t : state_->threads) t.join();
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
  for (auto &counter : st.counters) {
    r = counter->open();
    if (r.status != DriveResult::Status::Converted) return r;
  }
  st.threads.emplace_back([&st] { st.readAll(); });
  for (auto &counter : st.counters) st.threads.emplace_back([&st, &c = *counter] { st.countAll(c); });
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
    p.indexBytes = st.lineStarts.capacity() * sizeof(std::size_t) + st.carries.capacity() * sizeof(Carry) +
                   st.counted.capacity() * sizeof(std::uint32_t);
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
    const std::size_t from = n - where->second;
    const Laid *laid = st.laidOut(where->first, from, count - out.size());
    if (laid == nullptr || !laid->holds(from)) break;  // unreadable, or laid out for a width since changed
    for (std::size_t i = from - laid->first; i < laid->lines.size() && out.size() < count; ++i)
      out.push_back(laid->lines[i]);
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
    const Laid *whole = st.laidOut(where->first, 0, SIZE_MAX);
    if (whole == nullptr) return std::nullopt;
    const std::vector<ScreenLine> &laid = whole->lines;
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
    st.counted.assign(st.counted.size(), State::kUncounted);
    st.nextToCount = 0;
    if (st.error.empty()) st.done = false;
  }
  st.changed.notify_all();
}

}  // namespace en4::host
