#include "zip_package.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace en4::converter {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDataDescriptor = 0x08074b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint16_t kZip64Field = 0x0001;

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kFlagDescriptor = 1u << 3;  // CRC and sizes follow the data
constexpr std::uint16_t kFlagUtf8 = 1u << 11;       // the name is UTF-8

// Versions needed to extract: 1.0 stored, 2.0 deflated, 4.5 zip64.
constexpr std::uint16_t kVersionStored = 10;
constexpr std::uint16_t kVersionDeflated = 20;
constexpr std::uint16_t kVersionZip64 = 45;
// Made by: Unix, zip 4.5; entries are regular files, rw-r--r--.
constexpr std::uint16_t kMadeBy = (3u << 8) | kVersionZip64;
constexpr std::uint32_t kFileAttributes = 0100644u << 16;

constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint16_t kMax16 = 0xFFFFu;
constexpr std::size_t kOutput = 256 * 1024;

void put16(std::string &out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string &out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::string &out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & kMax32));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

// A value for a classic 32-bit field: itself, or all ones when the zip64
// field holds it.
std::uint32_t field32(std::uint64_t v, bool inZip64) {
  return inZip64 ? kMax32 : static_cast<std::uint32_t>(v);
}

bool ascii(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::uint32_t crcOf(std::uint32_t crc, std::string_view bytes) {
  // zlib takes at most 4 GiB - 1 a call.
  constexpr std::size_t kStep = std::numeric_limits<uInt>::max();
  for (std::size_t at = 0; at < bytes.size(); at += kStep) {
    const std::size_t n = std::min(kStep, bytes.size() - at);
    crc = static_cast<std::uint32_t>(
        ::crc32(crc, reinterpret_cast<const Bytef *>(bytes.data() + at), static_cast<uInt>(n)));
  }
  return crc;
}

PackageError zlibFailure(const z_stream &zlib, int status) {
  return PackageError(fmt::format("cannot make the package: zlib: {}", zlib.msg != nullptr ? zlib.msg
                                                                       : status == Z_MEM_ERROR
                                                                           ? "out of memory"
                                                                           : "deflate failed"));
}

}  // namespace

// The threads that write the archive into the stream. The jobs, queued in
// order, are headers to write as they are and blocks of an entry's bytes to
// deflate, the last block of an entry followed by its data descriptor.
// kThreads threads take the jobs in turn; each block is deflated on its own,
// primed with the end of the block before it, and ends on a byte boundary
// (a sync flush; the last block of an entry ends the deflate stream), so the
// blocks joined are the entry's deflate stream. A thread whose job is done
// waits for its turn to write it, so everything goes out in the order it was
// queued. waitForBuffer() waits until fewer buffers than all but one of the
// ring are queued or being deflated, so the next one is free; what failed is
// rethrown by the next wait.
class ZipPackage::Writer {
 public:
  static constexpr int kThreads = 2;

  explicit Writer(ZipPackage &zip) : zip_(zip) {
    for (auto &thread : threads_) thread = std::thread([this] { run(); });
  }

  ~Writer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (auto &thread : threads_) thread.join();
  }

  // `bytes` as they are; `local`: the record whose local header they start,
  // which takes its offset from where they go.
  void header(std::string bytes, Record *local) {
    auto job = std::make_unique<Job>();
    job->bytes = std::move(bytes);
    job->record = local;
    queue(std::move(job));
  }

  // `input` (valid until its buffer is free again) deflated into the entry
  // of `record`, after the block whose last bytes are `before`; Z_FINISH
  // ends the entry.
  void deflate(std::string_view input, std::string_view before, int flush, Record *record) {
    auto job = std::make_unique<Job>();
    job->block = true;
    job->input = input;
    job->dictionary.assign(before.substr(before.size() - std::min<std::size_t>(before.size(), 32 * 1024)));
    job->flush = flush;
    job->record = record;
    job->size = input.size();
    queue(std::move(job));
  }

  // Deflated bytes of the entry of `record`, written as they are; they
  // stand for `size` bytes whose CRC is `crc`, and Z_FINISH ends the entry.
  void deflated(std::string_view bytes, std::uint32_t crc, std::uint64_t size, int flush, Record *record) {
    auto job = std::make_unique<Job>();
    job->block = job->raw = true;
    job->bytes.assign(bytes);
    job->crc = crc;
    job->size = size;
    job->flush = flush;
    job->record = record;
    queue(std::move(job));
  }

  void waitForBuffer() {
    wait([this] { return blocksQueued_ < Input::kBuffers - 1; });
  }
  void waitAll() {
    wait([this] { return jobs_.empty(); });
  }

 private:
  struct Job {
    bool block = false;      // a block of the open entry, which takes a buffer
    bool raw = false;        // a block deflated already
    std::string bytes;       // a header, or the deflated block
    std::string_view input;  // the block's bytes
    std::string dictionary;  // the end of the block before, in the same entry
    int flush = Z_NO_FLUSH;
    Record *record = nullptr;
    std::uint32_t crc = 0;   // of the block's bytes
    std::uint64_t size = 0;  // of the block's bytes
    bool taken = false;      // a thread has it
  };

  void queue(std::unique_ptr<Job> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (job->block) ++blocksQueued_;
      jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
  }

  template <typename Done>
  void wait(Done done) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done() || error_; });
    if (error_) std::rethrow_exception(error_);
  }

  // The first job no thread has taken, or null.
  Job *untaken() {
    for (auto &job : jobs_) {
      if (!job->taken) return job.get();
    }
    return nullptr;
  }

  void run() {
    z_stream zlib{};
    const int status = deflateInit2(&zlib, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::unique_lock<std::mutex> lock(mutex_);
    if (status != Z_OK && !error_) error_ = std::make_exception_ptr(zlibFailure(zlib, status));
    for (;;) {
      changed_.wait(lock, [this] { return untaken() != nullptr || stop_; });
      if (stop_) break;
      Job &job = *untaken();
      job.taken = true;
      const bool failed = error_ != nullptr;
      lock.unlock();
      std::exception_ptr error;
      try {
        if (!failed && job.block && !job.raw) deflateBlock(zlib, job);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      // Its turn: the jobs before it are written.
      changed_.wait(lock, [&] { return jobs_.front().get() == &job || stop_; });
      if (stop_) break;
      if (error && !error_) error_ = error;
      if (!error_) {
        lock.unlock();
        try {
          write(job);
        } catch (...) {
          error = std::current_exception();
        }
        lock.lock();
        if (error && !error_) error_ = error;
      }
      if (job.block) --blocksQueued_;
      jobs_.pop_front();
      changed_.notify_all();
    }
    if (status == Z_OK) deflateEnd(&zlib);
  }

  static void deflateBlock(z_stream &zlib, Job &job) {
    job.crc = crcOf(0, job.input);
    if (const int status = deflateReset(&zlib); status != Z_OK) throw zlibFailure(zlib, status);
    if (!job.dictionary.empty()) {
      const int status = deflateSetDictionary(&zlib, reinterpret_cast<const Bytef *>(job.dictionary.data()),
                                              static_cast<uInt>(job.dictionary.size()));
      if (status != Z_OK) throw zlibFailure(zlib, status);
    }
    const int flush = job.flush == Z_FINISH ? Z_FINISH : Z_SYNC_FLUSH;
    zlib.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(job.input.data()));
    zlib.avail_in = static_cast<uInt>(job.input.size());
    job.bytes.resize(deflateBound(&zlib, static_cast<uLong>(job.input.size())) + 16);
    std::size_t made = 0;
    for (;;) {
      zlib.next_out = reinterpret_cast<Bytef *>(job.bytes.data() + made);
      zlib.avail_out = static_cast<uInt>(job.bytes.size() - made);
      const int status = ::deflate(&zlib, flush);
      if (status == Z_STREAM_ERROR) throw zlibFailure(zlib, status);
      made = job.bytes.size() - zlib.avail_out;
      if (flush == Z_FINISH ? status == Z_STREAM_END : zlib.avail_out != 0) break;
      job.bytes.resize(job.bytes.size() * 2);
    }
    job.bytes.resize(made);
  }

  // Writes a job whose turn it is, with what it ends.
  void write(Job &job) {
    if (!job.block) {
      if (job.record != nullptr) job.record->offset = zip_.written_;
      zip_.emit(job.bytes);
      return;
    }
    zip_.emit(job.bytes);
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, job.crc, static_cast<z_off_t>(job.size)));
    compressed_ += job.bytes.size();
    size_ += job.size;
    if (job.flush != Z_FINISH) return;
    job.record->crc = crc_;
    job.record->compressed = compressed_;
    zip_.emit(zip_.descriptor(*job.record, crc_, compressed_, size_));
    crc_ = 0, compressed_ = 0, size_ = 0;
  }

  ZipPackage &zip_;
  // The entry being written, so far; touched only by the thread whose turn it is.
  std::uint32_t crc_ = 0;
  std::uint64_t compressed_ = 0, size_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Job>> jobs_;  // in order; the first is written next
  int blocksQueued_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread threads_[kThreads];
};

ZipPackage::Input::Input(ZipPackage &zip) : zip_(zip) {
  for (auto &buffer : buffers_) buffer = std::make_unique<char[]>(kSize);
  setp(buffers_[0].get(), buffers_[0].get() + kSize);
}

std::string_view ZipPackage::Input::swap() {
  const std::string_view taken(pbase(), used());
  current_ = (current_ + 1) % kBuffers;
  setp(buffers_[current_].get(), buffers_[current_].get() + kSize);
  return taken;
}

ZipPackage::Input::int_type ZipPackage::Input::overflow(int_type c) {
  zip_.deflateInput(Z_NO_FLUSH);
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize ZipPackage::Input::xsputn(const char *s, std::streamsize n) {
  zip_.write(std::string_view(s, static_cast<std::size_t>(n)));
  return n;
}

ZipPackage::ZipPackage(std::ostream &out, Stamp modified, Zip64 zip64)
    : out_(out), zip64_(zip64), input_(*this), stream_(&input_), writer_(std::make_unique<Writer>(*this)) {
  std::tm tm{};
  if (modified.utc) {
    ::gmtime_r(&modified.when, &tm);
  } else {
    ::localtime_r(&modified.when, &tm);
  }
  // Zip's times run from 1980 to 2107, in steps of two seconds.
  if (tm.tm_year < 80) tm = std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};
  if (tm.tm_year > 207) tm = std::tm{58, 59, 23, 31, 11, 207, 0, 0, 0, 0, nullptr};
  dosTime_ = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  dosDate_ = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

ZipPackage::~ZipPackage() = default;

bool ZipPackage::hasEntry(std::string_view name) const {
  return std::any_of(records_.begin(), records_.end(), [&](const Record &r) { return r.name == name; });
}

void ZipPackage::emit(std::string_view bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  written_ += bytes.size();
}

void ZipPackage::putEntry(std::string &header, const Record &record, bool zip64) const {
  put16(header, zip64 ? kVersionZip64 : record.method == kDeflated ? kVersionDeflated : kVersionStored);
  put16(header, record.flags);
  put16(header, record.method);
  put16(header, dosTime_);
  put16(header, dosDate_);
}

std::string ZipPackage::localHeader(const Record &record) const {
  std::string header;
  put32(header, kLocalHeader);
  putEntry(header, record, record.zip64);
  const bool streamed = (record.flags & kFlagDescriptor) != 0;
  put32(header, streamed ? 0 : record.crc);
  put32(header, streamed && !record.zip64 ? 0 : field32(record.compressed, record.zip64));
  put32(header, streamed && !record.zip64 ? 0 : field32(record.size, record.zip64));
  put16(header, static_cast<std::uint16_t>(record.name.size()));
  put16(header, record.zip64 ? 20 : 0);
  header += record.name;
  if (record.zip64) {
    put16(header, kZip64Field);
    put16(header, 16);
    put64(header, streamed ? 0 : record.size);
    put64(header, streamed ? 0 : record.compressed);
  }
  return header;
}

void ZipPackage::addStored(std::string_view name, std::string_view data) {
  if (hasEntry(name)) throw PackageError(fmt::format("cannot make the package: {} is made twice", name));
  endEntry();
  Record record;
  record.name = name;
  record.method = kStored;
  record.flags = ascii(name) ? 0 : kFlagUtf8;
  record.crc = crcOf(0, data);
  record.compressed = record.size = data.size();
  record.zip64 = data.size() >= kMax32;  // a mimetype keeps its header free of extra fields
  records_.push_back(std::move(record));
  writer_->header(localHeader(records_.back()) + std::string(data), &records_.back());
}

void ZipPackage::startEntry(std::string_view name) {
  if (hasEntry(name)) throw PackageError(fmt::format("cannot make the package: {} is made twice", name));
  endEntry();
  Record record;
  record.name = name;
  record.method = kDeflated;
  record.flags = static_cast<std::uint16_t>(kFlagDescriptor | (ascii(name) ? 0 : kFlagUtf8));
  record.zip64 = zip64_ == Zip64::Always;
  records_.push_back(std::move(record));
  writer_->header(localHeader(records_.back()), &records_.back());
  open_ = true;
}

void ZipPackage::writeLong(std::string_view bytes) {
  while (!bytes.empty()) {
    if (input_.room() == 0) deflateInput(Z_NO_FLUSH);
    const std::size_t n = std::min(bytes.size(), input_.room());
    input_.put(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
}

void ZipPackage::deflateInput(int flush) {
  if (!open_) throw PackageError("cannot make the package: bytes written outside an entry");
  writer_->waitForBuffer();  // the next buffer is free
  const std::string_view taken = input_.swap();
  records_.back().size += taken.size();
  writer_->deflate(taken, before_, flush, &records_.back());
  before_ = flush == Z_FINISH ? std::string_view() : taken;
}

void ZipPackage::endEntry() {
  if (!open_) return;
  deflateInput(Z_FINISH);
  open_ = false;
}

ZipPackage::Deflated ZipPackage::deflated(std::string_view name) const {
  const auto found =
      std::find_if(records_.begin(), records_.end(), [&](const Record &r) { return r.name == name; });
  if (!finished_ || found == records_.end() || found->method != kDeflated)
    throw PackageError(fmt::format("cannot make the package: no deflated {} to take", name));
  return {found->offset + localHeader(*found).size(), found->compressed, found->size, found->crc};
}

void ZipPackage::endEntryWith(const Deflated &tail, const Reader &read) {
  // What was written ends on a byte boundary, not the deflate stream: the
  // tail's blocks go on from there, and its last one ends it.
  deflateInput(Z_NO_FLUSH);
  Record *record = &records_.back();
  read([&](std::string_view bytes) {
    writer_->waitForBuffer();
    writer_->deflated(bytes, 0, 0, Z_NO_FLUSH, record);
  });
  writer_->waitForBuffer();
  writer_->deflated({}, tail.crc, tail.size, Z_FINISH, record);
  record->size += tail.size;
  before_ = {};
  open_ = false;
}

std::string ZipPackage::descriptor(const Record &record, std::uint32_t crc, std::uint64_t compressed,
                                   std::uint64_t size) const {
  std::string bytes;
  put32(bytes, kDataDescriptor);
  put32(bytes, crc);
  if (record.zip64 || wide(compressed) || wide(size)) {
    put64(bytes, compressed);
    put64(bytes, size);
  } else {
    put32(bytes, static_cast<std::uint32_t>(compressed));
    put32(bytes, static_cast<std::uint32_t>(size));
  }
  return bytes;
}

std::string ZipPackage::centralHeader(const Record &record) const {
  const bool wideSize = wide(record.size), wideCompressed = wide(record.compressed),
             wideOffset = wide(record.offset);
  std::string extra;
  if (wideSize) put64(extra, record.size);
  if (wideCompressed) put64(extra, record.compressed);
  if (wideOffset) put64(extra, record.offset);
  const bool zip64 = !extra.empty();
  std::string header;
  put32(header, kCentralHeader);
  put16(header, kMadeBy);
  putEntry(header, record, zip64 || record.zip64);
  put32(header, record.crc);
  put32(header, field32(record.compressed, wideCompressed));
  put32(header, field32(record.size, wideSize));
  put16(header, static_cast<std::uint16_t>(record.name.size()));
  put16(header, static_cast<std::uint16_t>(zip64 ? extra.size() + 4 : 0));
  put16(header, 0);  // comment
  put16(header, 0);  // disk
  put16(header, 0);  // internal attributes
  put32(header, kFileAttributes);
  put32(header, field32(record.offset, wideOffset));
  header += record.name;
  if (zip64) {
    put16(header, kZip64Field);
    put16(header, static_cast<std::uint16_t>(extra.size()));
    header += extra;
  }
  return header;
}

void ZipPackage::writeEnd(std::uint64_t directoryOffset, std::uint64_t directorySize) {
  const std::uint64_t count = records_.size();
  const bool zip64 =
      wide(directoryOffset) || wide(directorySize) || zip64_ == Zip64::Always || count >= kMax16;
  std::string end;
  if (zip64) {
    const std::uint64_t recordOffset = written_;
    put32(end, kZip64End);
    put64(end, 44);  // the size of the rest of this record
    put16(end, kMadeBy);
    put16(end, kVersionZip64);
    put32(end, 0);  // this disk
    put32(end, 0);  // the disk of the directory
    put64(end, count);
    put64(end, count);
    put64(end, directorySize);
    put64(end, directoryOffset);
    put32(end, kZip64Locator);
    put32(end, 0);
    put64(end, recordOffset);
    put32(end, 1);  // disks
  }
  put32(end, kEnd);
  put16(end, 0);
  put16(end, 0);
  const std::uint16_t entries = zip64 ? kMax16 : static_cast<std::uint16_t>(count);
  put16(end, entries);
  put16(end, entries);
  put32(end, field32(directorySize, zip64));
  put32(end, field32(directoryOffset, zip64));
  put16(end, 0);  // comment
  emit(end);
}

void ZipPackage::finish() {
  if (finished_) return;
  endEntry();
  writer_->waitAll();  // the writer is done with out_, and with the records
  finished_ = true;
  const std::uint64_t directoryOffset = written_;
  std::string directory;
  for (const Record &record : records_) {
    directory += centralHeader(record);
    if (directory.size() >= kOutput) {
      emit(directory);
      directory.clear();
    }
  }
  emit(directory);
  writeEnd(directoryOffset, written_ - directoryOffset);
}

}  // namespace en4::converter
