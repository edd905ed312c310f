// Paging through a document: reading that keeps checkpoints, so that any part
// of a document can be read again without reading it from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "en4/host/driver.h"
#include "en4/host/export.h"
#include "en4/host/files.h"
#include "en4/host/filter.h"
#include "en4/host/sink.h"

namespace en4::host {

// When a straight reading stops to keep a checkpoint: at the first paragraph
// end once either limit is reached since the last checkpoint.
struct CheckpointOptions {
  std::uint64_t bytes = 64 * 1024;  // bytes of the file the filter has fetched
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

  // Opens the document (see Reader::open). The first reader to open over an
  // empty index keeps the start of the document as checkpoint 0.
  DriveResult open();

  // Reads the interval after the last checkpoint of the index into `sink`
  // and keeps a checkpoint at its end. False once the document has ended
  // (the index is then complete) or when the reader cannot read. Only one
  // reader of an index reads straight through.
  bool readNext(Sink &sink);
  // Reads interval k (k < index size) again into `sink`. False when k is
  // not in the index.
  bool readInterval(std::size_t k, Sink &sink);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace en4::host
