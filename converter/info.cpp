#include "info.h"

#include <fmt/format.h>

namespace en4::converter {

namespace {

constexpr std::uint16_t kEndMarker = 0xFFFF;
constexpr std::size_t kMaxFonts = 99;

std::uint16_t le16(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The length word as the filter's 16-bit reader sees it near the end of the
// input: one byte a left reads as a - 256, none as -257.
std::uint16_t lengthWord(std::span<const std::uint8_t> b, std::uint64_t at) {
  if (at + 2 <= b.size()) return le16(b, at);
  if (at + 1 == b.size()) return static_cast<std::uint16_t>(0xFF00u | b[at]);
  return 0xFEFF;
}

}  // namespace

std::string_view kindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::Empty: return "empty";
    case RecordKind::EndMarker: return "end marker";
    case RecordKind::Ruler: return "ruler";
    case RecordKind::Text: return "text";
    case RecordKind::Spec: return "spec";
    case RecordKind::Other: break;
  }
  return "other";
}

RecordKind classifyRecord(std::uint16_t length, std::uint8_t flag1, std::uint8_t flag2) {
  const unsigned m1 = flag1 & 0xEFu;
  const unsigned m2 = flag2 & 0x5Au;
  if (length == 0) return RecordKind::Empty;
  if (length == kEndMarker) return RecordKind::EndMarker;
  if ((m1 & 0x08u) && !(m2 & 0x02u)) return RecordKind::Ruler;
  if ((m1 & ~0x04u) == 0 && (m2 & ~0x10u) == 0) return RecordKind::Text;
  if (m1 == 0xC0u && m2 == 0x48u) return RecordKind::Spec;
  return RecordKind::Other;
}

std::uint64_t textStartPosition(std::uint16_t word) {
  const auto seekPos = static_cast<std::int32_t>(static_cast<std::int16_t>(word));
  return static_cast<std::uint32_t>(seekPos);
}

std::optional<RecordWalker::Record> RecordWalker::next() {
  if (stop_) return std::nullopt;
  const std::uint64_t at = pos_;
  const std::uint16_t length = at < bytes_.size() ? lengthWord(bytes_, at) : 0xFEFF;
  if (length == kEndMarker) {
    // The flag bytes are read and ignored; a marker whose flag bytes are
    // missing still ends the body as a marker.
    stop_ = Stop::EndMarker;
    stopOffset_ = at;
    return Record{at, length, 0, 0, RecordKind::EndMarker, false};
  }
  if (at + 4 > bytes_.size()) {
    stop_ = Stop::EndOfInput;
    stopOffset_ = at;
    return std::nullopt;
  }
  const std::uint8_t flag1 = bytes_[at + 2], flag2 = bytes_[at + 3];
  pos_ = at + 4 + length;
  return Record{at, length, flag1, flag2, classifyRecord(length, flag1, flag2), pos_ > bytes_.size()};
}

namespace {

void loadFontTable(std::span<const std::uint8_t> b, std::uint64_t payload, DocumentInfo &info) {
  const std::uint64_t countAt = payload + 5;
  if (countAt + 2 > b.size()) {
    // The count reads as negative at the end of the input: no entries.
    info.fontCount = 0;
    info.fontTableTruncated = true;
    return;
  }
  info.fontCount = static_cast<std::int16_t>(le16(b, countAt));
  const std::size_t n =
      info.fontCount > 0 ? std::min<std::size_t>(static_cast<std::size_t>(info.fontCount), kMaxFonts) : 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t entry = payload + 7 + 13 * i;
    if (entry + 6 > b.size()) {
      info.fontTableTruncated = true;
      return;
    }
    const auto size = static_cast<std::int16_t>(le16(b, entry + 4));
    info.fonts.push_back(FontInfo{le16(b, entry), size, static_cast<std::int16_t>(size / 10)});
  }
}

}  // namespace

DocumentInfo inspect(std::span<const std::uint8_t> bytes) {
  DocumentInfo info;
  info.fileSize = bytes.size();
  info.header.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min(bytes.size(), DocumentInfo::kHeaderSize)));
  if (bytes.size() >= 5) {
    info.textStartWord = le16(bytes, 3);
    info.textStart = textStartPosition(info.textStartWord);
  }
  if (bytes.size() < DocumentInfo::kHeaderSize) {
    info.notDocumentReason = fmt::format("shorter than the {}-byte header", DocumentInfo::kHeaderSize);
    return info;
  }
  for (std::size_t i = 6; i < DocumentInfo::kHeaderSize; ++i) {
    if (bytes[i] != 0) {
      info.notDocumentReason = "header bytes 6 to 10 are not all zero";
      return info;
    }
  }
  info.isDocument = true;

  RecordWalker walker(bytes, info.textStart);
  while (auto record = walker.next()) {
    ++info.counts[static_cast<std::size_t>(record->kind)];
    ++info.records;
    if (record->truncated && !info.truncatedRecord) info.truncatedRecord = record->offset;
    // The first record with bit 0x80 in its first flag byte, a length above
    // 15 and kind byte 9 holds the font table; no later one is looked at.
    if (!info.fontTableOffset && record->kind != RecordKind::EndMarker && (record->flag1 & 0x80u) &&
        record->length > 15) {
      const std::uint64_t payload = record->offset + 4;
      if (payload + 2 < bytes.size() && bytes[payload + 2] == 9) {
        info.fontTableOffset = record->offset;
        loadFontTable(bytes, payload, info);
      }
    }
  }
  info.stop = *walker.stop();
  info.stopOffset = walker.stopOffset();
  return info;
}

namespace {

std::string hexBytes(const std::vector<std::uint8_t> &b, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < b.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{:02x}", b[i]);
  }
  return out.empty() ? "(missing)" : out;
}

}  // namespace

std::string formatInfo(const DocumentInfo &info, std::string_view name) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out += text;
    out += '\n';
  };
  line(fmt::format("file: {}", name));
  line(fmt::format("size: {} bytes", info.fileSize));
  if (!info.isDocument) {
    line(fmt::format("format: not an Enable Word Processor 4.x document ({})", info.notDocumentReason));
  } else {
    line("format: Enable Word Processor 4.x document");
  }
  if (info.header.empty()) return out;

  line(fmt::format("header bytes 0-2: {}", hexBytes(info.header, 0, 3)));
  if (info.header.size() >= 5) {
    if (info.textStartWord < 0x8000) {
      line(fmt::format("text start: {} (bytes 3-4: {})", info.textStart, hexBytes(info.header, 3, 5)));
    } else {
      line(fmt::format("text start: {} (bytes 3-4: {}: reads as {}, past the end of the file)",
                       info.textStart, hexBytes(info.header, 3, 5),
                       static_cast<std::int16_t>(info.textStartWord)));
    }
  }
  line(fmt::format("header byte 5: {}", hexBytes(info.header, 5, 6)));
  line(fmt::format("header bytes 6-10: {}", hexBytes(info.header, 6, 11)));
  if (!info.isDocument) return out;

  line(fmt::format("records: {}", info.records));
  for (RecordKind kind : {RecordKind::Text, RecordKind::Empty, RecordKind::Ruler, RecordKind::Spec,
                          RecordKind::Other, RecordKind::EndMarker}) {
    line(fmt::format("  {}: {}", kindName(kind), info.count(kind)));
  }
  if (info.stop == RecordWalker::Stop::EndMarker) {
    line(fmt::format("end: end marker at offset {}", info.stopOffset));
  } else if (info.stopOffset < info.fileSize) {
    line(fmt::format("end: end of input inside the record header at offset {}, no end marker",
                     info.stopOffset));
  } else {
    line(fmt::format("end: end of input at offset {}, no end marker", info.fileSize));
  }
  if (info.truncatedRecord) {
    line(fmt::format("truncated: the record at offset {} runs past the end of the file",
                     *info.truncatedRecord));
  }
  if (!info.fontTableOffset) {
    line("fonts: no font table");
    return out;
  }
  line(fmt::format("fonts: {} loaded of {} listed (table at offset {})", info.fonts.size(), info.fontCount,
                   *info.fontTableOffset));
  for (std::size_t i = 0; i < info.fonts.size(); ++i) {
    const FontInfo &f = info.fonts[i];
    line(fmt::format("  {}: id {}, size {} (height {})", i, f.id, f.sizeTenths, f.height));
  }
  if (info.fontTableTruncated) line("  (the table runs past the end of the file)");
  return out;
}

}  // namespace en4::converter
