#include "paragraphs.h"

#include <ctime>

namespace en4::host::documents {

namespace {

std::string FormatTime(std::time_t when, const char *format) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return "?";
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
  return std::string(buf, n);
}

}  // namespace

FieldTexts MakeFieldTexts(const DocumentOptions &options) {
  if (options.fields == DocumentOptions::Fields::Placeholder) return {"[date]", "[time]"};
  const std::time_t when = options.now != 0 ? options.now : std::time(nullptr);
  return {FormatTime(when, "%Y-%m-%d"), FormatTime(when, "%H:%M")};
}

ParagraphSink::ParagraphSink(const DocumentOptions &options)
    : codePage_(options.encoding), fields_(MakeFieldTexts(options)) {}

void ParagraphSink::beginContent() {
  if (open_) return;
  paragraph_.format = format_;
  open_ = true;
}

void ParagraphSink::addText(const std::string &utf8, int columns) {
  if (finished_) return;
  beginContent();
  auto &pieces = paragraph_.pieces;
  if (!pieces.empty() && pieces.back().kind == Piece::Kind::Text && pieces.back().style == style_) {
    pieces.back().text += utf8;
    pieces.back().columns += columns;
    return;
  }
  pieces.push_back(Piece{Piece::Kind::Text, style_, utf8, columns});
}

void ParagraphSink::addPiece(Piece::Kind kind) {
  if (finished_) return;
  beginContent();
  paragraph_.pieces.push_back(Piece{kind, style_, {}, 0});
}

void ParagraphSink::charOut(std::int32_t ch) {
  if (ch >= 0 && ch <= 255) {
    const auto code = static_cast<std::uint8_t>(ch);
    addText(codePage_.utf8(code), codePage_.columns(code));
  } else {
    std::string replacement;
    AppendUtf8(replacement, kReplacement);
    addText(replacement, 1);
  }
}

void ParagraphSink::specialChar(std::int32_t code, std::int32_t) {
  switch (code) {
    case so::kSpecialTab: addPiece(Piece::Kind::Tab); break;
    case so::kSpecial4: addPiece(Piece::Kind::PageBreak); break;
    case so::kSpecial6: addText("\u2022", 1); break;
    case so::kSpecial7: addText(codePage_.utf8(0xC4), codePage_.columns(0xC4)); break;
    case so::kSpecialDate: addText(fields_.date, CountCodePoints(fields_.date)); break;
    case so::kSpecialTime: addText(fields_.time, CountCodePoints(fields_.time)); break;
    default: break;
  }
}

void ParagraphSink::charAttr(std::int32_t attr, std::int32_t on) {
  if (on != 0) {
    style_.attrs |= AttrBit(attr);
  } else {
    style_.attrs &= ~AttrBit(attr);
  }
}

void ParagraphSink::charHeight(std::int32_t height) { style_.height = height > 0 ? height : 0; }

void ParagraphSink::fontById(std::int32_t id) { style_.font = id; }

void ParagraphSink::paraAlign(std::int32_t align) { format_.align = align; }

void ParagraphSink::paraIndents(std::int32_t left, std::int32_t right, std::int32_t first) {
  // Before the first ruler, and for a ruler whose right margin lies at or left
  // of its left margin, the right indent leaves no room for text: such
  // paragraphs run to the right edge of the page.
  if (left + right >= so::kPageTwips) right = 0;
  if (first >= 0) rulerFirst_ = first;
  format_.left = left;
  format_.right = right;
  format_.first = first >= 0 ? first : rulerFirst_;
  if (open_) {
    paragraph_.format.left = left;
    paragraph_.format.right = right;
  }
}

void ParagraphSink::startTabs() {
  pendingTabs_.clear();
  inTabs_ = true;
}

void ParagraphSink::tabStop(const TabStopOut &stop) {
  const TabStop tab{stop.type, stop.type == 4 ? stop.character : 0, stop.position};
  if (inTabs_) {
    pendingTabs_.push_back(tab);
  } else {
    format_.tabs.push_back(tab);
  }
}

void ParagraphSink::endTabs() {
  if (!inTabs_) return;
  format_.tabs = pendingTabs_;
  inTabs_ = false;
}

void ParagraphSink::paraSpacing(std::int32_t, std::int32_t twips, std::int32_t, std::int32_t) {
  if (twips > 0) format_.spacing = twips;
}

void ParagraphSink::endParagraph(bool ended) {
  if (!open_) paragraph_.format = format_;
  paragraph_.ended = ended;
  writeParagraph(paragraph_);
  paragraph_ = Paragraph{};
  open_ = false;
}

std::int32_t ParagraphSink::breakOut(std::int32_t type, std::int32_t) {
  if (finished_) return 0;
  if (type == so::kBreakParagraph) {
    endParagraph(true);
  } else if (type == so::kBreakDocument && open_) {
    endParagraph(false);
  }
  return 0;
}

void ParagraphSink::finish() {
  if (finished_) return;
  if (open_) endParagraph(false);
  finished_ = true;
  writeClosing();
}

}  // namespace en4::host::documents
