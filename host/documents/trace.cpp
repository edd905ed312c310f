#include "en4/host/trace.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "en4/host/routines.h"
#include "json_string.h"

namespace en4::host {

namespace {

// The two ways a call is written.
enum class Layout : std::uint8_t {
  Trace,  // SoTabStop 4 46 0 1440
  Json,   // {"type":"SoTabStop","tabType":4,"character":46,"reserved":0,"position":1440}
};

// The numbers a call carries: its arguments in order, the tab stop record's
// fields in place of the record, named so in JSON.
constexpr std::array<std::string_view, 4> kTabStopFields = {"tabType", "character", "reserved", "position"};

inline std::int32_t *flatten(std::int32_t *to, std::int32_t v) {
  *to = v;
  return to + 1;
}
inline std::int32_t *flatten(std::int32_t *to, const TabStopOut &stop) {
  to[0] = stop.type;
  to[1] = stop.character;
  to[2] = stop.reserved;
  to[3] = stop.position;
  return to + 4;
}

// The fixed text of one routine's lines: piece k is written before number
// k, the last piece after the last number (a call without numbers is one
// piece, its whole line).
struct LineText {
  static constexpr std::size_t kMaxNumbers = 4;
  std::array<char, 160> text{};
  std::array<std::uint8_t, kMaxNumbers + 2> start{};  // piece k is text[start[k], start[k + 1])
  std::size_t numbers = 0;

  constexpr std::string_view piece(std::size_t k) const {
    return {text.data() + start[k], static_cast<std::size_t>(start[k + 1] - start[k])};
  }
};

template <Layout L, class R, class... Own>
constexpr LineText MakeLineText(ArgumentTypes<Own...>) {
  LineText line;
  std::size_t size = 0;
  const auto add = [&](std::string_view s) {
    for (const char c : s) line.text[size++] = c;
  };
  const auto number = [&](std::string_view name) {
    if (L == Layout::Trace) {
      add(" ");
    } else {
      add(",\"");
      add(name);
      add("\":");
    }
    line.start[++line.numbers] = static_cast<std::uint8_t>(size);
  };
  if (L == Layout::Json) add(R"({"type":")");
  add(R::kName);
  if (L == Layout::Json) add("\"");
  std::size_t argument = 0;
  const auto own = [&]<class O>(std::type_identity<O>) {
    if constexpr (std::is_same_v<O, const TabStopOut *>) {
      for (const std::string_view field : kTabStopFields) number(field);
    } else {
      number(R::kArguments[argument]);
    }
    ++argument;
  };
  (own(std::type_identity<Own>{}), ...);
  (void)own;
  add(L == Layout::Trace ? "\n" : "}\n");
  line.start[line.numbers + 1] = static_cast<std::uint8_t>(size);
  return line;
}

template <Layout L, class R>
inline constexpr LineText kLineText = MakeLineText<L, R>(typename R::Arguments{});

// The decimal digits of 0 to 999.
constexpr std::size_t PutSmall(char *to, std::uint32_t v) {
  const std::size_t n = v >= 100 ? 3 : v >= 10 ? 2 : 1;
  for (std::size_t i = n; i-- > 0; v /= 10) to[i] = static_cast<char>('0' + v % 10);
  return n;
}

// Every line of SoChar with a code of 0 to 255, whole, in entries of a
// fixed size that are copied at once.
template <Layout L>
struct CharLine {
  static constexpr std::size_t kSize = std::bit_ceil(kLineText<L, Routine<SO_CHAR>>.piece(0).size() + 3 +
                                                     kLineText<L, Routine<SO_CHAR>>.piece(1).size() + 1);
  std::array<char, kSize - 1> text{};
  std::uint8_t size = 0;
};

template <Layout L>
constexpr std::array<CharLine<L>, 256> MakeCharLines() {
  constexpr const LineText &line = kLineText<L, Routine<SO_CHAR>>;
  std::array<CharLine<L>, 256> lines{};
  for (std::uint32_t code = 0; code < 256; ++code) {
    std::size_t size = 0;
    for (const char c : line.piece(0)) lines[code].text[size++] = c;
    size += PutSmall(lines[code].text.data() + size, code);
    for (const char c : line.piece(1)) lines[code].text[size++] = c;
    lines[code].size = static_cast<std::uint8_t>(size);
  }
  return lines;
}

template <Layout L>
inline constexpr std::array<CharLine<L>, 256> kCharLines = MakeCharLines<L>();

template <Layout L, class R, std::size_t K>
inline char *putPiece(char *to) {
  constexpr std::string_view piece = kLineText<L, R>.piece(K);
  std::memcpy(to, piece.data(), piece.size());
  return to + piece.size();
}

constexpr std::size_t kNumberSize = 11;  // "-2147483648" is the longest

inline char *putNumber(char *to, std::int32_t v) { return std::to_chars(to, to + kNumberSize, v).ptr; }

// The most bytes any call's line takes.
constexpr std::size_t kLineRoom = 256;

// One call's line at `to`, which has room for kLineRoom bytes; returns its
// end.
template <Layout L, class R, class... Arguments>
char *putLine(char *to, const Arguments &...arguments) {
  constexpr std::size_t n = kLineText<L, R>.numbers;
  static_assert(kLineText<L, R>.start[n + 1] + n * kNumberSize <= kLineRoom);
  std::array<std::int32_t, n> numbers{};
  std::int32_t *next = numbers.data();
  ((next = flatten(next, arguments)), ...);
  (void)next;
  return [&]<std::size_t... K>(std::index_sequence<K...>) {
    ((to = putNumber(putPiece<L, R, K>(to), numbers[K])), ...);
    return putPiece<L, R, n>(to);
  }
  (std::make_index_sequence<n>{});
}

// A Sink that hands every output call to Writer::call(Routine<Id>{},
// arguments...); SoBreak answers what call() returns.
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

// A sink that writes a line per call in the layout L into a block that goes
// to the stream in large writes: when it fills, at finish() and when the
// sink is destroyed. Characters come through the sink's character
// function, most of them as whole lines from a table.
template <Layout L>
class LineSink final : public CallSink<LineSink<L>> {
 public:
  // `head`: a first line, before the calls'.
  LineSink(std::ostream &out, std::string_view head)
      : out_(out), block_(std::make_unique_for_overwrite<char[]>(kBlock + kSlack)) {
    pos_ = block_.get();
    end_ = pos_ + kBlock;
    if (head.size() > kBlock) {
      out_.write(head.data(), static_cast<std::streamsize>(head.size()));
    } else if (!head.empty()) {  // an empty head's data() may be null, which memcpy must not get
      std::memcpy(pos_, head.data(), head.size());
      pos_ += head.size();
    }
  }
  ~LineSink() override {
    try {
      drain();
    } catch (...) {
      // A stream that throws on write has already lost the output; a
      // destructor cannot report it.
    }
  }
  LineSink(const LineSink &) = delete;
  LineSink &operator=(const LineSink &) = delete;

  template <class R, class... Arguments>
  std::int32_t call(R, const Arguments &...arguments) {
    throwKept();
    pos_ = putLine<L, R>(pos_, arguments...);
    if (pos_ >= end_) drain();
    return 0;
  }

  Sink::CharFunction charFunction() noexcept override { return &takeChar; }

  void finish() override {
    throwKept();
    drain();
    out_.flush();
  }

 private:
  // These outputs run to 10 and 25 bytes per input byte; written in 1 MiB
  // blocks they cost the kernel less than in 256 KiB ones (en4 json on the
  // 64 MB document: 1.1 to 1.2 s against 1.4 to 1.5 s, side by side).
  static constexpr std::size_t kBlock = 1024 * 1024;
  // Room past the block's end for one line, the longest a call makes, and
  // the fixed-size copy of a character's line.
  static constexpr std::size_t kSlack = kLineRoom;
  static_assert(sizeof(CharLine<L>) <= kSlack);

  static std::int32_t takeChar(Sink &sink, std::int32_t ch) noexcept {
    auto &self = static_cast<LineSink &>(sink);
    const auto code = static_cast<std::uint32_t>(ch);
    if (code < 256 && self.pos_ < self.end_) [[likely]] {
      const CharLine<L> &line = kCharLines<L>[code];
      std::memcpy(self.pos_, &line, sizeof line);
      self.pos_ += line.size;
      return 0;
    }
    self.takeCharSlowly(ch);
    return 0;
  }

  // A character when the block is full, or outside 0 to 255. What draining
  // throws is kept for the next other call, and every later character is
  // dropped.
  [[gnu::noinline]] void takeCharSlowly(std::int32_t ch) noexcept {
    if (error_) return;
    try {
      if (pos_ >= end_) drain();
      pos_ = putLine<L, Routine<SO_CHAR>>(pos_, ch);
    } catch (...) {
      error_ = std::current_exception();
      end_ = pos_;
    }
  }

  void throwKept() {
    if (error_) std::rethrow_exception(error_);
  }

  void drain() {
    const char *const begin = block_.get();
    const std::size_t n = static_cast<std::size_t>(pos_ - begin);
    pos_ = block_.get();
    if (n != 0) out_.write(begin, static_cast<std::streamsize>(n));
  }

  char *pos_ = nullptr;  // where the next line goes
  char *end_ = nullptr;  // the block's end; kSlack bytes more may be written past it
  std::ostream &out_;
  std::unique_ptr<char[]> block_;
  std::exception_ptr error_;
};

}  // namespace

std::unique_ptr<Sink> makeTraceSink(std::ostream &out) {
  return std::make_unique<LineSink<Layout::Trace>>(out, std::string_view());
}

std::unique_ptr<Sink> makeJsonSink(std::ostream &out, const std::string &version) {
  constexpr std::string_view kHead = R"({"type":"format","format":"en4-events","version":")";
  std::string head(kHead.size() + documents::EscapedJsonSize(version.size()) + 3, '\0');
  std::memcpy(head.data(), kHead.data(), kHead.size());
  char *end = documents::EscapeJson(head.data() + kHead.size(), version);
  std::memcpy(end, "\"}\n", 3);
  head.resize(static_cast<std::size_t>(end + 3 - head.data()));
  return std::make_unique<LineSink<Layout::Json>>(out, head);
}

}  // namespace en4::host
