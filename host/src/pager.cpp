#include "en4/host/pager.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace en4::host {

namespace {

// The filter's tab table holds this many entries.
constexpr int kTabEntries = 60;
constexpr std::uint8_t kNoWriter = 0xFF;

// Which interval's rulers wrote each entry of the tab table, as of one
// checkpoint of a straight reading: a slot into `intervals` per entry.
struct TabHistory {
  std::vector<std::uint32_t> intervals;  // ascending
  std::array<std::uint8_t, kTabEntries> writer{};
  std::int32_t lastRuler = -1;  // the interval of the last ruler read, -1 before any

  TabHistory() { writer.fill(kNoWriter); }

  // Entries any ruler wrote: the rulers write their stops from the first
  // entry on, so these are the first `coverage()` entries.
  int coverage() const {
    int n = 0;
    while (n < kTabEntries && writer[static_cast<std::size_t>(n)] != kNoWriter) ++n;
    return n;
  }
};

// The history as the straight reading works on it: the interval of every
// entry's last writer.
struct TabWriters {
  std::array<std::int32_t, kTabEntries> interval{};
  std::int32_t lastRuler = -1;

  explicit TabWriters(const TabHistory &h) : lastRuler(h.lastRuler) {
    for (std::size_t i = 0; i < interval.size(); ++i)
      interval[i] = h.writer[i] == kNoWriter ? -1 : static_cast<std::int32_t>(h.intervals[h.writer[i]]);
  }

  void ruler(std::int32_t k, int stops) {
    lastRuler = k;
    for (int i = 0; i < std::min(stops, kTabEntries); ++i) interval[static_cast<std::size_t>(i)] = k;
  }

  TabHistory history() const {
    TabHistory h;
    h.lastRuler = lastRuler;
    for (std::int32_t k : interval)
      if (k >= 0) h.intervals.push_back(static_cast<std::uint32_t>(k));
    if (lastRuler >= 0) h.intervals.push_back(static_cast<std::uint32_t>(lastRuler));
    std::sort(h.intervals.begin(), h.intervals.end());
    h.intervals.erase(std::unique(h.intervals.begin(), h.intervals.end()), h.intervals.end());
    for (std::size_t i = 0; i < interval.size(); ++i) {
      if (interval[i] < 0) continue;
      auto at =
          std::lower_bound(h.intervals.begin(), h.intervals.end(), static_cast<std::uint32_t>(interval[i]));
      h.writer[i] = static_cast<std::uint8_t>(at - h.intervals.begin());
    }
    return h;
  }
};

// A saved area kept as its difference from the one at the start of the
// document (most of it, the font table among it, rarely changes): runs of
// equal bytes to skip and of differing bytes, each led by its length, the
// differing bytes XORed with the start's.
std::vector<std::uint8_t> difference(const std::vector<std::uint8_t> &state,
                                     const std::vector<std::uint8_t> &base) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < state.size()) {
    std::size_t same = 0;
    while (i + same < state.size() && same < 255 && state[i + same] == base[i + same]) ++same;
    i += same;
    std::size_t other = 0;
    while (i + other < state.size() && other < 255 && state[i + other] != base[i + other]) ++other;
    out.push_back(static_cast<std::uint8_t>(same));
    out.push_back(static_cast<std::uint8_t>(other));
    for (std::size_t k = 0; k < other; ++k) out.push_back(state[i + k] ^ base[i + k]);
    i += other;
  }
  out.shrink_to_fit();
  return out;
}

std::vector<std::uint8_t> applied(const std::vector<std::uint8_t> &diff, std::vector<std::uint8_t> state) {
  std::size_t i = 0;
  for (std::size_t at = 0; at + 1 < diff.size();) {
    i += diff[at];
    const std::size_t other = diff[at + 1];
    at += 2;
    for (std::size_t k = 0; k < other; ++k) state[i + k] ^= diff[at + k];
    at += other;
    i += other;
  }
  return state;
}

struct Stored {
  Checkpoint where;
  std::vector<std::uint8_t> state;  // the difference from the start's
  TabHistory tabs;
};

}  // namespace

struct CheckpointIndex::Data {
  mutable std::mutex mutex;
  std::vector<Stored> checkpoints;
  // Per interval read to its end: the paragraph ends read before its last
  // ruler, or -1 when it has none.
  std::vector<int> lastRulerParagraph;
  bool complete = false;
  std::vector<std::uint8_t> start;  // the saved area at the start of the document
  // Readers of this index may share one file: its reads are made one at a
  // time, each at the reader's own position.
  std::mutex file;
};

CheckpointIndex::CheckpointIndex() : data_(std::make_unique<Data>()) {}
CheckpointIndex::~CheckpointIndex() = default;

std::size_t CheckpointIndex::size() const {
  std::lock_guard lock(data_->mutex);
  return data_->checkpoints.size();
}

Checkpoint CheckpointIndex::at(std::size_t k) const {
  std::lock_guard lock(data_->mutex);
  return data_->checkpoints.at(k).where;
}

bool CheckpointIndex::complete() const {
  std::lock_guard lock(data_->mutex);
  return data_->complete;
}

std::size_t CheckpointIndex::memoryBytes() const {
  std::lock_guard lock(data_->mutex);
  std::size_t n = sizeof(Data) + data_->checkpoints.capacity() * sizeof(Stored) +
                  data_->lastRulerParagraph.capacity() * sizeof(int);
  for (const Stored &s : data_->checkpoints)
    n += s.state.capacity() + s.tabs.intervals.capacity() * sizeof(std::uint32_t);
  n += data_->start.capacity();
  return n;
}

namespace {

// A view of a file with a position of its own: reads of several views of one
// file take turns under `lock`, each seeking to where its own reading stands.
class FileView final : public HostFile {
 public:
  FileView(HostFile &inner, std::mutex &lock) : HostFile(inner.directory()), inner_(inner), lock_(lock) {}

  std::int32_t read(void *dst, std::uint32_t max, std::uint32_t *count) override {
    *count = 0;
    if (empty_) {
      const std::uint64_t left = position_ < sizeof kEmptyDocument ? sizeof kEmptyDocument - position_ : 0;
      *count = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, max));
      std::memcpy(dst, kEmptyDocument + position_ * (left > 0), *count);
      position_ += *count;
      return 0;
    }
    std::lock_guard guard(lock_);
    if (inner_.seek(0, static_cast<std::int32_t>(static_cast<std::uint32_t>(position_))) != 0) return -1;
    std::int32_t r = inner_.read(dst, max, count);
    if (r != 0) failedRead();
    lastData_ = static_cast<const std::uint8_t *>(dst);
    lastStart_ = position_;
    position_ += *count;
    lastRead_ = position_;
    return r;
  }

  std::int32_t seek(std::int32_t mode, std::int32_t offset) override {
    std::int64_t to = 0;
    if (mode == 0) {
      to = static_cast<std::uint32_t>(offset);
    } else if (mode == 1) {
      to = static_cast<std::int64_t>(position_) + offset;
    } else if (mode == 2 && empty_) {
      to = static_cast<std::int64_t>(sizeof kEmptyDocument) + offset;
    } else if (mode == 2) {
      std::lock_guard guard(lock_);
      std::uint32_t end = 0;
      if (inner_.seek(2, offset) != 0 || inner_.tell(&end) != 0) return -1;
      to = end;
    } else {
      return -1;
    }
    if (to < 0) return -1;
    position_ = static_cast<std::uint64_t>(to);
    return 0;
  }

  std::int32_t tell(std::uint32_t *pos) const override {
    if (position_ > UINT32_MAX) return -1;
    *pos = static_cast<std::uint32_t>(position_);
    return 0;
  }

  // Where the filter's last read of the file ended.
  std::uint64_t lastRead() const { return lastRead_; }

  // Whether the record that ends at `end` may be an empty record: the two
  // bytes of length in the four bytes before `end` are zero (a text record
  // whose payload ends so reads as one too). Called within a read call, at
  // a position the filter has read: the bytes are most often still in the
  // filter's buffer that the last read filled (nothing else writes to it
  // until the next read), else they are read again. Leaves the view's
  // position.
  bool emptyRecordMayEndAt(std::uint64_t end) const {
    if (empty_ || end < kRecordHeaderSize || end > UINT32_MAX) return false;
    const std::uint64_t at = end - kRecordHeaderSize;
    std::uint8_t length[2] = {0xFF, 0xFF};
    if (lastData_ != nullptr && at >= lastStart_ && at + sizeof length <= lastRead_) {
      std::memcpy(length, lastData_ + (at - lastStart_), sizeof length);
    } else {
      std::uint32_t count = 0;
      std::lock_guard guard(lock_);
      if (inner_.seek(0, static_cast<std::int32_t>(static_cast<std::uint32_t>(at))) != 0) return false;
      if (inner_.read(length, sizeof length, &count) != 0) {
        failedRead();
        return false;
      }
      if (count != sizeof length) return false;
    }
    return length[0] == 0 && length[1] == 0;
  }

  // The errno of a read of the file that failed since the last
  // clearFailure(), 0 when none did. The filter took it for the end of the
  // file: what it read since then is cut short.
  int failure() const { return failure_; }
  void clearFailure() { failure_ = 0; }

  // While set, the file reads as a document with no records: the header
  // alone, its text start at the end. A reading state opened over it has read
  // no ruler and no font table, and opens at once however long the document
  // is; what it holds comes back with a saved area. The stream then holds
  // only those first 11 bytes, before any position a saved area can name.
  void showEmpty(bool empty) {
    empty_ = empty;
    position_ = 0;
    lastData_ = nullptr;
  }

 protected:
  std::int64_t size() const override { return -1; }
  std::int64_t readAt(std::uint64_t, void *, std::uint32_t) override { return -1; }

 private:
  HostFile &inner_;
  std::mutex &lock_;
  void failedRead() const {
    if (failure_ == 0) failure_ = inner_.readError() != 0 ? inner_.readError() : EIO;
  }

  static constexpr std::uint8_t kEmptyDocument[11] = {0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0};
  static constexpr std::uint64_t kRecordHeaderSize = 4;  // two bytes of length, two of flags

  std::uint64_t position_ = 0;
  std::uint64_t lastRead_ = 0;
  // The buffer the last read filled, and where in the file its bytes start.
  const std::uint8_t *lastData_ = nullptr;
  std::uint64_t lastStart_ = 0;
  bool empty_ = false;
  mutable int failure_ = 0;  // see failure(); a look at a record's length may fail a read too
};

// Stands between the filter and the sink being written (none while output is
// discarded): counts paragraph ends, answers the ones to stop at, and notices
// rulers. Each read call announces the tab stops once as it starts; every
// further announcement in the call comes from a ruler.
class Tap final : public Sink {
 public:
  Sink *target = nullptr;

  void to(Sink *sink) {
    error_ = nullptr;
    target = sink;
    // Every character goes through one call chosen here: the target's own
    // character function, its charOut(), or none while output is discarded.
    const CharFunction own = sink != nullptr ? sink->charFunction() : nullptr;
    charCall_ = own != nullptr ? own : sink != nullptr ? &keepingChar : &droppedChar;
    charSink_ = own != nullptr ? sink : this;
  }
  int paragraph = 0;         // paragraph ends so far
  int stopAt = -1;           // the paragraph end to stop at, -1 for none
  bool targetStops = false;  // the target's answer 1 to a paragraph end stops there too
  // A straight reading stops by the limits, counted from the interval's start.
  const CheckpointOptions *limits = nullptr;
  const FileView *file = nullptr;
  Reader *reader = nullptr;  // the straight reading's, asked where a paragraph ended
  int startParagraph = 0;
  std::uint64_t startOffset = 0;
  // Rulers: the most stops any ruler put in the table of this reading state,
  // and for the straight reading, the last ruler of the interval.
  int widestRuler = 0;
  TabWriters *writers = nullptr;
  std::int32_t interval = -1;
  int lastRulerParagraph = -1;

  void startCall() { tabLists_ = 0; }

  CharFunction charFunction() noexcept override { return &forwardChar; }
  static std::int32_t forwardChar(Sink &sink, std::int32_t ch) noexcept {
    Tap &tap = static_cast<Tap &>(sink);
    return tap.charCall_(*tap.charSink_, ch);
  }
  static std::int32_t droppedChar(Sink &, std::int32_t) noexcept { return 0; }
  // A target without a character function of its own: an exception from its
  // charOut() waits for the next other call.
  static std::int32_t keepingChar(Sink &sink, std::int32_t ch) noexcept {
    Tap &tap = static_cast<Tap &>(sink);
    if (tap.error_) return 0;
    try {
      tap.target->charOut(ch);
    } catch (...) {
      tap.error_ = std::current_exception();
    }
    return 0;
  }
  void rethrow() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }
  void specialChar(std::int32_t code, std::int32_t one) override {
    rethrow();
    if (target != nullptr) target->specialChar(code, one);
  }
  void charAttr(std::int32_t attr, std::int32_t on) override {
    rethrow();
    if (target != nullptr) target->charAttr(attr, on);
  }
  void charHeight(std::int32_t height) override {
    rethrow();
    if (target != nullptr) target->charHeight(height);
  }
  void paraAlign(std::int32_t align) override {
    rethrow();
    if (target != nullptr) target->paraAlign(align);
  }
  void paraIndents(std::int32_t left, std::int32_t right, std::int32_t first) override {
    rethrow();
    if (target != nullptr) target->paraIndents(left, right, first);
  }
  void startTabs() override {
    rethrow();
    stops_ = 0;
    if (target != nullptr) target->startTabs();
  }
  void endTabs() override {
    rethrow();
    if (++tabLists_ > 1) ruler();
    if (target != nullptr) target->endTabs();
  }
  void tabStop(const TabStopOut &stop) override {
    rethrow();
    ++stops_;
    if (target != nullptr) target->tabStop(stop);
  }
  void margins(std::int32_t left, std::int32_t right) override {
    rethrow();
    if (target != nullptr) target->margins(left, right);
  }
  std::int32_t breakOut(std::int32_t type, std::int32_t zero) override {
    rethrow();
    const std::int32_t answer = target != nullptr ? target->breakOut(type, zero) : 0;
    if (type != SO_BREAK_PARAGRAPH) return 0;
    ++paragraph;
    if (paragraph == stopAt || (answer == 1 && targetStops)) return 1;
    if (limits != nullptr &&
        (paragraph - startParagraph >= limits->paragraphs ||
         file->lastRead() - startOffset >= limits->bytes) &&
        !mayEndAtEmptyRecord())
      return 1;
    return 0;
  }
  void sectionType(std::int32_t type) override {
    rethrow();
    if (target != nullptr) target->sectionType(type);
  }
  void fontById(std::int32_t id) override {
    rethrow();
    if (target != nullptr) target->fontById(id);
  }
  void paraSpacing(std::int32_t type, std::int32_t twips, std::int32_t z1, std::int32_t z2) override {
    rethrow();
    if (target != nullptr) target->paraSpacing(type, twips, z1, z2);
  }

 private:
  // Whether the paragraph end just read may be an empty record's. The filter
  // keeps some state of a paragraph only within a read call: an indent
  // marker in effect (short lines do not end its paragraph) and an alignment
  // override met in a soft-ended line (undone at the next line end that is
  // not soft). A text line's paragraph end clears the one and has the next
  // read call announce what undoes the other; an empty record's leaves both
  // pending, and a read call stopped there would drop them. So a straight
  // reading keeps no checkpoint there. The saved area starts with the
  // stream position tell() notes, here just past the record that ended the
  // paragraph.
  bool mayEndAtEmptyRecord() const {
    reader->tell();
    const std::vector<std::uint8_t> saved = reader->save();
    std::int32_t position = 0;
    if (saved.size() < sizeof position) return false;
    std::memcpy(&position, saved.data(), sizeof position);
    return file->emptyRecordMayEndAt(static_cast<std::uint32_t>(position));
  }

  void ruler() {
    widestRuler = std::max(widestRuler, stops_);
    if (writers != nullptr) {
      writers->ruler(interval, stops_);
      lastRulerParagraph = paragraph;
    }
  }

  CharFunction charCall_ = &droppedChar;
  Sink *charSink_ = this;
  int tabLists_ = 0;
  int stops_ = 0;
  std::exception_ptr error_;
};

}  // namespace

struct CheckpointReader::State {
  const Filter &filter;
  std::shared_ptr<CheckpointIndex> index;
  CheckpointIndex::Data &data;
  CheckpointOptions options;
  FileView view;
  Tap tap;
  DriveOptions driveOptions;  // the Reader keeps a reference
  std::unique_ptr<Reader> reader;
  bool usable = false;
  // The reading state stands at checkpoint `at` as a straight reading left
  // it there (-1: not known).
  std::int64_t at = -1;

  State(const Filter &f, HostFile &file, std::shared_ptr<CheckpointIndex> i, CheckpointOptions o)
      : filter(f), index(std::move(i)), data(*index->data_), options(o), view(file, data.file) {}

  // A new reading state. `empty`: opened over the empty document, for a
  // state that is to be given a saved area.
  DriveResult openFresh(bool empty = false) {
    reader.reset();
    tap.to(nullptr);
    tap.limits = nullptr;
    tap.writers = nullptr;
    tap.stopAt = -1;
    tap.widestRuler = 0;
    tap.startCall();
    reader = std::make_unique<Reader>(filter, view, tap, driveOptions);
    view.showEmpty(empty);
    DriveResult r = reader->open();
    view.showEmpty(false);
    if (r.status != DriveResult::Status::Converted) reader.reset();
    at = -1;
    return r;
  }

  // One read call into the tap; the reader is dropped when the sink throws
  // (a Reader reads nothing more then).
  bool readCall() {
    tap.startCall();
    try {
      return reader->read();
    } catch (...) {
      reader.reset();
      at = -1;
      tap.to(nullptr);
      tap.limits = nullptr;
      tap.writers = nullptr;
      tap.targetStops = false;
      throw;
    }
  }

  // Puts the reading state where a straight reading stood at checkpoint k.
  bool restoreTo(std::size_t k) {
    Stored target;
    std::vector<std::pair<Stored, int>> replays;
    std::vector<std::uint8_t> base;
    {
      std::lock_guard lock(data.mutex);
      base = data.start;
      target = data.checkpoints.at(k);
      for (std::uint32_t r : target.tabs.intervals)
        replays.emplace_back(data.checkpoints.at(r), data.lastRulerParagraph.at(r));
    }
    if (reader == nullptr || tap.widestRuler > target.tabs.coverage()) {
      if (openFresh(true).status != DriveResult::Status::Converted) return false;
    }
    tap.to(nullptr);
    tap.limits = nullptr;
    tap.writers = nullptr;
    for (const auto &[start, lastRuler] : replays) {
      reader->restore(applied(start.state, base));
      reader->seek();
      tap.paragraph = start.where.paragraph;
      tap.stopAt = lastRuler + 1;
      readCall();
    }
    reader->restore(applied(target.state, base));
    reader->seek();
    tap.paragraph = target.where.paragraph;
    tap.stopAt = -1;
    at = -1;
    return true;
  }
};

CheckpointReader::CheckpointReader(const Filter &filter, HostFile &file,
                                   std::shared_ptr<CheckpointIndex> index, CheckpointOptions options)
    : state_(std::make_unique<State>(filter, file, std::move(index), options)) {}

CheckpointReader::~CheckpointReader() = default;

DriveResult CheckpointReader::open() {
  State &st = *state_;
  // Once the start of the document is kept, a state opened over the empty
  // document reads as well from there (see restoreTo), without the opening's
  // search for the font table.
  const bool overEmpty = st.index->size() > 0;
  st.view.clearFailure();
  DriveResult r = st.openFresh(overEmpty);
  if (const int err = st.view.failure(); err != 0) {
    st.reader.reset();
    r = DriveResult{DriveResult::Status::Failed, cannotReadMessage(err), r.readCalls};
  }
  st.usable = r.status == DriveResult::Status::Converted;
  if (!st.usable) return r;
  std::lock_guard lock(st.data.mutex);
  if (st.data.checkpoints.empty()) {
    st.reader->tell();
    st.data.start = st.reader->save();
    st.data.checkpoints.push_back(
        Stored{Checkpoint{0, st.view.lastRead()}, difference(st.data.start, st.data.start), TabHistory{}});
  }
  // An opened state stands at the start as every reading does; one opened
  // over the empty document must be given the start's saved area first.
  st.at = overEmpty ? -1 : 0;
  return r;
}

bool CheckpointReader::readNext(Sink &sink) {
  State &st = *state_;
  if (!st.usable) return false;
  std::size_t k;
  Stored start;
  {
    std::lock_guard lock(st.data.mutex);
    if (st.data.complete) return false;
    k = st.data.checkpoints.size() - 1;
    start = st.data.checkpoints[k];
  }
  st.view.clearFailure();
  if (st.at != static_cast<std::int64_t>(k) && !st.restoreTo(k)) return false;

  TabWriters writers(start.tabs);
  Tap &tap = st.tap;
  tap.to(&sink);
  tap.paragraph = start.where.paragraph;
  tap.stopAt = -1;
  tap.limits = &st.options;
  tap.file = &st.view;
  tap.reader = st.reader.get();
  tap.startParagraph = start.where.paragraph;
  tap.startOffset = start.where.offset;
  tap.writers = &writers;
  tap.interval = static_cast<std::int32_t>(k);
  tap.lastRulerParagraph = -1;
  const bool more = st.readCall();
  tap.to(nullptr);
  tap.limits = nullptr;
  tap.writers = nullptr;
  if (st.view.failure() != 0) {
    st.at = -1;
    return false;  // the interval is cut short: nothing of it is kept
  }

  std::lock_guard lock(st.data.mutex);
  st.data.lastRulerParagraph.push_back(tap.lastRulerParagraph);
  if (!more) {
    st.data.complete = true;
    // Nothing more is kept: the room kept for it goes.
    st.data.checkpoints.shrink_to_fit();
    st.data.lastRulerParagraph.shrink_to_fit();
    st.at = -1;
    return false;
  }
  st.reader->tell();
  st.data.checkpoints.push_back(Stored{Checkpoint{tap.paragraph, st.view.lastRead()},
                                       difference(st.reader->save(), st.data.start), writers.history()});
  st.at = static_cast<std::int64_t>(k) + 1;
  return true;
}

bool CheckpointReader::readInterval(std::size_t k, Sink &sink) {
  State &st = *state_;
  if (!st.usable) return false;
  int stopAt = -1;
  {
    std::lock_guard lock(st.data.mutex);
    if (k >= st.data.lastRulerParagraph.size()) return false;  // not read to its end yet
    if (k + 1 < st.data.checkpoints.size()) stopAt = st.data.checkpoints[k + 1].where.paragraph;
  }
  st.view.clearFailure();
  if (st.at != static_cast<std::int64_t>(k) && !st.restoreTo(k)) return false;
  st.tap.to(&sink);
  st.tap.stopAt = stopAt;
  st.tap.targetStops = true;
  const bool more = st.readCall();
  st.tap.to(nullptr);
  st.tap.stopAt = -1;
  st.tap.targetStops = false;
  if (st.view.failure() != 0) {
    st.at = -1;
    return false;
  }
  st.at = more && st.tap.paragraph == stopAt ? static_cast<std::int64_t>(k) + 1 : -1;
  return true;
}

}  // namespace en4::host
