// Drives a generator with output calls the way the filter makes them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "en4/host/documents.h"

namespace en4::test {

// 2026-12-22 16:51:00 UTC. Tests that show it set TZ to UTC first.
inline constexpr std::time_t kNow = 1797958260;

inline void UseUtc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

struct Tab {
  std::int16_t type;
  std::int32_t column;
  std::int16_t character = 0;
};

class Calls {
 public:
  explicit Calls(host::Sink &sink) : sink_(sink) {}

  // Bytes as SoChar calls, one per byte.
  Calls &text(std::string_view bytes) {
    for (const char c : bytes) sink_.charOut(static_cast<unsigned char>(c));
    return *this;
  }
  Calls &ch(std::int32_t code) {
    sink_.charOut(code);
    return *this;
  }
  Calls &special(std::int32_t code) {
    sink_.specialChar(code, 1);
    return *this;
  }
  Calls &tab() { return special(SO_SPECIAL_TAB); }
  Calls &attr(std::int32_t a, bool on) {
    sink_.charAttr(a, on ? 1 : 0);
    return *this;
  }
  Calls &font(std::int32_t id, std::int32_t height) {
    sink_.fontById(id);
    sink_.charHeight(height);
    return *this;
  }
  Calls &align(std::int32_t a) {
    sink_.paraAlign(a);
    return *this;
  }
  Calls &indents(std::int32_t left, std::int32_t right, std::int32_t first) {
    sink_.paraIndents(left, right, first);
    return *this;
  }
  // What the filter sends for a ruler: columns, alignment and stops.
  Calls &ruler(int leftCol, int rightCol, std::int32_t alignment, std::initializer_list<Tab> tabs = {}) {
    sink_.paraIndents(leftCol * 144, (75 - rightCol) * 144, leftCol * 144);
    sink_.paraAlign(alignment);
    sink_.startTabs();
    for (const Tab &t : tabs) {
      const TabStopOut out{t.type, t.character, 0, t.column * 144};
      sink_.tabStop(out);
    }
    sink_.endTabs();
    return *this;
  }
  // A stop sent on its own, outside a ruler's StartTabs and EndTabs.
  Calls &tabStop(std::int16_t type, std::int32_t column) {
    const TabStopOut out{type, 0, 0, column * 144};
    sink_.tabStop(out);
    return *this;
  }
  Calls &spacing(std::int32_t twips) {
    sink_.paraSpacing(2, twips, 0, 0);
    return *this;
  }
  Calls &para() {
    sink_.breakOut(SO_BREAK_PARAGRAPH, 0);
    return *this;
  }
  Calls &end() {
    sink_.breakOut(SO_BREAK_DOCUMENT, 0);
    return *this;
  }
  void finish() { sink_.finish(); }

 private:
  host::Sink &sink_;
};

using Factory = std::unique_ptr<host::Sink> (*)(std::ostream &, const host::DocumentOptions &);

// Runs `script` against a new generator and returns everything it wrote
// once finish() was called.
template <typename Script>
std::string Render(Factory make, Script &&script, const host::DocumentOptions &options = {}) {
  std::ostringstream out;
  auto sink = make(out, options);
  Calls calls(*sink);
  script(calls);
  calls.finish();
  return out.str();
}

// Paragraphs of a tab and "x", each in a format that differs from a base
// format (left, a stop at column 10, single spacing) in one property and
// followed by a paragraph in the base format: for generators that share
// what they make of a format between its paragraphs. Changes in order: a
// centred stop, one stop more, left indent 2, right indent 5, centred,
// first line at column 2, double spacing.
inline void EachFormatChangeAndBack(Calls &calls) {
  const std::function<void(Calls &)> changes[] = {
      [](Calls &c) {
        c.ruler(0, 75, 1, {{3, 10}});
      },
      [](Calls &c) {
        c.ruler(0, 75, 1, {{1, 10}, {1, 20}});
      },
      [](Calls &c) {
        c.ruler(2, 75, 1, {{1, 10}});
      },
      [](Calls &c) {
        c.ruler(0, 70, 1, {{1, 10}});
      },
      [](Calls &c) {
        c.ruler(0, 75, 3, {{1, 10}});
      },
      [](Calls &c) { c.indents(0, 0, 288); },
      [](Calls &c) { c.spacing(480); },
  };
  for (const auto &change : changes) {
    change(calls);
    calls.tab().text("x").para();
    calls.ruler(0, 75, 1, {{1, 10}}).spacing(240).tab().text("x").para();
  }
}

}  // namespace en4::test
