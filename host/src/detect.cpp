#include "en4/host/detect.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "decode/vs_en4_framing.h"

namespace en4::host {

namespace {

namespace framing = en4::framing;
using Kind = Verdict::Kind;

constexpr std::uint64_t kMaxSize = std::numeric_limits<std::uint32_t>::max();

// A HostFile as the framing's byte source, read in blocks.
class FileSource {
 public:
  // `size`: the file's; the buffer is no larger than that, and is not cleared.
  FileSource(HostFile &file, std::uint32_t size)
      : file_(file),
        size_(size),
        capacity_(std::clamp<std::uint32_t>(size, 1, kBlock)),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_)) {}
  std::int32_t Fetch() {
    if (pos_ - start_ >= count_ && !refill()) return -1;
    return buffer_[pos_++ - start_];
  }
  std::uint32_t Tell() const noexcept { return pos_; }
  void SeekTo(std::uint32_t pos) noexcept { pos_ = pos; }
  framing::RecordHeader ReadHeader() {
    if (pos_ - start_ < count_ && count_ - (pos_ - start_) >= framing::kRecordHeaderSize) [[likely]] {
      const std::uint8_t *at = buffer_.get() + (pos_ - start_);
      pos_ += framing::kRecordHeaderSize;
      return framing::DecodeHeader(at[0], at[1], at[2], at[3]);
    }
    const std::int32_t lo = Fetch(), hi = Fetch(), f1 = Fetch(), f2 = Fetch();
    return framing::DecodeHeader(lo, hi, f1, f2);
  }

 private:
  // Large enough that a large file on disk is read straight from the file,
  // not through the file's own read-ahead block; a small one is read whole
  // through that block, where the filter's reads then find it.
  static constexpr std::uint32_t kBlock = 256 * 1024;

  bool refill() {
    // A file that fits in the buffer is read whole at the first fetch, with
    // one read, however the checks move about in it afterwards. A read that
    // falls short of the fetch's position (the file shrank, or its reader
    // stops early) is followed by one at the position, as any later refill.
    const bool first = !filled_;
    filled_ = true;
    if (first && size_ <= capacity_ && pos_ < size_ && fill(0)) return true;
    return fill(pos_);
  }

  // Reads the block at `at`; whether it holds the position.
  bool fill(std::uint32_t at) {
    start_ = at;
    count_ = 0;
    if (file_.seek(0, static_cast<std::int32_t>(at)) != 0) return false;
    std::uint32_t n = 0;
    if (file_.read(buffer_.get(), capacity_, &n) != 0) return false;
    count_ = n < capacity_ ? n : capacity_;
    return pos_ - start_ < count_;
  }

  HostFile &file_;
  std::uint32_t size_;      // of the file
  std::uint32_t capacity_;  // bytes of buffer_
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t start_ = 0, count_ = 0, pos_ = 0;
  bool filled_ = false;  // a block has been read
};

Verdict verdict(Kind kind, std::string reason, std::uint64_t offset) {
  return {kind, std::move(reason), offset};
}

// The filter's header check, and the reason when it fails.
template <class Source>
bool notADocument(Source &src, std::uint64_t size, Verdict &out) {
  if (framing::HeaderFits(src)) return false;
  if (size < framing::kFileHeaderSize) {
    out = verdict(Kind::NotADocument, "shorter than the 11-byte header", size);
    return true;
  }
  std::uint32_t at = framing::kZeroBytesAt;
  src.SeekTo(at);
  while (src.Fetch() == 0) ++at;
  out = verdict(Kind::NotADocument, "header bytes 6 to 10 are not all zero", at);
  return true;
}

template <class Source>
std::uint32_t textStart(Source &src) {
  src.SeekTo(framing::kTextStartAt);
  const std::int32_t lo = src.Fetch(), hi = src.Fetch();
  return framing::TextStart(static_cast<std::uint16_t>(lo | (hi << 8)));
}

bool textStartOutside(std::uint32_t start, std::uint64_t size, Verdict &out) {
  if (start < framing::kFileHeaderSize) {
    out = verdict(Kind::Damaged,
                  "the text start " + std::to_string(start) + " lies inside the 11-byte header", start);
    return true;
  }
  if (start >= size) {
    out = verdict(Kind::Damaged,
                  "the text start " + std::to_string(start) + " lies outside the file (" +
                      std::to_string(size) + " bytes)",
                  start);
    return true;
  }
  return false;
}

// The header's part of the verdict; true when it decides.
template <class Source>
bool judgeHeader(Source &src, std::uint64_t size, Verdict &out) {
  if (notADocument(src, size, out)) return true;
  if (size > kMaxSize) {
    out = verdict(Kind::Damaged, "larger than 4 GiB, beyond the positions a document reaches", kMaxSize);
    return true;
  }
  return textStartOutside(textStart(src), size, out);
}

// The verdict on a record that runs past the end of the file, or a text
// record longer than a run reads.
[[gnu::noinline]] Verdict damagedRecord(framing::RecordHeader h, std::uint32_t payload, std::uint64_t size) {
  const std::uint32_t at = payload - framing::kRecordHeaderSize;
  if (std::uint64_t{payload} + h.length > size) {
    return verdict(Kind::Damaged,
                   "the record at offset " + std::to_string(at) + " runs past the end of the file (length " +
                       std::to_string(h.length) + ", " + std::to_string(size - payload) + " bytes left)",
                   at);
  }
  return verdict(Kind::Damaged,
                 "the text record at offset " + std::to_string(at) + " is longer than 32768 bytes (length " +
                     std::to_string(h.length) + "): its next record is read from inside it",
                 at);
}

// Walks the records from the source's position to the first damaged record
// or to the end of the walk; for a damaged record, nothing, and `out` holds
// its verdict.
template <class Source>
std::optional<framing::WalkEnd> walkRecords(Source &src, std::uint64_t size, Verdict &out) {
  bool damaged = false;
  // The walk's test of each record is kept small enough to be taken into
  // the walk; a damaged record is described out of line.
  const framing::WalkEnd end =
      framing::WalkRecords(src, [&](const framing::RecordHeader &h, std::uint32_t payload) {
        if (std::uint64_t{payload} + h.length <= size &&
            (h.length <= framing::kLongestTextPayload ||
             framing::Classify(h.length, h.m1, h.m2) != framing::RecordKind::Text)) [[likely]]
          return true;
        out = damagedRecord(h, payload, size);
        damaged = true;
        return false;
      });
  if (damaged) return std::nullopt;
  return end;
}

// The verdict on where the walk of sound records ended.
Verdict judgeEnd(const framing::WalkEnd &end, std::uint64_t size) {
  const std::uint64_t left = size - end.offset;
  if (end.stop == framing::WalkStop::EndOfInput) {
    if (left == 0)
      return verdict(
          Kind::Damaged,
          "no end marker: the records end at the end of the file (offset " + std::to_string(end.offset) + ")",
          end.offset);
    return verdict(Kind::Damaged,
                   "the record header at offset " + std::to_string(end.offset) +
                       " is cut short by the end of the file (" + std::to_string(left) + " of 4 bytes)",
                   end.offset);
  }
  if (left < framing::kRecordHeaderSize)
    return verdict(Kind::Damaged,
                   "the end marker at offset " + std::to_string(end.offset) +
                       " is cut short by the end of the file (" + std::to_string(left) + " of 4 bytes)",
                   end.offset);
  return {};
}

// The records' part of the verdict, walked from the source's position.
template <class Source>
Verdict judgeRecords(Source &src, std::uint64_t size) {
  Verdict out;
  const std::optional<framing::WalkEnd> end = walkRecords(src, size, out);
  return end ? judgeEnd(*end, size) : out;
}

template <class Source>
Verdict judge(Source &src, std::uint64_t size) {
  Verdict out;
  if (judgeHeader(src, size, out)) return out;
  src.SeekTo(textStart(src));
  return judgeRecords(src, size);
}

Verdict sizeUnknown() {
  return verdict(Kind::Damaged, "the size of the file cannot be learnt, or lies beyond 4 GiB", kMaxSize);
}

// The file's size as detect(file) learns it: from its end; false when it
// cannot be learnt.
bool sizeOf(HostFile &file, std::uint32_t &size) { return file.seek(2, 0) == 0 && file.tell(&size) == 0; }

// The bytes one read of the file handed out, as the framing's byte source,
// after the bytes of a record header that the read before it ended inside
// when this one goes on from there. A byte of the file that neither holds is
// wanting: it reads as past the end, and the source is then starved.
class ReadSource {
 public:
  ReadSource(std::span<const std::uint8_t> kept, std::uint32_t keptAt, std::span<const std::uint8_t> read,
             std::uint32_t readAt, std::uint32_t size) noexcept
      : kept_(kept), read_(read), keptAt_(keptAt), readAt_(readAt), size_(size) {}
  std::int32_t Fetch() noexcept {
    if (pos_ - readAt_ < read_.size()) return read_[pos_++ - readAt_];
    if (pos_ - keptAt_ < kept_.size()) return kept_[pos_++ - keptAt_];
    if (pos_ < size_) starved_ = true;
    return -1;
  }
  std::uint32_t Tell() const noexcept { return pos_; }
  void SeekTo(std::uint32_t pos) noexcept { pos_ = pos; }
  framing::RecordHeader ReadHeader() noexcept {
    const std::uint64_t into = pos_ - readAt_;  // past the read's end when before it
    if (into + framing::kRecordHeaderSize <= read_.size()) [[likely]] {
      const std::uint8_t *at = read_.data() + into;
      pos_ += framing::kRecordHeaderSize;
      return framing::DecodeHeader(at[0], at[1], at[2], at[3]);
    }
    const std::int32_t lo = Fetch(), hi = Fetch(), f1 = Fetch(), f2 = Fetch();
    return framing::DecodeHeader(lo, hi, f1, f2);
  }
  // A byte inside the file was wanted that neither read holds.
  bool starved() const noexcept { return starved_; }

 private:
  std::span<const std::uint8_t> kept_, read_;
  std::uint32_t keptAt_, readAt_, size_;
  std::uint32_t pos_ = 0;
  bool starved_ = false;
};

// The walk of judge() taken up read by read: each read that holds the next
// record header walks on from there as far as its bytes go, and stops at the
// first header it does not hold whole, keeping the part it holds.
class ReadWalk {
 public:
  void start(std::uint32_t textStart, std::uint32_t size) noexcept {
    next_ = textStart;
    size_ = size;
  }
  void decide(Verdict v) { verdict_ = std::move(v); }
  const std::optional<Verdict> &verdict() const noexcept { return verdict_; }

  // The `n` bytes at `bytes` were read from the file at `at`. Called from
  // inside the filter, it lets nothing out: a verdict it could not make
  // (no memory for its text) is left to finish(), from the same header.
  void seen(std::uint32_t at, const std::uint8_t *bytes, std::uint32_t n) noexcept {
    if (verdict_ || behind_) return;
    try {
      walkRead(at, bytes, n);
    } catch (...) {
      behind_ = true;
    }
  }

  // The verdict, walking through `file` from where the reads left off.
  Verdict finish(HostFile &file) {
    if (!verdict_) {
      FileSource src(file, size_);
      src.SeekTo(next_);
      verdict_ = judgeRecords(src, size_);
    }
    return *verdict_;
  }

 private:
  void walkRead(std::uint32_t at, const std::uint8_t *bytes, std::uint32_t n) {
    const bool goesOn = kept_ != 0 && at == next_ + kept_;
    if (!goesOn && next_ - at >= n) return;
    ReadSource src({keep_.data(), goesOn ? kept_ : 0u}, next_, {bytes, n}, at, size_);
    src.SeekTo(next_);
    Verdict out;
    const std::optional<framing::WalkEnd> end = walkRecords(src, size_, out);
    if (!end) {
      verdict_ = std::move(out);
    } else if (!src.starved()) {
      verdict_ = judgeEnd(*end, size_);
    } else {
      next_ = end->offset;
      kept_ = 0;
      src.SeekTo(next_);
      for (std::int32_t b; kept_ < keep_.size() && (b = src.Fetch()) >= 0;)
        keep_[kept_++] = static_cast<std::uint8_t>(b);
    }
  }

  std::optional<Verdict> verdict_;
  std::uint32_t next_ = 0;  // the record header the walk stands at
  std::uint32_t size_ = 0;
  // The first bytes of that header, when the last read that held any of it
  // ended inside it.
  std::array<std::uint8_t, framing::kRecordHeaderSize - 1> keep_{};
  std::uint32_t kept_ = 0;
  bool behind_ = false;  // the reads are no longer walked
};

// A file whose operations are another's, and whose reads are walked.
class WalkedFile final : public HostFile {
 public:
  WalkedFile(HostFile &file, ReadWalk &walk) : HostFile(file.directory()), file_(file), walk_(walk) {}

  std::int32_t read(void *dst, std::uint32_t max, std::uint32_t *count) override {
    std::uint32_t at = 0;
    const bool placed = file_.tell(&at) == 0;
    const std::int32_t answer = file_.read(dst, max, count);
    if (answer == 0 && placed) walk_.seen(at, static_cast<const std::uint8_t *>(dst), *count);
    return answer;
  }
  std::int32_t seek(std::int32_t mode, std::int32_t offset) override { return file_.seek(mode, offset); }
  std::int32_t tell(std::uint32_t *pos) const override { return file_.tell(pos); }
  std::int32_t close() override { return file_.close(); }

 protected:
  // Never asked: the operations above are the other file's own.
  std::int64_t size() const override { return -1; }
  std::int64_t readAt(std::uint64_t, void *, std::uint32_t) override { return -1; }

 private:
  HostFile &file_;
  ReadWalk &walk_;
};

}  // namespace

Verdict detect(std::span<const std::uint8_t> bytes) {
  framing::BytesSource src(bytes.data(), bytes.size());
  return judge(src, bytes.size());
}

Verdict detect(HostFile &file) {
  std::uint32_t size = 0;
  if (!sizeOf(file, size)) return sizeUnknown();
  FileSource src(file, size);
  return judge(src, size);
}

Verdict detectHeader(std::span<const std::uint8_t> header, std::uint64_t fileSize) {
  framing::BytesSource src(header.data(), header.size());
  Verdict out;
  judgeHeader(src, fileSize, out);
  return out;
}

struct ReadingCheck::State {
  explicit State(HostFile &f) : file(f), reads(f, walk) {}
  HostFile &file;
  ReadWalk walk;
  WalkedFile reads;
};

ReadingCheck::ReadingCheck(HostFile &file) : state_(std::make_unique<State>(file)) {
  std::uint32_t size = 0;
  const bool sized = sizeOf(file, size);
  file.seek(0, 0);
  if (!sized) {
    state_->walk.decide(sizeUnknown());
    return;
  }
  std::array<std::uint8_t, framing::kFileHeaderSize> header{};
  std::uint32_t got = 0;
  if (file.read(header.data(), std::min<std::uint32_t>(size, header.size()), &got) != 0) got = 0;
  file.seek(0, 0);
  framing::BytesSource src(header.data(), got);
  Verdict out;
  if (judgeHeader(src, size, out)) {
    state_->walk.decide(std::move(out));
    return;
  }
  state_->walk.start(textStart(src), size);
}

ReadingCheck::~ReadingCheck() = default;

const Verdict *ReadingCheck::decided() const {
  const std::optional<Verdict> &v = state_->walk.verdict();
  return v ? &*v : nullptr;
}

HostFile &ReadingCheck::reads() { return state_->reads; }

Verdict ReadingCheck::verdict() { return state_->walk.finish(state_->file); }

}  // namespace en4::host
