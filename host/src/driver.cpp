#include "en4/host/driver.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "registry.h"

namespace en4::host {

namespace {

using detail::Registry;

// What the output routines of one document reach through the user words.
struct Session {
  Sink *sink;
  Sink::CharFunction charFunction;  // the sink's own, or null
  const DriveOptions *options;
  int paragraphBreaks = 0;
  // The first exception thrown by the sink (or by breakAnswer). Once it is
  // set the sink hears nothing more and every break answers "stop".
  std::exception_ptr error;
  std::size_t bound = SIZE_MAX;  // the character routine bound to this document, if any
};

void keepError(Session &session) noexcept;

inline Session *sessionOf(std::uint32_t user1, std::uint32_t user2) noexcept {
  return static_cast<Session *>(Registry::global().find(user1, user2));
}

// Hands one call to the sink; an exception stays on this side of the filter.
template <class Call>
inline std::int32_t deliver(std::uint32_t user1, std::uint32_t user2, const Call &call) noexcept {
  Session *session = sessionOf(user1, user2);
  if (session == nullptr || session->error) return 0;
  try {
    call(*session->sink);
  } catch (...) {
    keepError(*session);
  }
  return 0;
}

// The output routines the filter calls: plain functions with the filter's
// argument lists, the two user words last.
std::int32_t soChar(std::int32_t ch, std::uint32_t u1, std::uint32_t u2) noexcept {
  return deliver(u1, u2, [&](Sink &s) { s.charOut(ch); });
}
// For a sink with its own character function, the most frequent call of
// all goes through a routine that reaches the sink without a lookup: one of
// kBound routines, each tied to one entry of `bound` while a document holds
// it. The entry is filled before the routine is handed to the filter and
// released only after the filter's record is freed, so no call can reach it
// while it is stale; once the sink has failed, the entry's function is one
// that drops the character. When every entry is taken, the document uses
// soCharDirect, which finds the session through the user words.
constexpr std::size_t kBound = 64;

struct alignas(64) Bound {
  std::atomic<Session *> owner{nullptr};
  // Written by the owner's thread once it holds the entry, read by the
  // filter's calls on that same thread.
  Sink *sink = nullptr;
  Sink::CharFunction take = nullptr;
};
constinit Bound bound[kBound] = {};

std::int32_t dropChar(Sink &, std::int32_t) noexcept { return 0; }

void keepError(Session &session) noexcept {
  session.error = std::current_exception();
  if (session.bound < kBound) bound[session.bound].take = &dropChar;
}

std::int32_t soCharDirect(std::int32_t ch, std::uint32_t u1, std::uint32_t u2) noexcept {
  Session *session = sessionOf(u1, u2);
  if (session == nullptr || session->error) [[unlikely]]
    return 0;
  return session->charFunction(*session->sink, ch);
}

template <std::size_t K>
std::int32_t soCharBound(std::int32_t ch, std::uint32_t, std::uint32_t) noexcept {
  return bound[K].take(*bound[K].sink, ch);
}

template <std::size_t... K>
std::array<SoRtn, kBound> boundRoutines(std::index_sequence<K...>) {
  return {reinterpret_cast<SoRtn>(&soCharBound<K>)...};
}

SoRtn boundRoutine(std::size_t k) {
  static const std::array<SoRtn, kBound> routines = boundRoutines(std::make_index_sequence<kBound>{});
  return routines[k];
}

// Takes a free entry of `bound` for `session`; kBound when none is free.
std::size_t bindSession(Session &session) noexcept {
  for (std::size_t k = 0; k < kBound; ++k) {
    Session *expected = nullptr;
    if (bound[k].owner.load(std::memory_order_relaxed) == nullptr &&
        bound[k].owner.compare_exchange_strong(expected, &session, std::memory_order_acquire)) {
      bound[k].sink = session.sink;
      bound[k].take = session.charFunction;
      return k;
    }
  }
  return kBound;
}

std::int32_t soSpecialChar(std::int32_t code, std::int32_t one, std::uint32_t u1, std::uint32_t u2) noexcept {
  return deliver(u1, u2, [&](Sink &s) { s.specialChar(code, one); });
}
std::int32_t soCharAttr(std::int32_t attr, std::int32_t on, std::uint32_t u1, std::uint32_t u2) noexcept {
  return deliver(u1, u2, [&](Sink &s) { s.charAttr(attr, on); });
}
std::int32_t soCharHeight(std::int32_t height, std::uint32_t u1, std::uint32_t u2) noexcept {
  return deliver(u1, u2, [&](Sink &s) { s.charHeight(height); });
}
std::int32_t soParaAlign(std::int32_t align, std::uint32_t u1, std::uint32_t u2) noexcept {
  return deliver(u1, u2, [&](Sink &s) { s.paraAlign(align); });
}
std::int32_t soParaIndents(std::int32_t left, std::int32_t right, std::int32_t first, std::uint32_t u1,
                           std::uint32_t u2) noexcept {
  return deliver(u1, u2, [&](Sink &s) { s.paraIndents(left, right, first); });
}
std::int32_t soStartTabs(std::uint32_t u1, std::uint32_t u2) noexcept {
  return deliver(u1, u2, [&](Sink &s) { s.startTabs(); });
}
std::int32_t soEndTabs(std::uint32_t u1, std::uint32_t u2) noexcept {
  return deliver(u1, u2, [&](Sink &s) { s.endTabs(); });
}
std::int32_t soTabStop(const TabStopOut *stop, std::uint32_t u1, std::uint32_t u2) noexcept {
  if (stop == nullptr) return 0;
  return deliver(u1, u2, [&](Sink &s) { s.tabStop(*stop); });
}
std::int32_t soMargins(std::int32_t left, std::int32_t right, std::uint32_t u1, std::uint32_t u2) noexcept {
  return deliver(u1, u2, [&](Sink &s) { s.margins(left, right); });
}
std::int32_t soSectionType(std::int32_t type, std::uint32_t u1, std::uint32_t u2) noexcept {
  return deliver(u1, u2, [&](Sink &s) { s.sectionType(type); });
}
std::int32_t soFontById(std::int32_t id, std::uint32_t u1, std::uint32_t u2) noexcept {
  return deliver(u1, u2, [&](Sink &s) { s.fontById(id); });
}
std::int32_t soParaSpacing(std::int32_t type, std::int32_t twips, std::int32_t z1, std::int32_t z2,
                           std::uint32_t u1, std::uint32_t u2) noexcept {
  return deliver(u1, u2, [&](Sink &s) { s.paraSpacing(type, twips, z1, z2); });
}

// The one routine whose answer the filter reads: 1 after a paragraph end
// makes the read call return.
std::int32_t soBreak(std::int32_t type, std::int32_t zero, std::uint32_t u1, std::uint32_t u2) noexcept {
  Session *session = sessionOf(u1, u2);
  if (session == nullptr || session->error) return 1;
  try {
    std::int32_t answer = session->sink->breakOut(type, zero);
    if (type == so::kBreakParagraph) {
      int n = ++session->paragraphBreaks;
      if (session->options->breakAnswer) answer = session->options->breakAnswer(n);
    }
    return answer;
  } catch (...) {
    keepError(*session);
    return 1;
  }
}

template <class F>
SoRtn routine(F *f) {
  return reinterpret_cast<SoRtn>(f);
}

struct Output {
  std::int32_t id;
  SoRtn rtn;
};

const Output kOutputs[] = {
    {SO_CHAR, routine(&soChar)},           {SO_SPECIALCHAR, routine(&soSpecialChar)},
    {SO_CHARATTR, routine(&soCharAttr)},   {SO_CHARHEIGHT, routine(&soCharHeight)},
    {SO_PARAALIGN, routine(&soParaAlign)}, {SO_PARAINDENTS, routine(&soParaIndents)},
    {SO_STARTTABS, routine(&soStartTabs)}, {SO_ENDTABS, routine(&soEndTabs)},
    {SO_TABSTOP, routine(&soTabStop)},     {SO_MARGINS, routine(&soMargins)},
    {SO_BREAK, routine(&soBreak)},         {SO_SECTIONTYPE, routine(&soSectionType)},
    {SO_FONTBYID, routine(&soFontById)},   {SO_PARASPACING, routine(&soParaSpacing)},
};

// Everything one document holds, released in the reverse order of taking,
// whichever way drive() is left.
struct Resources {
  const Entries &entries;
  Registry::Key key{};
  bool registered = false;
  Session *session = nullptr;  // holds an entry of `bound` when its index is below kBound
  Proc *proc = nullptr;
  CharStream *stream = nullptr;

  explicit Resources(const Entries &e) : entries(e) {}
  Resources(const Resources &) = delete;
  Resources &operator=(const Resources &) = delete;
  ~Resources() {
    if (stream != nullptr) {
      entries.streamClose(stream, proc);
      BlockFile *file = nullptr;
      entries.localDown(stream, &file, 0);
    }
    if (proc != nullptr) entries.freeProc(proc);
    if (session != nullptr && session->bound < kBound) {
      bound[session->bound].owner.store(nullptr, std::memory_order_release);
    }
    if (registered) Registry::global().remove(key);
  }
};

DriveResult failed(std::string message, int readCalls = 0) {
  return DriveResult{DriveResult::Status::Failed, std::move(message), readCalls};
}

}  // namespace

DriveResult drive(const Filter &filter, HostFile &file, Sink &sink, const DriveOptions &options) {
  const Entries &entries = filter.entries();
  if (entries.allocProc == nullptr) return failed("no filter library is loaded");

  Session session{&sink, sink.charFunction(), &options, 0, nullptr};
  DriveResult result;
  {
    Resources res(entries);
    res.key = Registry::global().add(&session);
    res.registered = true;

    res.proc = entries.allocProc();
    if (res.proc == nullptr) return failed("the filter could not allocate its reading state");
    entries.localUp(file.blockFile(), &res.stream, res.proc);
    if (res.stream == nullptr) return failed("the filter could not allocate its input stream");
    for (const Output &output : kOutputs) entries.setSoRtn(output.id, output.rtn, res.proc);
    if (session.charFunction != nullptr) {
      session.bound = bindSession(session);
      res.session = &session;
      entries.setSoRtn(SO_CHAR, session.bound < kBound ? boundRoutine(session.bound) : routine(&soCharDirect),
                       res.proc);
    }
    entries.setUser(res.key.index, res.key.check, res.proc);

    FileInfo info{};
    std::int32_t opened = entries.streamOpen(res.stream, 0, 0, &info, res.proc);
    if (opened == -4) {
      return DriveResult{DriveResult::Status::NotADocument, "not an Enable Word Processor 4.x document", 0};
    }
    if (opened != 0)
      return failed("the filter could not open the document (code " + std::to_string(opened) + ")");

    std::int32_t section = entries.streamSection(res.stream, res.proc);
    if (!session.error && section != 0) {
      return failed("the filter could not read the document's section (code " + std::to_string(section) +
                    ")");
    }

    bool ended = false;
    while (!session.error) {
      if (options.maxReads >= 0 && result.readCalls >= options.maxReads) break;
      std::int32_t r = entries.streamRead(res.stream, res.proc);
      ++result.readCalls;
      if (r != 0) {
        ended = true;
        break;
      }
    }

    if (!session.error) {
      // Also a document cut short by maxReads gets its closing, so that what
      // was written is well formed.
      sink.finish();
      if (ended) {
        result.status = DriveResult::Status::Converted;
      } else {
        result = failed("stopped after " + std::to_string(result.readCalls) +
                            " read calls, before the end of the document",
                        result.readCalls);
      }
    }
  }
  if (session.error) std::rethrow_exception(session.error);
  return result;
}

}  // namespace en4::host
