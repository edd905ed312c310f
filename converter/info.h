// `en4 info`: what a file holds, read without the filter. The record walker
// follows the body's framing from the text start the way the filter's record
// reader does, so the counts it gives are the records the filter will see.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace en4::converter {

enum class RecordKind { Empty, EndMarker, Ruler, Text, Spec, Other };
inline constexpr std::size_t kRecordKinds = 6;

std::string_view kindName(RecordKind kind);

// The kind of a record from its length word and its two flag bytes as stored.
RecordKind classifyRecord(std::uint16_t length, std::uint8_t flag1, std::uint8_t flag2);

// The file offset reading starts at for a header's text start word: the word
// is a signed 16-bit value, and the position it gives is taken as unsigned
// 32-bit, so a word of 0x8000 or more lies past the end of any real file.
std::uint64_t textStartPosition(std::uint16_t word);

class RecordWalker {
 public:
  struct Record {
    std::uint64_t offset;  // of the length word
    std::uint16_t length;  // payload length
    std::uint8_t flag1, flag2;
    RecordKind kind;
    bool truncated;  // the payload runs past the end of the input
  };
  enum class Stop { EndMarker, EndOfInput };

  RecordWalker(std::span<const std::uint8_t> bytes, std::uint64_t start) : bytes_(bytes), pos_(start) {}

  // The next record; nothing once the end marker or the end of the input has
  // been reached. The end marker itself is returned as a record.
  std::optional<Record> next();

  // Why the walk ended and where: the offset of the end marker, or the
  // offset at which a record header met the end of the input.
  std::optional<Stop> stop() const { return stop_; }
  std::uint64_t stopOffset() const { return stopOffset_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_;
  std::optional<Stop> stop_;
  std::uint64_t stopOffset_ = 0;
};

struct FontInfo {
  std::uint16_t id;
  std::int16_t sizeTenths;
  std::int16_t height;  // size / 10, truncated toward zero
};

struct DocumentInfo {
  static constexpr std::size_t kHeaderSize = 11;

  std::uint64_t fileSize = 0;
  bool isDocument = false;
  std::string notDocumentReason;  // set when isDocument is false

  std::vector<std::uint8_t> header;  // up to the first 11 bytes
  std::uint16_t textStartWord = 0;
  std::uint64_t textStart = 0;

  // Filled for documents only.
  std::array<std::uint64_t, kRecordKinds> counts{};
  std::uint64_t records = 0;
  RecordWalker::Stop stop = RecordWalker::Stop::EndOfInput;
  std::uint64_t stopOffset = 0;
  std::optional<std::uint64_t> truncatedRecord;  // offset of a record whose payload runs past the end

  std::optional<std::uint64_t> fontTableOffset;  // of the font table record
  std::int16_t fontCount = 0;                    // the count the table states
  std::vector<FontInfo> fonts;                   // the entries the filter loads (at most 99)
  bool fontTableTruncated = false;               // entries run past the end of the input

  std::uint64_t count(RecordKind kind) const { return counts[static_cast<std::size_t>(kind)]; }
};

DocumentInfo inspect(std::span<const std::uint8_t> bytes);

// The report `en4 info` prints, ending with a newline. `name` is the file as
// the user named it.
std::string formatInfo(const DocumentInfo &info, std::string_view name);

}  // namespace en4::converter
