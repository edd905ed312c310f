// Paging through a document: reading that keeps checkpoints, so that any part
// of a document can be read again without reading it from the start.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "en4/host/documents.h"
#include "en4/host/driver.h"
#include "en4/host/export.h"
#include "en4/host/files.h"
#include "en4/host/filter.h"
#include "en4/host/sink.h"

namespace en4::host {

// When a straight reading stops to keep a checkpoint: at the first paragraph
// end once either limit is reached since the last checkpoint, but not at an
// empty record's (the filter keeps an indent marker in effect and an
// alignment override across it only within one read call).
struct CheckpointOptions {
  std::uint64_t bytes = 12 * 1024;  // bytes of the file the filter has fetched
  int paragraphs = 4096;
};

// One place where reading can resume: a paragraph end (or the start of the
// document). What a checkpoint holds:
//  - the filter's saved area, taken just after the read call stopped there;
//  - the tab table's history. The filter keeps its tab table beside the
//    saved area, not in it: after a restore the table is that of the last
//    ruler this reading state read, wherever that was, and indent markers in
//    text records read its columns (also those of entries beyond the last
//    ruler's own stops, left there by earlier rulers). So a checkpoint names
//    the intervals whose rulers gave the table its entries (at most one per
//    entry, the interval of the last ruler always among them). A restore
//    reads each of them again, in order, from its starting checkpoint up to
//    the paragraph end after its last ruler, with the output discarded; then
//    it puts the saved area back and seeks. Entries no ruler wrote before the
//    checkpoint are zero in a straight reading; when the reading state has
//    since filled any of them, the restore starts from a newly opened state.
struct Checkpoint {
  int paragraph = 0;         // paragraph ends read before it
  std::uint64_t offset = 0;  // bytes of the file the filter had fetched by then
};

// The checkpoints of one document, shared by the readers built over it (for
// example one building the index on a thread of its own while another reads
// for the screen). Safe to use from many threads.
class EN4_HOST_API CheckpointIndex {
 public:
  CheckpointIndex();
  ~CheckpointIndex();
  CheckpointIndex(const CheckpointIndex &) = delete;
  CheckpointIndex &operator=(const CheckpointIndex &) = delete;

  // Checkpoints kept so far; the first is the start of the document. The
  // intervals between them are numbered from 0: interval k runs from
  // checkpoint k to checkpoint k + 1, or to the end of the document.
  std::size_t size() const;
  Checkpoint at(std::size_t k) const;
  // True once a straight reading has reached the end of the document; the
  // last interval then ends there.
  bool complete() const;
  // Bytes the index holds.
  std::size_t memoryBytes() const;

 private:
  friend class CheckpointReader;
  struct Data;
  std::unique_ptr<Data> data_;
};

// A reading of one document that keeps checkpoints in an index as it reads
// straight through (readNext), and reads any interval of the index again
// (readInterval). What readInterval(k) hands its sink is, call for call, what
// readNext handed its sink for interval k. The Filter, the file and the index
// must outlive it; it belongs to one thread at a time. Several readers may
// share one file: each keeps its own position in it.
class EN4_HOST_API CheckpointReader {
 public:
  CheckpointReader(const Filter &filter, HostFile &file, std::shared_ptr<CheckpointIndex> index,
                   CheckpointOptions options = {});
  ~CheckpointReader();
  CheckpointReader(const CheckpointReader &) = delete;
  CheckpointReader &operator=(const CheckpointReader &) = delete;

  // Opens the document (see Reader::open); Failed, with the words of
  // cannotReadMessage(), when a read of the file failed meanwhile. The first
  // reader to open over an empty index keeps the start of the document as
  // checkpoint 0.
  DriveResult open();

  // Reads the interval after the last checkpoint of the index into `sink`
  // and keeps a checkpoint at its end. False once the document has ended
  // (the index is then complete) or when the reader cannot read: a read of
  // the file failed (the file's readError() says why; the sink had the
  // interval only up to there, and nothing of it is kept), or a reading
  // state could not be opened. Only one reader of an index reads straight
  // through.
  bool readNext(Sink &sink);
  // Reads interval k (k < index size) again into `sink`. False when k is
  // not in the index, or when a read of the file failed (what the sink had
  // is cut short) or a reading state could not be opened. A sink whose
  // breakOut() answers 1 at a paragraph end stops the reading there: it has
  // then read that part of the interval.
  bool readInterval(std::size_t k, Sink &sink);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One line of a screen: a character a column, each with its attributes
// (bit n set: the document's attribute n is on; see Attribute in
// paragraphs.h). Indents, tabs and alignment are spaces.
struct ScreenLine {
  std::u32string text;
  std::vector<std::uint32_t> attributes;  // one per character of `text`
};

// Text of code points (a screen line's) as UTF-8; a code point that is not
// one (a surrogate, or beyond U+10FFFF) becomes U+FFFD.
EN4_HOST_API std::string toUtf8(std::u32string_view text);

struct PagerOptions {
  int width = 80;  // screen columns; lines are never wider than the page's 75 columns
  CheckpointOptions checkpoints;
  DocumentOptions document;  // the code page and the fields' texts
};

// A document as screen lines, for a viewer. open() shows whether it can be
// read; from then on a thread of the pager's own reads the document
// straight through, keeping checkpoints, while it and a few more threads
// count the lines of every interval, and every question is answered from the
// part read so far: a line is "known" once the interval it lies in has been
// read to its end and counted. The lines are those of one reading of the
// whole document, wherever the checkpoints fall. Asking for lines reads
// again only the part of the intervals they lie in that holds them (the last
// two read are kept). setWidth() lays the lines out again: the counting
// starts over from the checkpoints kept (the document is not read again to
// find them). The methods may be called from any one thread while the pager
// reads on.
class EN4_HOST_API Pager {
 public:
  Pager(const Filter &filter, HostFile &file, PagerOptions options = {});
  // Stops the pager's threads and waits for them.
  ~Pager();
  Pager(const Pager &) = delete;
  Pager &operator=(const Pager &) = delete;

  // Opens the document and starts reading it on the pager's thread.
  // Converted, or NotADocument / Failed as Reader::open says (nothing is
  // read then), or Failed with cannotReadMessage()'s words when a read of
  // the file failed (the file's readError() says why). Throws
  // std::invalid_argument for an unknown encoding.
  DriveResult open();

  struct Progress {
    std::size_t lines = 0;    // lines known
    std::uint64_t bytes = 0;  // bytes of the file read to a checkpoint
    bool complete = false;    // every line is known
    // Why reading stopped early, "" when it did not: cannotReadMessage()'s
    // words when a read of the file failed (only the intervals read whole
    // before it have lines), else what went wrong.
    std::string error;
    std::size_t indexBytes = 0;  // memory the checkpoints and line counts take
  };
  Progress progress() const;
  // Waits until at least `lines` lines are known or no more will be.
  void waitFor(std::size_t lines) const;
  // The same, for at most `timeout`: false when the time ran out first.
  bool waitFor(std::size_t lines, std::chrono::milliseconds timeout) const;

  // The known lines from `first` on, at most `count` of them.
  std::vector<ScreenLine> lines(std::size_t first, std::size_t count);
  // The first line of the first interval that starts at or after `offset`
  // (bytes of the file); the last known line when the document is complete
  // and no interval does; none while that part is still being read.
  std::optional<std::size_t> lineAtOffset(std::uint64_t offset) const;
  // The first line at or after `from` (forward), or the last at or before it
  // (backward), whose text holds `utf8`; among the known lines.
  std::optional<std::size_t> find(std::string_view utf8, std::size_t from, bool forward);

  int width() const;
  void setWidth(int width);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace en4::host
