/*
 * Gathers what a file's bytes hold into a DocumentInfo and then words it as a report. inspect
 * takes the verdict from host::detect, steps through the records with RecordWalker and, at the
 * first matching record, has loadFontTable read the fonts. formatInfo works from the filled
 * DocumentInfo alone and never sees the bytes, so whatever it is to print must be stored there
 * first.
 */
#include "info.h"

#include <fmt/format.h>

namespace en4::converter {

namespace {

namespace framing = en4::framing;

// Limits the entries loaded, not the count reported: a table stating 120 fonts shows as 99 loaded
// of 120 listed.
constexpr std::size_t kMaxFonts = 99;

// Low byte first: 34 12 gives 0x1234. There is no bounds check here, so each caller first makes
// sure that at + 2 does not pass the end.
std::uint16_t le16(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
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

RecordWalker::RecordWalker(std::span<const std::uint8_t> bytes, std::uint64_t start)
    : bytes_(bytes), source_(bytes.data(), bytes.size()) {
  source_.SeekTo(static_cast<std::uint32_t>(start));
}

std::optional<RecordWalker::Record> RecordWalker::next() {
  if (stop_) return std::nullopt;
  // One step of the framing's walk: a record, and the source on the next header.
  std::optional<Record> record;
  // The callback returns false to end the walk after a single record. If it was not called, the
  // walk met the end marker or the end of the input, and the returned WalkEnd says which and
  // where.
  const framing::WalkEnd end =
      framing::WalkRecords(source_, [&](const framing::RecordHeader &h, std::uint32_t payload) {
        // The walk passes the payload's offset, so the header size is taken off to get the length
        // word's; the stored flag bytes are the third and fourth of the header.
        const std::uint64_t at = payload - framing::kRecordHeaderSize;
        record = Record{at,
                        h.length,
                        bytes_[at + 2],
                        bytes_[at + 3],
                        framing::Classify(h.length, h.m1, h.m2),
                        std::uint64_t{payload} + h.length > bytes_.size()};
        return false;
      });
  if (record) return record;
  // Set before the end marker is returned as a record, so that the call after it yields nothing.
  stop_ = end.stop == framing::WalkStop::EndMarker ? Stop::EndMarker : Stop::EndOfInput;
  stopOffset_ = end.offset;
  if (*stop_ == Stop::EndOfInput) return std::nullopt;
  // The marker's flag bytes are read and ignored; a marker whose flag bytes
  // are missing still ends the body as a marker.
  return Record{end.offset, framing::kEndMarker, 0, 0, RecordKind::EndMarker, false};
}

namespace {

// The count is a 16-bit word 5 bytes into the payload; 13-byte entries follow from byte 7, each
// with its id at 0 and its size at 4. With the payload at 100, the count is at 105 and the second
// entry at 120, its size at 124. Only an entry's first 6 bytes must be present, and those loaded
// before a cut are kept.
void loadFontTable(std::span<const std::uint8_t> b, std::uint64_t payload, DocumentInfo &info) {
  const std::uint64_t countAt = payload + 5;
  if (countAt + 2 > b.size()) {
    // The count reads as negative at the end of the input: no entries.
    info.fontCount = 0;
    info.fontTableTruncated = true;
    return;
  }
  info.fontCount = static_cast<std::int16_t>(le16(b, countAt));
  // The count is signed, so a stored 0xffff reads as -1 and loads nothing.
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

// The header fields are filled whatever the verdict, but the records are walked only for a
// document, damaged ones included; otherwise the record and font fields keep their defaults.
DocumentInfo inspect(std::span<const std::uint8_t> bytes) {
  DocumentInfo info;
  info.fileSize = bytes.size();
  info.verdict = en4::host::detect(bytes);
  info.header.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min(bytes.size(), DocumentInfo::kHeaderSize)));
  if (bytes.size() >= framing::kTextStartAt + 2) {
    info.textStartWord = le16(bytes, framing::kTextStartAt);
    info.textStart = framing::TextStart(info.textStartWord);
  }
  if (info.verdict.kind == en4::host::Verdict::Kind::NotADocument) {
    info.notDocumentReason = info.verdict.reason;
    return info;
  }
  info.isDocument = true;

  RecordWalker walker(bytes, info.textStart);
  while (auto record = walker.next()) {
    // The end marker comes through here too, so it is part of both the count by kind and the
    // total.
    ++info.counts[static_cast<std::size_t>(record->kind)];
    ++info.records;
    if (record->truncated && !info.truncatedRecord) info.truncatedRecord = record->offset;
    // The first font table candidate with kind byte 9 holds the font table;
    // no later one is looked at.
    const std::uint64_t payload = record->offset + framing::kRecordHeaderSize;
    const std::uint64_t kindAt = payload + framing::kFontTableKindAt;
    // The walker keeps flag1 as stored, so the mask is applied here before the candidate test.
    const framing::RecordHeader h{record->length,
                                  static_cast<std::uint8_t>(record->flag1 & framing::kFlag1Mask), 0, false};
    // The end marker is left out because its length field holds the marker value, not a payload
    // size. The bounds check must precede the read of the kind byte, as a truncated record can end
    // before it.
    if (!info.fontTableOffset && record->kind != RecordKind::EndMarker && framing::IsFontTableCandidate(h) &&
        kindAt < bytes.size() && bytes[kindAt] == framing::kFontTableKind) {
      info.fontTableOffset = record->offset;
      loadFontTable(bytes, payload, info);
    }
  }
  // The loop ends only when next() returns nothing, and by then the walker has set its stop
  // reason.
  info.stop = *walker.stop();
  info.stopOffset = walker.stopOffset();
  return info;
}

namespace {

// Takes the bytes from `from` up to but not including `to`, cut at the end of b. For 6 to 11, a
// 7-byte header gives one byte and a 5-byte one "(missing)".
std::string hexBytes(const std::vector<std::uint8_t> &b, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < b.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{:02x}", b[i]);
  }
  return out.empty() ? "(missing)" : out;
}

}  // namespace

std::string verdictText(const en4::host::Verdict &verdict) {
  switch (verdict.kind) {
    case en4::host::Verdict::Kind::NotADocument: return "not a document: " + verdict.reason;
    case en4::host::Verdict::Kind::Damaged: return "damaged: " + verdict.reason;
    case en4::host::Verdict::Kind::Document: break;
  }
  return "document";
}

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
  line("verdict: " + verdictText(info.verdict));
  if (info.header.empty()) return out;

  line(fmt::format("header bytes 0-2: {}", hexBytes(info.header, 0, 3)));
  if (info.header.size() >= 5) {
    // From 0x8000 up the word is negative as a signed value, which the other branch shows as well:
    // bytes f0 ff read as -16.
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
    // Some bytes were left, but too few for a header, as when the walk stops at 98 in a 100-byte
    // file.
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
  // The two numbers differ when the table is cut short, states more than 99 entries or has a
  // negative count.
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
