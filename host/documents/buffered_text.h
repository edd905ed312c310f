// A generator whose output is the document's text lends the paragraph
// assembler its buffer: the assembler writes each character's UTF-8 bytes
// straight into it, with no event, and sends the other events in order.
#pragma once

#include <cstddef>
#include <memory>

#include "en4/host/paragraphs.h"

namespace en4::host::documents {

// Characters reach such a generator only as bytes in its buffer: it gets no
// insertText() and no spans, and a paragraph's openParagraph() may come
// after its first characters (never after another event of it). Its own
// events append at `pos` like the characters do.
class BufferedText : public DocumentEvents {
 public:
  static constexpr std::size_t kSlack = 8;  // writable bytes past `end`

  char *pos = nullptr;  // where the next byte goes
  char *end = nullptr;  // where the room ends; kSlack more bytes past it may be written

  // Makes room for at least `size` bytes (at most 64) at `pos`.
  virtual void makeRoom(std::size_t size) = 0;
};

// The assembler over `text` (see makeParagraphSink).
std::unique_ptr<Sink> makeBufferedTextSink(std::unique_ptr<BufferedText> text,
                                           const DocumentOptions &options);

}  // namespace en4::host::documents
