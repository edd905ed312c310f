// The document interface the host layer drives: one virtual method per output
// routine of the filter. Generators (text, HTML, RTF, trace, JSON) implement it.
#pragma once

#include <cstdint>

#include "en4/host/export.h"
#include "vs_en4.h"

namespace en4::host {

class EN4_HOST_API Sink {
 public:
  virtual ~Sink() = default;

  virtual void charOut(std::int32_t ch) { (void)ch; }                                       // SoChar
  virtual void specialChar(std::int32_t code, std::int32_t one) { (void)code, (void)one; }  // SoSpecialChar
  virtual void charAttr(std::int32_t attr, std::int32_t on) { (void)attr, (void)on; }       // SoCharAttr
  virtual void charHeight(std::int32_t height) { (void)height; }                            // SoCharHeight
  virtual void paraAlign(std::int32_t align) { (void)align; }                               // SoParaAlign
  virtual void paraIndents(std::int32_t left, std::int32_t right, std::int32_t first) {
    (void)left, (void)right, (void)first;
  }                                                                                         // SoParaIndents
  virtual void startTabs() {}                                                               // SoStartTabs
  virtual void endTabs() {}                                                                 // SoEndTabs
  virtual void tabStop(const TabStopOut &stop) { (void)stop; }                              // SoTabStop
  virtual void margins(std::int32_t left, std::int32_t right) { (void)left, (void)right; }  // SoMargins
  // SoBreak: type 1 paragraph end, 2 end of document. The answer to a
  // paragraph end is handed back to the filter: 1 stops the read call.
  virtual std::int32_t breakOut(std::int32_t type, std::int32_t zero) {
    (void)type, (void)zero;
    return 0;
  }
  virtual void sectionType(std::int32_t type) { (void)type; }  // SoSectionType
  virtual void fontById(std::int32_t id) { (void)id; }         // SoFontById
  virtual void paraSpacing(std::int32_t type, std::int32_t twips, std::int32_t z1, std::int32_t z2) {
    (void)type, (void)twips, (void)z1, (void)z2;
  }  // SoParaSpacing

  // Called by the driver once the document has been read to its end (not
  // called when it could not be opened); generators write their closing here.
  virtual void finish() {}

  // A sink may take its characters through a plain function instead of
  // charOut(): when this gives one, the driver calls it with the sink for
  // every SoChar, and charOut() is not called. The function must not throw
  // (a sink that meets an error there keeps it and throws it from its next
  // other call) and returns 0.
  using CharFunction = std::int32_t (*)(Sink &sink, std::int32_t ch) noexcept;
  virtual CharFunction charFunction() noexcept { return nullptr; }
};

// The values the calls carry are named in vs_en4.h (SO_SPECIAL_TAB,
// SO_ALIGN_LEFT, SO_BREAK_PARAGRAPH, SO_TWIPS_PER_COLUMN, ...). SoCharAttr
// sends attribute numbers 2, 3, 4, 10, 11 and 12; paragraphs.h says what
// the paragraph model makes of them.

}  // namespace en4::host
