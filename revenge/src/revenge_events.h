// The paragraph events as calls of librevenge's document interface.
#pragma once

#include <librevenge/librevenge.h>

#include <string>
#include <vector>

#include "en4/host/paragraphs.h"
#include "en4/revenge/document.h"

namespace en4::revenge {

// The document's lengths, from twips of its 75-column line to inches at a
// pitch.
class Pitch {
 public:
  // Throws std::invalid_argument outside 5 to 20 characters per inch.
  explicit Pitch(double charactersPerInch);

  double inches(std::int32_t twips) const;
  // The width of the line between the margins.
  double lineInches() const { return inches(SO_LINE_TWIPS); }
  // The monospaced face's size at which one column is one character.
  double pointsPerCharacter() const;

 private:
  double perInch_;
};

class RevengeEvents final : public host::DocumentEvents {
 public:
  RevengeEvents(librevenge::RVNGTextInterface &document, const Options &options);

  void startDocument(const host::DocumentProperties &document) override;
  void endDocument() override;
  void openParagraph(const host::ParagraphProperties &paragraph) override;
  void closeParagraph() override;
  void openSpan(const host::SpanProperties &span) override;
  void closeSpan() override;
  void insertText(std::string_view utf8) override;
  void insertTab() override;
  void insertField(host::FieldKind kind, std::string_view shown) override;
  void insertPageBreak() override;

 private:
  librevenge::RVNGPropertyList paragraphList(const host::ParagraphProperties &paragraph) const;
  librevenge::RVNGPropertyList spanList(const host::SpanProperties &span) const;

  librevenge::RVNGTextInterface &document_;
  Pitch pitch_;
  // The open paragraph and span, to open them again after a page break
  // inside the paragraph.
  librevenge::RVNGPropertyList paragraph_, span_;
  bool spanOpen_ = false;
  // The last thing in the paragraph was a space, a tab or nothing: a space
  // that follows counts, so it goes out as insertSpace().
  bool spaceCounts_ = true;
};

}  // namespace en4::revenge
