// The paragraph events as calls of librevenge's document interface.
#pragma once

#include <librevenge/librevenge.h>

#include <string>
#include <vector>

#include "en4/host/page.h"
#include "en4/host/paragraphs.h"
#include "en4/revenge/document.h"

namespace en4::revenge {

using Pitch = host::page::Pitch;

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
  // The spaces that go out as insertSpace().
  host::page::FoldingSpaces spaces_;
};

}  // namespace en4::revenge
