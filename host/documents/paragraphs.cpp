// The paragraph assembler: the filter's output calls in, the paragraph
// model's events out, every meaning of the calls decided here.
//
// Characters go straight into a buffer as UTF-8, through a table of each
// code's bytes (the sink's character function, which the driver calls
// without a virtual call); the other calls mark where runs of text end and
// add tabs, fields and page breaks as pieces. A paragraph's pieces are sent
// as events when it ends, or, with Stream delivery, also whenever the
// buffer fills. A generator that lends its own buffer (BufferedText) gets
// the characters written straight into it, and the other events at once.
#include "en4/host/paragraphs.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "buffered_text.h"
#include "char_cursor.h"
#include "code_page.h"

namespace en4::host {

DocumentEvents::~DocumentEvents() = default;

namespace {

using documents::CodePage;
using documents::ForEachCodePoint;

std::string FormatTime(std::time_t when, bool utc, const char *format) {
  std::tm shown{};
  if ((utc ? gmtime_r(&when, &shown) : localtime_r(&when, &shown)) == nullptr) return "?";
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &shown);
  return std::string(buf, n);
}

struct FieldTexts {
  std::string date;
  std::string time;
};

FieldTexts MakeFieldTexts(const DocumentOptions &options) {
  if (options.fields == DocumentOptions::Fields::Placeholder) return {"[date]", "[time]"};
  const std::time_t when = options.now != 0 ? options.now : std::time(nullptr);
  const bool utc = options.fields == DocumentOptions::Fields::NowInUtc;
  return {FormatTime(when, utc, "%Y-%m-%d"), FormatTime(when, utc, "%H:%M")};
}

constexpr std::uint32_t AttributeBit(std::int32_t attr) {
  return attr >= 0 && attr < 32 ? (1u << static_cast<unsigned>(attr)) : 0u;
}

constexpr Alignment AlignmentOf(std::int32_t align) {
  switch (align) {
    case SO_ALIGN_RIGHT: return Alignment::Right;
    case SO_ALIGN_CENTRE: return Alignment::Centre;
    case SO_ALIGN_JUSTIFY: return Alignment::Justify;
    default: return Alignment::Left;
  }
}

constexpr TabStop::Kind TabKindOf(std::int32_t type) {
  switch (type) {
    case 3: return TabStop::Kind::Centre;
    case 4: return TabStop::Kind::Aligned;
    default: return TabStop::Kind::Left;
  }
}

// The paragraph format as it is kept: `first` measured from the left margin.
struct Format {
  Alignment alignment = Alignment::Left;
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t first = 0;
  std::int32_t spacing = SO_SINGLE_SPACING;
  std::vector<TabStop> tabs;

  ParagraphProperties properties() const {
    return {alignment, left, right, first - left, spacing, tabs, false};
  }
};

struct Piece {
  enum class Kind : std::uint8_t { Text, Tab, PageBreak, Date, Time };
  Kind kind = Kind::Text;
  SpanProperties style;
  std::size_t begin = 0;  // for Text: the bytes [begin, end) of the buffer
  std::size_t end = 0;
};

// What the assembler takes of a code page: each code's UTF-8 form, that form
// packed for the character function (documents::PackedForm), and the character a tab stop
// aligned on the code aligns on. Made once per thread and code page, so a
// batch of documents pays for iconv and the tables once per worker.
struct CharacterTable {
  explicit CharacterTable(const std::string &name) : encoding(name), codePage(name) {
    std::size_t longest = 0;
    for (std::size_t code = 0; code < 256; ++code) {
      const std::string &utf8 = codePage.utf8(static_cast<std::uint8_t>(code));
      packed[code] = documents::PackedForm(utf8);
      longest = std::max(longest, utf8.size());
      if (code != 0)
        ForEachCodePoint(utf8, [&](char32_t cp) {
          if (alignCharacter[code] == 0) alignCharacter[code] = cp;
        });
    }
    isShort = longest <= documents::kPackedBytes;
  }

  // The table of `encoding` this thread made last, or a new one. A sink
  // holds its table, so one made for another encoding leaves it intact.
  // Throws std::invalid_argument for an encoding iconv does not know.
  static std::shared_ptr<const CharacterTable> ofThisThread(const std::string &encoding) {
    thread_local std::shared_ptr<const CharacterTable> last;
    if (last == nullptr || last->encoding != encoding) {
      last.reset();
      last = std::make_shared<const CharacterTable>(encoding);
    }
    return last;
  }

  const std::string &utf8(std::uint32_t code) const { return codePage.utf8(static_cast<std::uint8_t>(code)); }

  const std::string encoding;
  const CodePage codePage;
  std::uint32_t packed[256] = {};
  char32_t alignCharacter[256] = {};  // 0 for none
  bool isShort = true;                // every code's form packs
};

class Assembler final : public Sink, private documents::CursorHome {
 public:
  Assembler(DocumentEvents &events, std::unique_ptr<DocumentEvents> owned, documents::BufferedText *lent,
            const DocumentOptions &options, Delivery delivery)
      : lent_(lent),
        delivery_(delivery),
        fields_(MakeFieldTexts(options)),
        events_(events),
        owned_(std::move(owned)) {
    table_ = CharacterTable::ofThisThread(options.encoding);
    std::memcpy(cursor().packed_, table_->packed, sizeof cursor().packed_);
    short_ = table_->isShort;
    if (lent_ != nullptr) {
      syncIn();
      lineStart_ = cursor().pos_;
    } else {
      reserve(delivery_ == Delivery::Stream ? kStreamBlock : kFirstBlock);
    }
    toEvents([&] { events_.startDocument(DocumentProperties{options.title}); });
  }

  ~Assembler() override {
    if (lent_ != nullptr) {
      lent_->pos = cursor().pos_;  // the generator hands on what its buffer holds
      return;
    }
    if (finished_ || error_ || delivery_ != Delivery::Stream) return;
    try {
      deliver();
    } catch (...) {
    }
  }

  CharFunction charFunction() noexcept override { return short_ ? &take<true> : &take<false>; }
  // Where the driver may store characters itself (see char_cursor.h).
  documents::CursorHome *home() noexcept { return short_ ? this : nullptr; }
  // The character function of an assembler whose forms all pack.
  static CharFunction shortTake() noexcept { return &take<true>; }

  void charOut(std::int32_t ch) override {
    take<false>(*this, ch);
    throwKept();
  }

  void specialChar(std::int32_t code, std::int32_t) override {
    throwKept();
    if (finished_) return;
    switch (code) {
      case SO_SPECIAL_TAB: addPiece(Piece::Kind::Tab); break;
      case SO_SPECIAL_PAGE_BREAK: addPiece(Piece::Kind::PageBreak); break;
      case SO_SPECIAL_BULLET: appendText("\u2022"); break;  // stored as the byte 7, whose glyph is a bullet
      case SO_SPECIAL_BYTE_C4: appendText(table_->utf8(0xC4)); break;
      case SO_SPECIAL_DATE: addPiece(Piece::Kind::Date); break;
      case SO_SPECIAL_TIME: addPiece(Piece::Kind::Time); break;
      default: break;
    }
  }

  void charAttr(std::int32_t attr, std::int32_t on) override {
    throwKept();
    endRun();
    if (on != 0) {
      style_.attributes |= AttributeBit(attr);
    } else {
      style_.attributes &= ~AttributeBit(attr);
    }
  }

  void charHeight(std::int32_t height) override {
    throwKept();
    endRun();
    style_.height = height > 0 ? height : 0;
  }

  void fontById(std::int32_t id) override {
    throwKept();
    endRun();
    style_.font = id;
  }

  void paraAlign(std::int32_t align) override {
    throwKept();
    takeFormat();
    format_.alignment = AlignmentOf(align);
    formatChanged_ = true;
  }

  void paraIndents(std::int32_t left, std::int32_t right, std::int32_t first) override {
    throwKept();
    takeFormat();
    // Before the first ruler, and for a ruler whose right margin lies at or
    // left of its left margin, the right indent leaves no room for text:
    // such paragraphs run to the right edge of the page.
    if (left + right >= SO_LINE_TWIPS) right = 0;
    // An indent marker sends no first-line position: the first line starts
    // where the last ruler's does.
    if (first >= 0) rulerFirst_ = first;
    format_.left = left;
    format_.right = right;
    format_.first = first >= 0 ? first : rulerFirst_;
    formatChanged_ = true;
    if (formatTaken_) {
      paragraph_.left = left;
      paragraph_.right = right;
    }
  }

  void startTabs() override {
    throwKept();
    pendingTabs_.clear();
    inTabs_ = true;
  }

  void tabStop(const TabStopOut &stop) override {
    throwKept();
    const TabStop tab{
        TabKindOf(stop.type),
        stop.type == 4 ? table_->alignCharacter[static_cast<std::size_t>(stop.character & 0xFF)] : 0,
        stop.position};
    if (inTabs_) {
      pendingTabs_.push_back(tab);
    } else {
      takeFormat();
      format_.tabs.push_back(tab);
      formatChanged_ = true;
    }
  }

  void endTabs() override {
    throwKept();
    if (!inTabs_) return;
    takeFormat();
    format_.tabs = pendingTabs_;
    formatChanged_ = true;
    inTabs_ = false;
  }

  void paraSpacing(std::int32_t, std::int32_t twips, std::int32_t, std::int32_t) override {
    throwKept();
    if (twips <= 0) return;
    takeFormat();
    format_.spacing = twips;
    formatChanged_ = true;
  }

  std::int32_t breakOut(std::int32_t type, std::int32_t) override {
    throwKept();
    if (finished_) return 0;
    if (type == SO_BREAK_PARAGRAPH || (type == SO_BREAK_DOCUMENT && hasContent())) endParagraph();
    return 0;
  }

  void finish() override {
    throwKept();
    if (finished_) return;
    if (hasContent()) endParagraph();
    finished_ = true;
    cursor().end_ = cursor().pos_;  // later characters take the slow path, and stop there
    toEvents([&] { events_.endDocument(); });
  }

 private:
  static constexpr std::size_t kFirstBlock = 4 * 1024;
  static constexpr std::size_t kStreamBlock = 64 * 1024;

  // One character: its packed UTF-8 form into the buffer (PutPacked).
  // `Short`: every code's form packs, as in every common code page.
  template <bool Short>
  static std::int32_t take(Sink &sink, std::int32_t ch) noexcept {
    auto &self = static_cast<Assembler &>(sink);
    const auto code = static_cast<std::uint32_t>(ch);
    if (Short || (code < 256 && self.cursor().packed_[code] != 0)) [[likely]] {
      if (documents::PutPacked(self.cursor(), ch)) [[likely]]
        return 0;
    }
    self.takeSlowly(code);
    return 0;
  }

  // A character when the buffer is full, after finish(), outside the 8-bit
  // range, or too long to pack. What it throws is kept for the next
  // other call.
  [[gnu::noinline]] void takeSlowly(std::uint32_t code) noexcept {
    if (finished_ || error_) return;
    try {
      appendText(code < 256 ? std::string_view(table_->utf8(code)) : std::string_view("\uFFFD"));
    } catch (...) {
      error_ = std::current_exception();
      cursor().end_ = cursor().pos_;  // every later character comes here, and is dropped
    }
  }

  void throwKept() {
    if (error_) std::rethrow_exception(error_);
  }

  std::size_t used() const { return static_cast<std::size_t>(cursor().pos_ - buffer_.get()); }

  // Room for `capacity` bytes of text, and past that for the bytes the
  // character function stores at once; what the buffer holds is kept.
  void reserve(std::size_t capacity) {
    const std::size_t held = buffer_ ? used() : 0;
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity + sizeof cursor().packed_[0]);
    if (held != 0) std::memcpy(bigger.get(), buffer_.get(), held);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
    cursor().pos_ = buffer_.get() + held;
    cursor().end_ = buffer_.get() + capacity;
  }

  void appendText(std::string_view text) {
    if (finished_) return;
    documents::CharCursor &at = cursor();
    // pos_ may stand past end_, in the slack.
    if (at.end_ - at.pos_ < static_cast<std::ptrdiff_t>(text.size())) makeRoom(text.size());
    std::memcpy(at.pos_, text.data(), text.size());
    at.pos_ += text.size();
  }

  void makeRoom(std::size_t size) {
    if (lent_ != nullptr) {
      if (cursor().pos_ != lineStart_) lentText_ = true;
      lent_->pos = cursor().pos_;
      lent_->makeRoom(size);
      syncIn();
      lineStart_ = cursor().pos_;
      return;
    }
    if (delivery_ == Delivery::Stream) {
      deliver();
      if (capacity_ - used() >= size) return;
    }
    reserve(std::max(2 * capacity_, used() + size));
  }

  // Whether the paragraph has content: pieces, text not yet in a piece, or
  // events already sent.
  bool hasContent() const {
    if (lent_ != nullptr) return opened_ || lentText_ || cursor().pos_ != lineStart_;
    return opened_ || !pieces_.empty() || used() != runStart_;
  }

  // Calls `send` with the lent buffer's position handed over and taken back.
  template <typename Send>
  void toEvents(Send &&send) {
    if (lent_ == nullptr) return send();
    lent_->pos = cursor().pos_;
    send();
    syncIn();
  }

  void syncIn() {
    documents::CharCursor &at = cursor();
    at.pos_ = lent_->pos;
    at.end_ = finished_ || error_ ? at.pos_ : lent_->end;
  }

  // The paragraph takes the format in force when its first content came:
  // called before every change of the format, which is still the one in
  // force then.
  void takeFormat() {
    if (formatTaken_ || !hasContent()) return;
    copyFormat();
  }

  void copyFormat() {
    // paragraph_ is format_ but after a change to either.
    if (formatChanged_) paragraph_ = format_;
    formatChanged_ = false;
    formatTaken_ = true;
  }

  // Before the style changes: the text since the last piece becomes a piece
  // of the style it came in. Text in a lent buffer is in place already.
  void endRun() {
    if (lent_ == nullptr) closeRun();
  }

  [[gnu::noinline]] void closeRun() {
    const std::size_t end = used();
    if (end == runStart_) return;
    if (!pieces_.empty() && pieces_.back().kind == Piece::Kind::Text && pieces_.back().end == runStart_ &&
        pieces_.back().style == style_) {
      pieces_.back().end = end;
    } else {
      pieces_.push_back(Piece{Piece::Kind::Text, style_, runStart_, end});
    }
    runStart_ = end;
  }

  void addPiece(Piece::Kind kind) {
    if (lent_ != nullptr) return sendNow(kind);
    closeRun();
    pieces_.push_back(Piece{kind, style_, 0, 0});
  }

  // A piece for a lent buffer, sent at once; a page break that comes first
  // opens the paragraph.
  void sendNow(Piece::Kind kind) {
    if (!opened_) {
      const bool breakBefore = kind == Piece::Kind::PageBreak && !hasContent();
      if (!formatTaken_) copyFormat();
      ParagraphProperties properties = paragraph_.properties();
      properties.pageBreakBefore = breakBefore;
      toEvents([&] { events_.openParagraph(properties); });
      opened_ = true;
      if (breakBefore) return;
    }
    toEvents([&] { send(Piece{kind, style_, 0, 0}); });
  }

  // Sends the pieces gathered so far, opening the paragraph first.
  void deliver() {
    if (lent_ != nullptr) return;
    closeRun();
    takeFormat();
    std::size_t i = 0;
    if (!opened_ && !pieces_.empty()) {
      ParagraphProperties properties = paragraph_.properties();
      if (pieces_.front().kind == Piece::Kind::PageBreak) {
        properties.pageBreakBefore = true;
        i = 1;
      }
      events_.openParagraph(properties);
      opened_ = true;
    }
    for (; i < pieces_.size(); ++i) send(pieces_[i]);
    pieces_.clear();
    cursor().pos_ = buffer_.get();
    runStart_ = 0;
  }

  void send(const Piece &piece) {
    if (lent_ == nullptr && (!spanOpen_ || !(piece.style == span_))) {
      if (spanOpen_) events_.closeSpan();
      events_.openSpan(piece.style);
      span_ = piece.style;
      spanOpen_ = true;
    }
    switch (piece.kind) {
      case Piece::Kind::Text:
        events_.insertText(std::string_view(buffer_.get() + piece.begin, piece.end - piece.begin));
        break;
      case Piece::Kind::Tab: events_.insertTab(); break;
      case Piece::Kind::PageBreak: events_.insertPageBreak(); break;
      case Piece::Kind::Date: events_.insertField(FieldKind::Date, fields_.date); break;
      case Piece::Kind::Time: events_.insertField(FieldKind::Time, fields_.time); break;
    }
  }

  void endParagraph() {
    if (!formatTaken_) copyFormat();  // a paragraph without content: the format at its end
    deliver();
    toEvents([&] {
      if (!opened_) events_.openParagraph(paragraph_.properties());
      if (spanOpen_) events_.closeSpan();
      events_.closeParagraph();
    });
    lineStart_ = cursor().pos_;
    lentText_ = false;
    opened_ = false;
    spanOpen_ = false;
    formatTaken_ = false;
  }

  // What every character touches first.
  // pos_, end_ (the fast path's end) and packed_ are the cursor's, at
  // cursor() (char_cursor.h).
  bool short_ = true;  // every code's form packs

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t runStart_ = 0;  // where the text not yet in a piece begins
  std::vector<Piece> pieces_;
  SpanProperties style_;  // the style in force

  Format format_;     // the format in force
  Format paragraph_;  // the paragraph's, once taken
  bool formatTaken_ = false;
  bool formatChanged_ = true;  // format_ or paragraph_ has changed since paragraph_ was taken
  std::int32_t rulerFirst_ = 0;
  std::vector<TabStop> pendingTabs_;
  bool inTabs_ = false;

  bool opened_ = false;  // openParagraph() has been sent
  bool spanOpen_ = false;
  SpanProperties span_;  // the open span's
  bool finished_ = false;
  std::exception_ptr error_;  // thrown while taking a character, not yet passed on

  // A generator's buffer the characters go into, or null.
  documents::BufferedText *const lent_;
  char *lineStart_ = nullptr;  // in the lent buffer: where the paragraph's text begins
  bool lentText_ = false;      // the paragraph has text before lineStart_
  const Delivery delivery_;
  const FieldTexts fields_;
  std::shared_ptr<const CharacterTable> table_;  // the code page's
  DocumentEvents &events_;
  std::unique_ptr<DocumentEvents> owned_;
};

}  // namespace

// An assembler is told by its character function, which no other sink can
// hand out (and not by its type: a sink may come from code built without
// type information).
documents::CursorHome *documents::CursorHomeOf(Sink &sink) noexcept {
  if (sink.charFunction() != Assembler::shortTake()) return nullptr;
  return static_cast<Assembler &>(sink).home();
}

std::unique_ptr<Sink> makeParagraphSink(DocumentEvents &events, const DocumentOptions &options,
                                        Delivery delivery) {
  return std::make_unique<Assembler>(events, nullptr, nullptr, options, delivery);
}

std::unique_ptr<Sink> makeParagraphSink(std::unique_ptr<DocumentEvents> events,
                                        const DocumentOptions &options, Delivery delivery) {
  DocumentEvents &target = *events;
  return std::make_unique<Assembler>(target, std::move(events), nullptr, options, delivery);
}

std::unique_ptr<Sink> documents::makeBufferedTextSink(std::unique_ptr<documents::BufferedText> text,
                                                      const DocumentOptions &options) {
  documents::BufferedText &target = *text;
  return std::make_unique<Assembler>(target, std::move(text), &target, options, Delivery::Stream);
}

}  // namespace en4::host
