// A zip archive written straight into a stream as its entries arrive, with
// flat memory.
//
// A stored entry is written whole, its CRC and sizes in its local header (the
// `mimetype` of ODF and EPUB packages, which readers look for at a fixed
// place). A deflated entry streams: its bytes are compressed with zlib as
// they are written, the CRC is computed as they go, and the CRC and sizes
// follow the data in a data descriptor. The central directory, written by
// finish(), holds them all. Deflating and writing run on threads of their
// own, behind the bytes being written. Zip64 records appear only where a size, an
// offset or the number of entries does not fit the classic fields (an entry
// whose sizes pass 4 GiB then has 8-byte sizes in its data descriptor).
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>

namespace en4::converter {

// The media types of the packages en4 makes: each package's `mimetype` entry.
inline constexpr const char *kOdtMediaType = "application/vnd.oasis.opendocument.text";
inline constexpr const char *kEpubMediaType = "application/epub+zip";

// A failure to put a package together; the message says what and why.
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The time a package is stamped with; `utc`: zip's date and time give it
// in UTC rather than in local time.
struct Stamp {
  std::time_t when = 0;
  bool utc = false;
};

class ZipPackage {
 public:
  // The deflate level of every deflated entry: the fastest, which packs the
  // documents' XML to about a fifth and keeps a package as quick to make as
  // the text.
  static constexpr int kLevel = 1;

  enum class Zip64 {
    AsNeeded,  // only where a value does not fit
    Always,    // in every entry and the end of the archive (to check how readers take them)
  };

  // `modified`: the time every entry is stamped with, as zip keeps it: in
  // local time, or in UTC. What is written to `out` is for its owner to
  // check.
  ZipPackage(std::ostream &out, Stamp modified, Zip64 zip64 = Zip64::AsNeeded);
  ~ZipPackage();
  ZipPackage(const ZipPackage &) = delete;
  ZipPackage &operator=(const ZipPackage &) = delete;

  // Writes the entry `name` holding `data`, uncompressed; ends the open one.
  void addStored(std::string_view name, std::string_view data);
  // Starts the deflated entry `name`, which ends the open one; write() and
  // stream() fill it. Throws PackageError for a name given twice.
  void startEntry(std::string_view name);
  // Bytes into the open entry.
  void write(std::string_view bytes) {
    if (bytes.size() <= input_.room()) {
      input_.put(bytes);
      return;
    }
    writeLong(bytes);
  }
  // The open entry as a stream, valid until the entry ends.
  std::ostream &stream() { return stream_; }
  // The bytes written into the open entry so far.
  std::uint64_t entrySize() const { return open_ ? records_.back().size + input_.used() : 0; }
  bool hasEntry(std::string_view name) const;

  // Ends the open entry and writes the central directory. Throws
  // PackageError; nothing can be added afterwards.
  void finish();

  // Where the deflated bytes of an entry lie in a finished archive, and
  // what they stand for.
  struct Deflated {
    std::uint64_t offset = 0, compressed = 0, size = 0;
    std::uint32_t crc = 0;
  };
  // The deflated entry `name` of this package, once finished. Throws
  // PackageError when there is none.
  Deflated deflated(std::string_view name) const;
  // Ends the open entry with the deflated bytes of an entry of another
  // package (`tail`), which `read` hands to the function it is given, in
  // order: the entry holds what was written into it, then what `tail`
  // stands for. So a long entry can be deflated before the bytes that are
  // to come first in it are known.
  using Reader = std::function<void(const std::function<void(std::string_view)> &)>;
  void endEntryWith(const Deflated &tail, const Reader &read);

 private:
  struct Record {
    std::string name;
    std::uint16_t method = 0, flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0, size = 0, offset = 0;
    bool zip64 = false;  // its local header has a zip64 field
  };

  // The open entry's uncompressed bytes, gathered before they are deflated,
  // in one of a ring of buffers while those before it are deflated (an
  // entry's short end among them, so that a new entry need not wait); also
  // the put area of stream().
  class Input final : public std::streambuf {
   public:
    static constexpr std::size_t kSize = 128 * 1024;
    static constexpr int kBuffers = 4;
    explicit Input(ZipPackage &zip);
    std::size_t room() const { return static_cast<std::size_t>(epptr() - pptr()); }
    std::size_t used() const { return static_cast<std::size_t>(pptr() - pbase()); }
    void put(std::string_view bytes) {
      std::memcpy(pptr(), bytes.data(), bytes.size());
      pbump(static_cast<int>(bytes.size()));
    }
    // What the buffer holds; writing goes on in the next one, empty, which
    // must be free.
    std::string_view swap();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *s, std::streamsize n) override;

   private:
    ZipPackage &zip_;
    std::unique_ptr<char[]> buffers_[kBuffers];
    int current_ = 0;
  };
  class Writer;

  void writeLong(std::string_view bytes);
  void deflateInput(int flush);
  void endEntry();
  void emit(std::string_view bytes);
  // The fields local and central headers share: the version needed to
  // extract, flags, method, time and date.
  void putEntry(std::string &header, const Record &record, bool zip64) const;
  std::string localHeader(const Record &record) const;
  std::string descriptor(const Record &record, std::uint32_t crc, std::uint64_t compressed,
                         std::uint64_t size) const;
  std::string centralHeader(const Record &record) const;
  void writeEnd(std::uint64_t directoryOffset, std::uint64_t directorySize);
  bool wide(std::uint64_t value) const { return zip64_ == Zip64::Always || value >= 0xFFFFFFFFu; }

  std::ostream &out_;
  Zip64 zip64_;
  std::uint16_t dosTime_ = 0, dosDate_ = 0;
  // Bytes written to out_. The writer's thread writes, and sets each
  // record's offset, CRC and compressed size, until finish() waits for it.
  std::uint64_t written_ = 0;
  std::deque<Record> records_;  // where they stay while the writer fills them in
  bool open_ = false;           // records_.back() is being written; its size so far
  std::string_view before_;     // the open entry's block before the one being gathered
  Input input_;
  std::ostream stream_;
  // Last, so that it is gone (its thread joined) before the buffers it reads.
  std::unique_ptr<Writer> writer_;
  bool finished_ = false;
};

}  // namespace en4::converter
