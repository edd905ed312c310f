// What a file is: not a document, a damaged document, or a document.
//
// The filter opens any file whose header bytes 6 to 10 are there and zero,
// and reads whatever follows by its record rules; these routines say, beside
// it, whether the file is a document the filter reads as its writer meant.
//
//   NotADocument  the filter's open refuses it: the file is shorter than the
//                 11-byte header, or a header byte 6 to 10 is not zero.
//   Damaged       the filter opens it, but its records do not frame cleanly
//                 from the text start to an end marker inside the file. The
//                 first of these found is reported, in this order:
//                 - the text start lies inside the 11-byte header, or at or
//                   past the end of the file (a text start word of 0x8000 or
//                   more reads as negative and lies past the end of any file);
//                 - a record's payload runs past the end of the file;
//                 - a text record holds more than 32768 payload bytes, so
//                   that its next record is read from inside it;
//                 - a record header is cut short by the end of the file;
//                 - the records end exactly at the end of the file with no
//                   end marker;
//                 - the end marker is cut short by the end of the file.
//                 A file of zeros is damaged: its text start is 0.
//   Document      everything else. Bytes after the end marker are allowed:
//                 the filter never reads them, and writers pad files.
//
// The verdict is about the framing only: what records hold is not judged.
// Files above 4 GiB, beyond the reader's 32-bit positions, are damaged.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "en4/host/export.h"
#include "en4/host/files.h"

namespace en4::host {

struct Verdict {
  enum class Kind { NotADocument, Damaged, Document };
  Kind kind = Kind::Document;
  std::string reason;  // what is wrong, e.g. "the record at offset 40 runs past ..."; empty for a document
  std::uint64_t offset = 0;  // file offset where the fault lies; 0 for a document
};

// The full check over the whole file.
EN4_HOST_API Verdict detect(std::span<const std::uint8_t> bytes);
// The same through the file's own operations, in buffered reads; a read that
// fails counts as the end of the file, so the verdict holds only while the
// file's readError() is 0. Leaves the file's position elsewhere.
EN4_HOST_API Verdict detect(HostFile &file);

// The cheap check from the header alone: `header` holds the file's first
// bytes (the first 11, or the whole file when it is shorter) and `fileSize`
// its size. Says NotADocument, Damaged for a text start outside the file or
// inside the header, and Document otherwise: the records are not looked at.
EN4_HOST_API Verdict detectHeader(std::span<const std::uint8_t> header, std::uint64_t fileSize);

// detect(file)'s verdict, taken from a reading of the file (a conversion's)
// rather than from a reading of its own, so that the file is read once. The
// header is judged at once; the records are walked in the bytes of each read
// made through reads() as the read comes, a record header that one read ends
// inside being joined to the next read when that goes on from there. What
// the reads did not reach in order (a reading that stopped early, or skipped
// ahead past the next record header) is walked by verdict() from where the
// walk stopped, through the file's own reads.
class EN4_HOST_API ReadingCheck {
 public:
  // Learns the file's size and reads its header, as detect(file) does, and
  // leaves the file's position at 0. A read that fails shows in the file's
  // readError(), as for every read made through reads().
  explicit ReadingCheck(HostFile &file);
  ~ReadingCheck();
  ReadingCheck(const ReadingCheck &) = delete;
  ReadingCheck &operator=(const ReadingCheck &) = delete;

  // The verdict once it is known, null before: right after construction
  // when the header decides it (not a document, a text start outside the
  // file, a size that cannot be learnt), and otherwise once the reads have
  // walked the records to their end or to a damaged one.
  const Verdict *decided() const;
  // The file to read: its operations are those of the file, its reads are
  // walked. It lives as long as the check.
  HostFile &reads();
  // detect(file)'s verdict, once the reading is over; it holds only while
  // the file's readError() is 0.
  Verdict verdict();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace en4::host
