#include "en4/host/driver.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "../documents/char_cursor.h"
#include "en4/host/routines.h"

namespace en4::host {

namespace {

// What the output routines of one document reach through the user words.
struct Session {
  Sink *sink;
  // The sink's own character function, or null. Once the sink has failed,
  // one that drops the character.
  Sink::CharFunction take;
  const DriveOptions *options;
  int paragraphBreaks = 0;
  // The first exception thrown by the sink (or by breakAnswer). Once it is
  // set the sink hears nothing more and every break answers "stop".
  std::exception_ptr error;
  std::size_t bound = SIZE_MAX;  // the character routine bound to this document, if any
};

// The user words carry the session's address: user1 its low 32 bits, user2
// its high 32 bits (0 where addresses have 32 bits).
struct UserWords {
  std::uint32_t user1;
  std::uint32_t user2;
};

UserWords wordsOf(Session *session) noexcept {
  const std::uint64_t address = reinterpret_cast<std::uintptr_t>(session);
  return {static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(address >> 32)};
}

inline Session *sessionOf(std::uint32_t user1, std::uint32_t user2) noexcept {
  const std::uint64_t address = std::uint64_t{user2} << 32 | user1;
  return reinterpret_cast<Session *>(static_cast<std::uintptr_t>(address));
}

std::int32_t dropChar(Sink &, std::int32_t) noexcept { return 0; }

// For a sink with its own character function, the most frequent call of
// all goes through a routine that reaches the sink without decoding the user
// words: one of kBound routines, each tied to one entry of `bound` while a
// document holds it (about 3 instructions a character against 8). The entry
// is filled before the routine is handed to the filter and released only
// after the filter's record is freed, so no call can reach it while it is
// stale; once the sink has failed, the entry's function is one that drops
// the character. When every entry is taken, the document uses
// charThroughFunction.
//
// A sink with a character cursor (char_cursor.h) gets a routine that stores
// the character at the cursor itself and calls the sink's function only for
// what the cursor refuses: no call into the sink for nearly every character
// (a tenth fewer instructions for en4 text). The sink lends its cursor to
// the entry while it holds it, so that the routine finds the position, the
// end and the forms at its entry's fixed address, with no pointer loaded
// first; the sink reaches the cursor there through its home.
constexpr std::size_t kBound = 64;

struct alignas(64) Bound {
  // Written by the owner's thread once it holds the entry, read by the
  // filter's calls on that same thread.
  documents::CharCursor cursor;
  documents::CursorHome *home = nullptr;  // where `cursor` was lent from, or null
  Sink *sink = nullptr;
  Sink::CharFunction take = nullptr;
  std::atomic<Session *> owner{nullptr};
};
constinit Bound bound[kBound] = {};

// The bound routines run once for nearly every byte of a document: each
// starts a 64-byte block of code, so that its path for a character never
// straddles two (`en4 text` ran about 5 % slower where it did).
template <std::size_t K>
[[gnu::aligned(64)]] std::int32_t charBound(std::int32_t ch, std::uint32_t, std::uint32_t) noexcept {
  return bound[K].take(*bound[K].sink, ch);
}

template <std::size_t K>
[[gnu::aligned(64)]] std::int32_t charAtCursor(std::int32_t ch, std::uint32_t, std::uint32_t) noexcept {
  if (documents::PutPacked(bound[K].cursor, ch)) [[likely]]
    return 0;
  return bound[K].take(*bound[K].sink, ch);
}

template <std::size_t... K>
constexpr std::array<SoRtn, kBound> boundRoutines(std::index_sequence<K...>) {
  return {reinterpret_cast<SoRtn>(&charBound<K>)...};
}

template <std::size_t... K>
constexpr std::array<SoRtn, kBound> cursorRoutines(std::index_sequence<K...>) {
  return {reinterpret_cast<SoRtn>(&charAtCursor<K>)...};
}

SoRtn boundRoutine(std::size_t k) {
  static const std::array<SoRtn, kBound> routines = boundRoutines(std::make_index_sequence<kBound>{});
  static const std::array<SoRtn, kBound> atCursor = cursorRoutines(std::make_index_sequence<kBound>{});
  return bound[k].home != nullptr ? atCursor[k] : routines[k];
}

// Takes a free entry of `bound` for `session`; kBound when none is free.
std::size_t bindSession(Session &session) noexcept {
  for (std::size_t k = 0; k < kBound; ++k) {
    Session *expected = nullptr;
    if (bound[k].owner.load(std::memory_order_relaxed) == nullptr &&
        bound[k].owner.compare_exchange_strong(expected, &session, std::memory_order_acquire)) {
      bound[k].sink = session.sink;
      bound[k].take = session.take;
      documents::CursorHome *home = documents::CursorHomeOf(*session.sink);
      bound[k].home = home != nullptr && home->lendTo(bound[k].cursor) ? home : nullptr;
      return k;
    }
  }
  return kBound;
}

// The sink's cursor back home, and none left in the entry: its routine then
// hands every character to the entry's function.
void takeCursorBack(Bound &entry) noexcept {
  if (entry.home == nullptr) return;
  entry.home->takeBack();
  entry.home = nullptr;
  entry.cursor.end_ = entry.cursor.pos_;
}

void keepError(Session &session) noexcept {
  session.error = std::current_exception();
  session.take = &dropChar;
  if (session.bound < kBound) {
    bound[session.bound].take = &dropChar;
    takeCursorBack(bound[session.bound]);
  }
}

// The argument as the Sink member takes it: the tab stop record by reference.
inline std::int32_t sinkArgument(std::int32_t v) noexcept { return v; }
inline const TabStopOut &sinkArgument(const TabStopOut *stop) noexcept { return *stop; }
inline bool present(std::int32_t) noexcept { return true; }
inline bool present(const TabStopOut *stop) noexcept { return stop != nullptr; }

// The output routine the filter calls for `R`: a plain function with the
// routine's argument list, the user words last, that hands the call to the
// session's sink. An exception stays on this side of the filter.
template <class R, class Arguments = typename R::Arguments>
struct Forward;

template <class R, class... Own>
struct Forward<R, ArgumentTypes<Own...>> {
  static std::int32_t call(Own... own, std::uint32_t u1, std::uint32_t u2) noexcept {
    Session *session = sessionOf(u1, u2);
    if (session->error || !(present(own) && ...)) return 0;
    try {
      (session->sink->*R::kMember)(sinkArgument(own)...);
    } catch (...) {
      keepError(*session);
    }
    return 0;
  }
};

// The one routine whose answer the filter reads: 1 after a paragraph end
// makes the read call return.
template <>
struct Forward<Routine<SO_BREAK>> {
  static std::int32_t call(std::int32_t type, std::int32_t zero, std::uint32_t u1,
                           std::uint32_t u2) noexcept {
    Session *session = sessionOf(u1, u2);
    if (session->error) return 1;
    try {
      std::int32_t answer = session->sink->breakOut(type, zero);
      if (type == SO_BREAK_PARAGRAPH) {
        int n = ++session->paragraphBreaks;
        if (session->options->breakAnswer) answer = session->options->breakAnswer(n);
      }
      return answer;
    } catch (...) {
      keepError(*session);
      return 1;
    }
  }
};

// A sink's own character function without a bound routine: the failure puts
// a function that drops characters in its place.
std::int32_t charThroughFunction(std::int32_t ch, std::uint32_t u1, std::uint32_t u2) noexcept {
  Session *session = sessionOf(u1, u2);
  return session->take(*session->sink, ch);
}

template <class F>
SoRtn routine(F *f) {
  return reinterpret_cast<SoRtn>(f);
}

DriveResult failed(std::string message, int readCalls = 0) {
  return DriveResult{DriveResult::Status::Failed, std::move(message), readCalls};
}

}  // namespace

// The session lives here, at a fixed address, from before the filter's record
// is allocated until after it is freed; the user words name it only in that
// record, so no output call can reach it once it is gone.
struct Reader::State {
  const Filter &filter;
  HostFile &file;
  Session session;
  Proc *proc = nullptr;
  CharStream *stream = nullptr;
  bool opened = false;
  bool ended = false;
  int readCalls = 0;

  void rethrowError() {
    if (session.error) {
      opened = false;
      std::rethrow_exception(session.error);
    }
  }
};

Reader::Reader(const Filter &filter, HostFile &file, Sink &sink, const DriveOptions &options)
    : state_(new State{filter, file, Session{&sink, sink.charFunction(), &options, 0, nullptr, SIZE_MAX}}) {}

Reader::~Reader() {
  const Entries &entries = state_->filter.entries();
  if (state_->stream != nullptr) {
    entries.streamClose(state_->stream, state_->proc);
    BlockFile *file = nullptr;
    entries.localDown(state_->stream, &file, 0);
  }
  if (state_->proc != nullptr) entries.freeProc(state_->proc);
  if (state_->session.bound < kBound) {
    takeCursorBack(bound[state_->session.bound]);
    bound[state_->session.bound].owner.store(nullptr, std::memory_order_release);
  }
}

DriveResult Reader::open() {
  State &st = *state_;
  const Entries &entries = st.filter.entries();
  if (entries.allocProc == nullptr) return failed("no filter library is loaded");
  if (st.proc != nullptr) return failed("the document was opened already");

  st.proc = entries.allocProc();
  if (st.proc == nullptr) return failed("the filter could not allocate its reading state");
  entries.localUp(st.file.blockFile(), &st.stream, st.proc);
  if (st.stream == nullptr) return failed("the filter could not allocate its input stream");
  if (st.session.take != nullptr) st.session.bound = bindSession(st.session);
  forEachRoutine([&](auto r) {
    using R = decltype(r);
    SoRtn rtn = routine(&Forward<R>::call);
    if (R::kId == SO_CHAR && st.session.take != nullptr) {
      rtn = st.session.bound < kBound ? boundRoutine(st.session.bound) : routine(&charThroughFunction);
    }
    entries.setSoRtn(R::kId, rtn, st.proc);
  });
  const UserWords words = wordsOf(&st.session);
  entries.setUser(words.user1, words.user2, st.proc);

  FileInfo info{};
  std::int32_t opened = entries.streamOpen(st.stream, 0, 0, &info, st.proc);
  if (opened == -4) {
    return DriveResult{DriveResult::Status::NotADocument, "not an Enable Word Processor 4.x document", 0};
  }
  if (opened != 0)
    return failed("the filter could not open the document (code " + std::to_string(opened) + ")");

  std::int32_t section = entries.streamSection(st.stream, st.proc);
  st.rethrowError();
  if (section != 0) {
    return failed("the filter could not read the document's section (code " + std::to_string(section) + ")");
  }
  st.opened = true;
  return DriveResult{DriveResult::Status::Converted, {}, 0};
}

bool Reader::read() {
  State &st = *state_;
  if (!st.opened) return false;
  std::int32_t r = st.filter.entries().streamRead(st.stream, st.proc);
  ++st.readCalls;
  st.rethrowError();
  st.ended = r != 0;
  return !st.ended;
}

int Reader::readCalls() const { return state_->readCalls; }

void Reader::tell() {
  if (state_->opened) state_->filter.entries().streamTell(state_->stream, state_->proc);
}

void Reader::seek() {
  if (state_->opened) state_->filter.entries().streamSeek(state_->stream, state_->proc);
}

std::vector<std::uint8_t> Reader::save() const {
  std::vector<std::uint8_t> state(state_->filter.saveSize());
  if (state_->proc != nullptr) state_->filter.entries().getData(state.data(), state_->proc);
  return state;
}

void Reader::restore(const std::vector<std::uint8_t> &state) {
  if (state.size() != state_->filter.saveSize()) {
    throw std::invalid_argument("a saved state of " + std::to_string(state.size()) + " bytes, not " +
                                std::to_string(state_->filter.saveSize()));
  }
  if (state_->proc == nullptr) return;
  // The filter only reads the buffer.
  state_->filter.entries().setData(const_cast<std::uint8_t *>(state.data()), state_->proc);
}

DriveResult drive(const Filter &filter, HostFile &file, Sink &sink, const DriveOptions &options) {
  DriveResult result;
  std::exception_ptr error;
  {
    Reader reader(filter, file, sink, options);
    try {
      result = reader.open();
      if (result.status == DriveResult::Status::Converted) {
        bool ended = false;
        while (options.maxReads < 0 || reader.readCalls() < options.maxReads) {
          if (!reader.read()) {
            ended = true;
            break;
          }
        }
        // Also a document cut short by maxReads gets its closing, so that
        // what was written is well formed.
        sink.finish();
        if (ended) {
          result = DriveResult{DriveResult::Status::Converted, {}, reader.readCalls()};
        } else {
          result = failed("stopped after " + std::to_string(reader.readCalls()) +
                              " read calls, before the end of the document",
                          reader.readCalls());
        }
      }
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
  return result;
}

}  // namespace en4::host
