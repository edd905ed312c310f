/*
 * Turns each output call of the filter into one line of text, either the routine's name followed
 * by its arguments or a JSON object. Both sinks pass their arguments to a single formatting
 * helper, which appends to a shared kind of text buffer. The buffer reaches the stream in pieces
 * of about 64 KiB, so output may lag behind the calls until finish() writes the rest and flushes.
 */
#include "en4/host/trace.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace en4::host {

namespace {

// Collects text and hands it to the stream in large pieces.
class Buffered {
 public:
  // The limit is tested only at the end of a line, so the text can pass it by part of a line; the
  // extra 256 bytes let an event line do so without reallocating.
  explicit Buffered(std::ostream &out) : out_(out) { text_.reserve(kLimit + 256); }
  // Text still held when a sink goes away without finish() is written here, but the stream is not
  // flushed.
  ~Buffered() {
    try {
      drain();
    } catch (...) {
      // A stream that throws on write has already lost the trace; a
      // destructor cannot report it.
    }
  }
  // A copy would hold the same pending text and write it a second time.
  Buffered(const Buffered &) = delete;
  Buffered &operator=(const Buffered &) = delete;

  void put(std::string_view s) { text_.append(s); }
  void put(char c) { text_.push_back(c); }
  void number(std::int32_t v) {
    // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
    // room and its error code can be ignored.
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    (void)ec;
    text_.append(digits, end);
  }
  // Ends a line; the text goes out once enough has gathered.
  void endLine() {
    text_.push_back('\n');
    // Draining only here means that a piece written because the limit was reached ends with a
    // whole line.
    if (text_.size() >= kLimit) drain();
  }
  void drain() {
    if (!text_.empty()) out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    // Not reached when write() throws: the text is then kept, and the destructor tries it once
    // more.
    text_.clear();
  }
  void finish() {
    drain();
    out_.flush();
  }

 private:
  static constexpr std::size_t kLimit = 64 * 1024;
  std::ostream &out_;
  std::string text_;
};

class TraceSink final : public Sink {
 public:
  explicit TraceSink(std::ostream &out) : out_(out) {}

  void charOut(std::int32_t ch) override { line("SoChar", {ch}); }
  void specialChar(std::int32_t code, std::int32_t one) override { line("SoSpecialChar", {code, one}); }
  void charAttr(std::int32_t attr, std::int32_t on) override { line("SoCharAttr", {attr, on}); }
  void charHeight(std::int32_t height) override { line("SoCharHeight", {height}); }
  void paraAlign(std::int32_t align) override { line("SoParaAlign", {align}); }
  void paraIndents(std::int32_t left, std::int32_t right, std::int32_t first) override {
    line("SoParaIndents", {left, right, first});
  }
  // With no arguments the line is the bare name.
  void startTabs() override { line("SoStartTabs", {}); }
  void endTabs() override { line("SoEndTabs", {}); }
  void tabStop(const TabStopOut &stop) override {
    // The 16-bit fields widen to 32 bits here. The values are formatted before the call returns,
    // as the record is valid no longer than that.
    line("SoTabStop", {stop.type, stop.character, stop.reserved, stop.position});
  }
  void margins(std::int32_t left, std::int32_t right) override { line("SoMargins", {left, right}); }
  std::int32_t breakOut(std::int32_t type, std::int32_t zero) override {
    line("SoBreak", {type, zero});
    // An answer of 1 would stop the reading at this break; 0 lets it run on.
    return 0;
  }
  void sectionType(std::int32_t type) override { line("SoSectionType", {type}); }
  void fontById(std::int32_t id) override { line("SoFontById", {id}); }
  void paraSpacing(std::int32_t type, std::int32_t twips, std::int32_t z1, std::int32_t z2) override {
    line("SoParaSpacing", {type, twips, z1, z2});
  }
  void finish() override { out_.finish(); }

 private:
  // Each argument brings its own leading space, so specialChar(1, 1) gives "SoSpecialChar 1 1"
  // with nothing trailing.
  void line(std::string_view name, std::initializer_list<std::int32_t> args) {
    out_.put(name);
    for (std::int32_t a : args) {
      out_.put(' ');
      out_.number(a);
    }
    out_.endLine();
  }

  Buffered out_;
};

// One key and its value. The name is written without escaping, so it must hold no character that
// JSON would need escaped.
struct Field {
  std::string_view name;
  std::int32_t value;
};

// Writes `s` as a quoted JSON string. Bytes from 0x80 up pass through unchanged, so the result is
// valid UTF-8 only if `s` is.
void putJsonString(Buffered &out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.put('"');
  for (char c : s) {
    // Where char is signed, a byte such as 0xE9 is negative; compared as it is, it would count as
    // a control character and index kHex out of range.
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out.put("\\\""); break;
      case '\\': out.put("\\\\"); break;
      case '\n': out.put("\\n"); break;
      case '\r': out.put("\\r"); break;
      case '\t': out.put("\\t"); break;
      default:
        if (u < 0x20) {
          out.put("\\u00");
          out.put(kHex[u >> 4]);
          out.put(kHex[u & 15]);
        } else {
          out.put(c);
        }
    }
  }
  out.put('"');
}

class JsonSink final : public Sink {
 public:
  // The format line is buffered before any event can be, so it is the first line of the output; a
  // reader that wants only calls must skip it, as Events::next() does.
  JsonSink(std::ostream &out, const std::string &version) : out_(out) {
    out_.put(R"({"type":"format","format":"en4-events","version":)");
    putJsonString(out_, version);
    out_.put('}');
    out_.endLine();
  }

  void charOut(std::int32_t ch) override { event("SoChar", {{"ch", ch}}); }
  void specialChar(std::int32_t code, std::int32_t one) override {
    event("SoSpecialChar", {{"code", code}, {"one", one}});
  }
  void charAttr(std::int32_t attr, std::int32_t on) override {
    event("SoCharAttr", {{"attr", attr}, {"on", on}});
  }
  void charHeight(std::int32_t height) override { event("SoCharHeight", {{"height", height}}); }
  void paraAlign(std::int32_t align) override { event("SoParaAlign", {{"align", align}}); }
  void paraIndents(std::int32_t left, std::int32_t right, std::int32_t first) override {
    event("SoParaIndents", {{"left", left}, {"right", right}, {"first", first}});
  }
  void startTabs() override { event("SoStartTabs", {}); }
  void endTabs() override { event("SoEndTabs", {}); }
  // The key is tabType because "type" already holds the routine's name in the same object;
  // breakType, sectionType and spacingType are named so for the same reason.
  void tabStop(const TabStopOut &stop) override {
    event("SoTabStop", {{"tabType", stop.type},
                        {"character", stop.character},
                        {"reserved", stop.reserved},
                        {"position", stop.position}});
  }
  void margins(std::int32_t left, std::int32_t right) override {
    event("SoMargins", {{"left", left}, {"right", right}});
  }
  std::int32_t breakOut(std::int32_t type, std::int32_t zero) override {
    event("SoBreak", {{"breakType", type}, {"zero", zero}});
    // Reading goes on after the break, as in the plain trace.
    return 0;
  }
  void sectionType(std::int32_t type) override { event("SoSectionType", {{"sectionType", type}}); }
  void fontById(std::int32_t id) override { event("SoFontById", {{"fontId", id}}); }
  void paraSpacing(std::int32_t type, std::int32_t twips, std::int32_t z1, std::int32_t z2) override {
    event("SoParaSpacing", {{"spacingType", type}, {"twips", twips}, {"z1", z1}, {"z2", z2}});
  }
  void finish() override { out_.finish(); }

 private:
  // As "type" always comes first, each field can start with a comma without a special case:
  // charOut(65) gives {"type":"SoChar","ch":65}.
  void event(std::string_view name, std::initializer_list<Field> fields) {
    out_.put(R"({"type":")");
    out_.put(name);
    out_.put('"');
    for (const Field &f : fields) {
      out_.put(",\"");
      out_.put(f.name);
      out_.put("\":");
      out_.number(f.value);
    }
    out_.put('}');
    out_.endLine();
  }

  Buffered out_;
};

}  // namespace

// The sink keeps a reference to `out` and may write to it from its destructor, so the stream must
// outlive the sink.
std::unique_ptr<Sink> makeTraceSink(std::ostream &out) { return std::make_unique<TraceSink>(out); }

// The same holds for `out` here, while `version` is read only during construction.
std::unique_ptr<Sink> makeJsonSink(std::ostream &out, const std::string &version) {
  return std::make_unique<JsonSink>(out, version);
}

}  // namespace en4::host
