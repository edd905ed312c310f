#include "en4/host/trace.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "en4/host/routines.h"

namespace en4::host {

namespace {

// Collects text and hands it to the stream in large pieces.
class Buffered {
 public:
  explicit Buffered(std::ostream &out) : out_(out) { text_.reserve(kLimit + 256); }
  ~Buffered() {
    try {
      drain();
    } catch (...) {
      // A stream that throws on write has already lost the trace; a
      // destructor cannot report it.
    }
  }
  Buffered(const Buffered &) = delete;
  Buffered &operator=(const Buffered &) = delete;

  void put(std::string_view s) { text_.append(s); }
  void put(char c) { text_.push_back(c); }
  void number(std::int32_t v) {
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    (void)ec;
    text_.append(digits, end);
  }
  // Ends a line; the text goes out once enough has gathered.
  void endLine() {
    text_.push_back('\n');
    if (text_.size() >= kLimit) drain();
  }
  void drain() {
    if (!text_.empty()) out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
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

// A Sink that hands every output call to Writer::call(Routine<Id>{},
// arguments...); SoBreak answers what call() returns.
#define EN4_SEQUENCE_A(...) __VA_OPT__(EN4_ITEM(__VA_ARGS__) EN4_SEQUENCE_B)
#define EN4_SEQUENCE_B(...) __VA_OPT__(EN4_ITEM(__VA_ARGS__) EN4_SEQUENCE_A)
#define EN4_DROP_FIRST(first, ...) __VA_ARGS__
#define EN4_WITHOUT_FIRST(...) EN4_DROP_FIRST(__VA_ARGS__)
#define EN4_PARAMETERS(arguments) EN4_WITHOUT_FIRST(EN4_PARAMETER_LIST(arguments))
#define EN4_PARAMETER_LIST(arguments) EN4_PARAMETER_SEQUENCE_A arguments()
#define EN4_PARAMETER_SEQUENCE_A(...) __VA_OPT__(EN4_PARAMETER(__VA_ARGS__) EN4_PARAMETER_SEQUENCE_B)
#define EN4_PARAMETER_SEQUENCE_B(...) __VA_OPT__(EN4_PARAMETER(__VA_ARGS__) EN4_PARAMETER_SEQUENCE_A)
#define EN4_PARAMETER(type, name) , type name
#define EN4_NAMES(arguments) EN4_NAME_SEQUENCE_A arguments()
#define EN4_NAME_SEQUENCE_A(...) __VA_OPT__(EN4_NAME(__VA_ARGS__) EN4_NAME_SEQUENCE_B)
#define EN4_NAME_SEQUENCE_B(...) __VA_OPT__(EN4_NAME(__VA_ARGS__) EN4_NAME_SEQUENCE_A)
#define EN4_NAME(type, name) , name
#define EN4_INT(name) (std::int32_t, name)
#define EN4_TAB(name) (const TabStopOut &, name)
#define EN4_OVERRIDE(ID, id, Name, event, arguments)                                                 \
  std::conditional_t<ID == SO_BREAK, std::int32_t, void> event(EN4_PARAMETERS(arguments)) override { \
    return static_cast<std::conditional_t<ID == SO_BREAK, std::int32_t, void>>(                      \
        static_cast<Writer *>(this)->call(Routine<ID> {} EN4_NAMES(arguments)));                     \
  }

template <class Writer>
class CallSink : public Sink {
 public:
  VS_EN4_OUTPUT_ROUTINES(EN4_OVERRIDE, EN4_INT, EN4_TAB)
};

#undef EN4_OVERRIDE
#undef EN4_TAB
#undef EN4_INT
#undef EN4_NAME
#undef EN4_NAME_SEQUENCE_B
#undef EN4_NAME_SEQUENCE_A
#undef EN4_NAMES
#undef EN4_PARAMETER
#undef EN4_PARAMETER_SEQUENCE_B
#undef EN4_PARAMETER_SEQUENCE_A
#undef EN4_PARAMETER_LIST
#undef EN4_PARAMETERS
#undef EN4_WITHOUT_FIRST
#undef EN4_DROP_FIRST
#undef EN4_SEQUENCE_B
#undef EN4_SEQUENCE_A

// One line per call: the routine's name, then its arguments (the tab stop
// record's fields in order), each after a space.
class TraceSink final : public CallSink<TraceSink> {
 public:
  explicit TraceSink(std::ostream &out) : out_(out) {}

  template <class R, class... Arguments>
  std::int32_t call(R, const Arguments &...arguments) {
    out_.put(R::kName);
    (put(arguments), ...);
    out_.endLine();
    return 0;
  }
  void finish() override { out_.finish(); }

 private:
  void put(std::int32_t v) {
    out_.put(' ');
    out_.number(v);
  }
  void put(const TabStopOut &stop) {
    put(stop.type);
    put(stop.character);
    put(stop.reserved);
    put(stop.position);
  }

  Buffered out_;
};

void putJsonString(Buffered &out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.put('"');
  for (char c : s) {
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

// One object per call: "type" the routine's name, then a field per argument
// named as in the list of routines (the tab stop record's fields under names
// of their own).
class JsonSink final : public CallSink<JsonSink> {
 public:
  JsonSink(std::ostream &out, const std::string &version) : out_(out) {
    out_.put(R"({"type":"format","format":"en4-events","version":)");
    putJsonString(out_, version);
    out_.put('}');
    out_.endLine();
  }

  template <class R, class... Arguments>
  std::int32_t call(R, const Arguments &...arguments) {
    out_.put(R"({"type":")");
    out_.put(R::kName);
    out_.put('"');
    std::size_t i = 0;
    (field(R::kArguments[i++], arguments), ...);
    out_.put('}');
    out_.endLine();
    return 0;
  }
  void finish() override { out_.finish(); }

 private:
  void field(std::string_view name, std::int32_t value) {
    out_.put(",\"");
    out_.put(name);
    out_.put("\":");
    out_.number(value);
  }
  void field(std::string_view, const TabStopOut &stop) {
    field("tabType", stop.type);
    field("character", stop.character);
    field("reserved", stop.reserved);
    field("position", stop.position);
  }

  Buffered out_;
};

}  // namespace

std::unique_ptr<Sink> makeTraceSink(std::ostream &out) { return std::make_unique<TraceSink>(out); }

std::unique_ptr<Sink> makeJsonSink(std::ostream &out, const std::string &version) {
  return std::make_unique<JsonSink>(out, version);
}

}  // namespace en4::host
