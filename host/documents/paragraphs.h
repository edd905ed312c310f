// The part the generators share: it gathers the output calls into
// paragraphs, each with the format it is shown in, and hands every finished
// paragraph to the generator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "code_page.h"
#include "en4/host/documents.h"
#include "en4/host/sink.h"

namespace en4::host::documents {

// Character attributes as a bit set: bit n stands for attribute n.
constexpr std::uint32_t AttrBit(std::int32_t attr) {
  return attr >= 0 && attr < 32 ? (1u << static_cast<unsigned>(attr)) : 0u;
}

struct Style {
  std::uint32_t attrs = 0;  // attributes switched on
  std::int32_t font = -1;   // font id; -1 before the first font change
  std::int32_t height = 0;  // points; 0 for the page's own size
  bool operator==(const Style &) const = default;
};

struct Piece {
  enum class Kind { Text, Tab, PageBreak };
  Kind kind = Kind::Text;
  Style style;
  std::string text;  // UTF-8, for Kind::Text
  int columns = 0;   // code points in `text`
};

struct TabStop {
  std::int32_t type = 1;       // 1 left, 2 left, 3 centre, 4 aligned on `character`
  std::int32_t character = 0;  // code of the alignment character, for type 4
  std::int32_t position = 0;   // twips from the left margin
};

// Positions in twips, measured from the left margin; `right` from the right
// margin. `first` is where the first line starts, `left` where the others do.
struct ParaFormat {
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t first = 0;
  std::int32_t align = so::kAlignLeft;
  std::int32_t spacing = 240;  // twips per line
  std::vector<TabStop> tabs;   // in the order the document gives them
};

struct Paragraph {
  ParaFormat format;
  std::vector<Piece> pieces;
  bool ended = true;  // false for the last paragraph of a document that stops without a paragraph end
};

// The texts date and time fields show under `options`: the conversion's date
// and time (YYYY-MM-DD and HH:MM, local time), or "[date]" and "[time]".
struct FieldTexts {
  std::string date;
  std::string time;
};
FieldTexts MakeFieldTexts(const DocumentOptions &options);

// What the generators make of the calls:
//  - A paragraph takes the format (indents, alignment, tabs, line spacing)
//    in force when its first content arrives, or at its end when it has none.
//    Later changes apply from the next paragraph on, with one exception:
//    indents sent inside a paragraph (a hanging-indent marker) move the
//    paragraph's later lines and leave its first line where it began.
//  - A first-line position below 0 is the form an indent marker sends; the
//    first line then starts where the last ruler's first line starts.
//  - Special characters: 1 is a tab; 4 is a page break; 6 (stored as the
//    byte 7) is a bullet, the glyph that byte has on screen; 7 (stored as the
//    byte 0xC4) is shown as the code page's character for that byte, like a
//    0xC4 that reaches the output as a character; 9 and 10 are the date and
//    the time. Other codes are ignored.
//  - Calls after finish() are ignored.
class ParagraphSink : public Sink {
 public:
  explicit ParagraphSink(const DocumentOptions &options);

  void charOut(std::int32_t ch) override;
  void specialChar(std::int32_t code, std::int32_t one) override;
  void charAttr(std::int32_t attr, std::int32_t on) override;
  void charHeight(std::int32_t height) override;
  void paraAlign(std::int32_t align) override;
  void paraIndents(std::int32_t left, std::int32_t right, std::int32_t first) override;
  void startTabs() override;
  void endTabs() override;
  void tabStop(const TabStopOut &stop) override;
  std::int32_t breakOut(std::int32_t type, std::int32_t zero) override;
  void fontById(std::int32_t id) override;
  void paraSpacing(std::int32_t type, std::int32_t twips, std::int32_t z1, std::int32_t z2) override;
  void finish() override;

 protected:
  virtual void writeParagraph(const Paragraph &paragraph) = 0;
  virtual void writeClosing() = 0;

  const CodePage &codePage() const { return codePage_; }

 private:
  void addText(const std::string &utf8, int columns);
  void addPiece(Piece::Kind kind);
  void beginContent();
  void endParagraph(bool ended);

  CodePage codePage_;
  FieldTexts fields_;

  ParaFormat format_;  // the format in force
  std::int32_t rulerFirst_ = 0;
  std::vector<TabStop> pendingTabs_;
  bool inTabs_ = false;
  Style style_;

  Paragraph paragraph_;
  bool open_ = false;  // the paragraph has content
  bool finished_ = false;
};

}  // namespace en4::host::documents
