// `en4 info`: what a file holds, read without the filter. The records are
// walked by the filter's own framing rules (decode/vs_en4_framing.h), the
// walk its section scan makes: each record at the end of the one before. The
// record reader reads every record so too, except that it leaves a text
// record where the text run stopped, which is the payload's end unless the
// payload is damaged (operands reaching past it) or longer than 32768 bytes,
// which the verdict reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/vs_en4_framing.h"
#include "en4/host/detect.h"

namespace en4::converter {

using RecordKind = en4::framing::RecordKind;
inline constexpr std::size_t kRecordKinds = 6;

std::string_view kindName(RecordKind kind);

// The kind of a record from its length word and its two flag bytes as stored.
inline RecordKind classifyRecord(std::uint16_t length, std::uint8_t flag1, std::uint8_t flag2) {
  return en4::framing::ClassifyRecord(length, flag1, flag2);
}

// The records from `start` on, one at a time, by the framing's walk.
class RecordWalker {
 public:
  struct Record {
    std::uint64_t offset;       // of the length word
    std::uint16_t length;       // payload length
    std::uint8_t flag1, flag2;  // as stored (0 for the end marker)
    RecordKind kind;
    bool truncated;  // the payload runs past the end of the input
  };
  enum class Stop { EndMarker, EndOfInput };

  RecordWalker(std::span<const std::uint8_t> bytes, std::uint64_t start);

  // The next record; nothing once the end marker or the end of the input has
  // been reached. The end marker itself is returned as a record.
  std::optional<Record> next();

  // Why the walk ended and where: the offset of the end marker, or the
  // offset at which a record header met the end of the input.
  std::optional<Stop> stop() const { return stop_; }
  std::uint64_t stopOffset() const { return stopOffset_; }

 private:
  std::span<const std::uint8_t> bytes_;
  en4::framing::BytesSource source_;
  std::optional<Stop> stop_;
  std::uint64_t stopOffset_ = 0;
};

struct FontInfo {
  std::uint16_t id;
  std::int16_t sizeTenths;
  std::int16_t height;  // size / 10, truncated toward zero
};

struct DocumentInfo {
  static constexpr std::size_t kHeaderSize = en4::framing::kFileHeaderSize;
  std::uint64_t fileSize = 0;
  en4::host::Verdict verdict;
  bool isDocument = false;        // the filter opens it: the verdict is not NotADocument
  std::string notDocumentReason;  // set when isDocument is false

  std::vector<std::uint8_t> header;  // up to the first 11 bytes
  std::uint16_t textStartWord = 0;
  std::uint64_t textStart = 0;

  // Filled for documents only.
  std::array<std::uint64_t, kRecordKinds> counts{};
  std::uint64_t records = 0;
  RecordWalker::Stop stop = RecordWalker::Stop::EndOfInput;
  std::uint64_t stopOffset = 0;  // of the end marker, or of the header that met the end of the input
  std::optional<std::uint64_t> truncatedRecord;  // offset of a record whose payload runs past the end

  std::optional<std::uint64_t> fontTableOffset;  // of the font table record
  std::int16_t fontCount = 0;                    // the count the table states
  std::vector<FontInfo> fonts;                   // the entries the filter loads (at most 99)
  bool fontTableTruncated = false;               // entries run past the end of the input

  std::uint64_t count(RecordKind kind) const { return counts[static_cast<std::size_t>(kind)]; }
};

DocumentInfo inspect(std::span<const std::uint8_t> bytes);

// "document", "damaged: <reason>" or "not a document: <reason>".
std::string verdictText(const en4::host::Verdict &verdict);

// The report `en4 info` prints, ending with a newline. `name` is the file as
// the user named it.
std::string formatInfo(const DocumentInfo &info, std::string_view name);

}  // namespace en4::converter
