/*
 * Builds the benchmark documents from a stream of pseudo-random numbers and gives the list of
 * those that make up the corpus. Each generator seeds its own Rng, opens a document with the
 * shared font table, then appends rulers and lines of text until the unfinished document comes
 * within four bytes of the size asked for or passes it, and returns the finished bytes. The
 * realistic generator hands its Rng through the ruler, paragraph, heading and prose helpers in
 * turn. The order of draws therefore decides the content: adding, dropping or moving one draw
 * changes what follows it.
 */
#include "corpus.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "en4/builder.h"

namespace en4::bench {

namespace {

using builder::Document;
using builder::LineEnd;
using builder::Run;
using builder::Stop;
namespace attr = builder::attr;

// The generators add 0 to 4 to this, so each kind of document draws its own sequence.
constexpr std::uint64_t kSeed = 0x454E3442454E4348ull;  // fixed: every run sees the same bytes
constexpr std::size_t kMiB = std::size_t{1} << 20;

// splitmix64: small, fast and the same on every platform (unlike the
// distributions of <random>, whose results the library may choose).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  // Steps the state by a constant and mixes a copy of it, so the state itself stays a plain
  // counter. The additions and products are meant to wrap at 64 bits.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value in [lo, hi].
  int range(int lo, int hi) {
    // The shift keeps the upper 53 bits, and the remainder picks the offset: range(3, 8) adds 0 to
    // 5 to 3. hi must not be below lo; with hi = lo - 1 the divisor would be zero.
    return lo + static_cast<int>((next() >> 11) % static_cast<std::uint64_t>(hi - lo + 1));
  }
  // True with probability percent / 100.
  bool chance(int percent) { return range(0, 99) < percent; }
  // Takes one draw with equal odds for each position, so an item listed twice comes up twice as
  // often.
  template <typename T, std::size_t N>
  const T &pick(const std::array<T, N> &items) {
    return items[static_cast<std::size_t>(range(0, static_cast<int>(N) - 1))];
  }

 private:
  std::uint64_t state_;
};

// Each word must be non-empty and start with a lower-case ASCII letter, because AddProse
// capitalises by shifting the first character from 'a' to 'A'.
constexpr std::array<std::string_view, 96> kWords = {
    "the",      "of",        "and",      "to",        "a",        "in",        "that",     "is",
    "for",      "it",        "as",       "was",       "with",     "be",        "by",       "on",
    "not",      "this",      "are",      "at",        "from",     "or",        "which",    "an",
    "have",     "all",       "were",     "one",       "their",    "has",       "been",     "would",
    "report",   "quarter",   "budget",   "office",    "meeting",  "committee", "schedule", "account",
    "customer", "delivery",  "invoice",  "warehouse", "shipment", "payment",   "district", "manager",
    "letter",   "agreement", "proposal", "minutes",   "figures",  "estimate",  "contract", "service",
    "regional", "annual",    "monthly",  "previous",  "current",  "following", "approved", "revised",
    "total",    "balance",   "review",   "staff",     "program",  "system",    "division", "request",
    "supply",   "order",     "notice",   "section",   "table",    "summary",   "sales",    "printer",
    "disk",     "copy",      "file",     "memo",      "draft",    "final",     "plan",     "project",
    "board",    "member",    "council",  "county",    "state",    "federal",   "survey",   "results"};

// Characters of the code page above 0x7E that prose uses now and then.
constexpr std::array<std::uint8_t, 6> kAccented = {0x82, 0x81, 0x8A, 0x87, 0xA4, 0x94};

// What a ruler leaves for the paragraphs under it: indentTab says that its second stop is the
// indent marker 'a', which lets AddParagraph make list items.
struct Layout {
  int left = 0;
  int right = 70;
  bool indentTab = false;
};

Layout AddRuler(Document &doc, Rng &rng) {
  Layout layout;
  layout.left = rng.range(0, 5);
  layout.right = rng.range(65, 75);
  const int stopCount = rng.range(2, 7);
  // Stops every few columns between the margins, in increasing order.
  std::vector<Stop> stops;
  // The first stop stands 3 to 8 columns right of the left margin and the next ones 4 to 12
  // columns apart. The loop ends early once a stop would come within two columns of the right
  // margin, so there may be fewer than stopCount.
  int col = layout.left + rng.range(3, 8);
  layout.indentTab = rng.chance(25);
  for (int i = 0; i < stopCount && col < layout.right - 2; ++i) {
    static constexpr std::array<char, 6> kLetters = {'T', 'T', 'T', '^', 'N', 'X'};
    char letter = rng.pick(kLetters);
    if (layout.indentTab && i == 1) letter = 'a';
    stops.push_back(Stop{col, letter, letter == 'X' ? ',' : '\0'});
    col += rng.range(4, 12);
  }
  // Without a second stop no 'a' was placed. With the present ranges the second stop is at column
  // 25 at most (5 + 8 + 12) and always fits, so this matters only if the ranges change.
  if (layout.indentTab && stops.size() < 2) layout.indentTab = false;
  doc.ruler(builder::RulerLine(layout.left, layout.right, stops, rng.chance(20) ? 'J' : 'R'));
  return layout;
}

// Appends words to `run` until about `target` payload bytes are reached.
void AddProse(Run &run, std::size_t target, Rng &rng, bool &capital, std::uint32_t without) {
  // Escapes count towards the target as well as letters. The size is tested before each word, so
  // the run ends at or somewhat past the target.
  while (run.bytes().size() < target) {
    std::string word(rng.pick(kWords));
    // The flag is used up even when the roll below writes a number instead of the word, so the
    // word after a sentence's opening "12%" stays in lower case.
    if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    capital = false;
    // Rolls are in thousandths: 0-24 bold, 25-34 underlined, 35-44 a percentage, 45-49 an accented
    // letter, 50-52 a field, the rest plain. The bounds in plainWord (35 and 53) must move
    // together with those of the chain below.
    const int roll = rng.range(0, 999);
    const bool plainWord =
        ((without & kWithoutStyled) && roll < 35) || ((without & kWithoutPercent) && roll >= 35 && roll < 53);
    if (plainWord) {
      run.text(word);
    } else if (roll < 25) {
      run.attribute(0x14).text(word).attribute(attr::kPlain);  // a word in bold
    } else if (roll < 35) {
      run.attribute(0x90).text(word).attribute(attr::kPlain);  // underlined
    } else if (roll < 45) {
      run.text(std::to_string(rng.range(1, 99))).text("%");  // "12%": a percent sign that is text
    } else if (roll < 50) {
      run.byte(rng.pick(kAccented)).text(word);
    } else if (roll < 53) {
      run.percent(rng.chance(50) ? "date" : "time");
    } else {
      run.text(word);
    }
    // 8 in 100 words end a sentence and 4 take a comma. The capital flag belongs to the caller, so
    // a sentence that ends a line still capitalises the next line's first word.
    const int end = rng.range(0, 99);
    if (end < 8) {
      run.text(". ");
      capital = true;
    } else if (end < 12) {
      run.text(", ");
    } else {
      run.text(" ");
    }
  }
}

void AddParagraph(Document &doc, const Layout &layout, Rng &rng, int &fontIndex, std::uint32_t without) {
  const int lines = rng.range(1, 9);
  bool capital = true;
  const bool listItem = layout.indentTab && rng.chance(40);
  const bool opening = (without & kWithoutFirstLine) == 0;
  for (int i = 0; i < lines; ++i) {
    Run run(attr::kPlain);
    if (i == 0 && rng.chance(4)) {
      // Adding 1 to 4 modulo the six fonts never gives the current one: from 5, adding 4 gives 3.
      // The index moves on even when the font change is left out.
      const int next = (fontIndex + rng.range(1, 4)) % 6;
      if (opening) run.font(static_cast<std::uint8_t>(next));
      fontIndex = next;
    }
    // At most one opening is chosen: a list number, else a tab (20%), else spaces (5% of what
    // remains). The numbers for the list item and the spaces are drawn before opening is tested,
    // so leaving the opening out takes the same draws here.
    if (i == 0 && listItem) {
      const int number = rng.range(1, 9);
      if (opening) run.text(std::to_string(number)).text(".").tab().indent();
    } else if (i == 0 && rng.chance(20)) {
      if (opening) run.tab();
    } else if (i == 0 && rng.chance(5)) {
      const int spaces = rng.range(2, 8);
      if (opening) run.spaces(static_cast<std::uint8_t>(spaces));
    }
    const auto length = static_cast<std::size_t>(rng.range(50, 75));
    AddProse(run, length, rng, capital, without);
    LineEnd end = LineEnd::Paragraph;
    // The last line keeps the paragraph end; each earlier one is soft or plain with even odds.
    if (i + 1 < lines) end = rng.chance(50) ? LineEnd::Soft : LineEnd::Plain;
    doc.text(run, end);
  }
}

void AddHeading(Document &doc, Rng &rng, std::uint32_t without) {
  Run run(0x14);
  run.align(0);
  bool capital = true;
  AddProse(run, static_cast<std::size_t>(rng.range(12, 30)), rng, capital, without);
  doc.text(run, LineEnd::Paragraph);
}

// The font changes in AddParagraph and EscapesDocument count modulo 6, so this table must keep six
// entries or those must change with it.
Document StartDocument() {
  Document doc;
  doc.fontTable({{1, 120}, {2, 100}, {3, 120}, {4, 140}, {5, 100}, {6, 240}});
  return doc;
}

}  // namespace

// The size is used in the loop's test alone, which is why a shorter document's records begin a
// longer one. A size of 0 gives just the font table and the first ruler.
Bytes RealisticDocumentWithout(std::size_t size, std::uint32_t without) {
  Rng rng(kSeed);
  Document doc = StartDocument();
  Document dropped;  // what a left-out feature would have added, drawn all the same
  Layout layout = AddRuler(doc, rng);
  int fontIndex = 0;
  int untilRuler = rng.range(3, 8);
  // Adding 4 on the left, rather than subtracting it from size, keeps sizes below 4 from wrapping
  // round.
  while (doc.unfinished().size() + 4 < size) {
    if (--untilRuler == 0) {
      if (without & kWithoutRulers)
        AddRuler(dropped, rng);
      else
        layout = AddRuler(doc, rng);
      untilRuler = rng.range(3, 8);
    }
    // Headings and rule lines sent to `dropped` take their draws as usual but add nothing to the
    // size, so the loop makes up for them with further turns.
    Document &heading = (without & kWithoutHeadings) ? dropped : doc;
    const int roll = rng.range(0, 99);
    if (roll < 5) {
      AddHeading(heading, rng, without);
    } else if (roll < 7) {
      heading.text(Run().repeat(static_cast<std::uint8_t>(rng.range(40, 70)), '-'));  // a rule line
    } else {
      AddParagraph(doc, layout, rng, fontIndex, without);
    }
    // The draw stands first, so it is taken whether or not empty records are wanted.
    if (rng.chance(30) && !(without & kWithoutEmpty)) doc.empty();
  }
  return doc.finish();
}

Bytes RealisticDocument(std::size_t size) { return RealisticDocumentWithout(size, 0); }

// Joins the bits of the names: "styled,rulers" gives 1 | 8 = 9. An empty list gives 0 and a
// trailing comma is accepted, but an empty name before a comma matches nothing and gives nullopt.
std::optional<std::uint32_t> ParseWithout(std::string_view names) {
  struct Name {
    std::string_view name;
    std::uint32_t bits;
  };
  // "all" is 63, every bit up to kWithoutEmpty, so that must remain the highest flag.
  static constexpr std::array<Name, 7> kNames = {{{"styled", kWithoutStyled},
                                                  {"percent", kWithoutPercent},
                                                  {"first-line", kWithoutFirstLine},
                                                  {"rulers", kWithoutRulers},
                                                  {"headings", kWithoutHeadings},
                                                  {"empty", kWithoutEmpty},
                                                  {"all", (kWithoutEmpty << 1) - 1}}};
  std::uint32_t without = 0;
  while (!names.empty()) {
    const std::size_t comma = names.find(',');
    const std::string_view name = names.substr(0, comma);
    const auto *found =
        std::find_if(kNames.begin(), kNames.end(), [&](const Name &n) { return n.name == name; });
    if (found == kNames.end()) return std::nullopt;
    without |= found->bits;
    // Without the test for npos, comma + 1 would wrap to 0 and the last name would be read
    // forever.
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
  }
  return without;
}

Bytes LongRecordsDocument(std::size_t size) {
  // A run compares its remaining count as a signed 16-bit number, so 32768
  // is the longest text payload that is decoded to its end.
  constexpr std::size_t kTextPayload = 32768;
  constexpr std::size_t kRulerLine = 0xFFFE - 5;  // two length bytes, the line, three trailing bytes
  Rng rng(kSeed + 1);
  Document doc = StartDocument();
  bool capital = true;
  int n = 0;
  while (doc.unfinished().size() + 4 < size) {
    if (n++ % 8 == 0) {
      builder::Bytes line;
      line.push_back('L');
      // The six-byte pattern runs to 65533 bytes, is cut to 65528, and the closing 'R' makes it
      // exactly kRulerLine, 65529.
      while (line.size() < kRulerLine - 1) {
        line.insert(line.end(), {0xF4, 3, '-', 'T', ' ', ' '});
      }
      line.resize(kRulerLine - 1);
      line.push_back('R');
      doc.ruler(line);
    }
    Run run(attr::kPlain);
    // Prose stops about 16 bytes short; full stops fill the gap, or the resize below cuts what ran
    // over, so each payload is exactly 32768 bytes.
    AddProse(run, kTextPayload - 16, rng, capital, 0);
    while (run.bytes().size() < kTextPayload) run.byte('.');
    builder::Bytes payload = run.bytes();
    payload.resize(kTextPayload);
    doc.record(0x04, 0x00, payload);
  }
  return doc.finish();
}

// Each line stores a handful of bytes that stand for 404 to 1040 repeated characters, plus a word
// and a number. Counts stop at 255 because each is held in one byte.
Bytes RunsDocument(std::size_t size) {
  Rng rng(kSeed + 2);
  Document doc = StartDocument();
  doc.ruler(builder::RulerLine(0, 75, {{10, 'T'}, {40, 'T'}, {60, 'N'}}));
  static constexpr std::array<std::uint8_t, 5> kFill = {'.', '-', '=', '*', '_'};
  while (doc.unfinished().size() + 4 < size) {
    Run run(attr::kPlain);
    run.text(rng.pick(kWords));
    run.spaces(static_cast<std::uint8_t>(rng.range(100, 255)));
    run.repeat(static_cast<std::uint8_t>(rng.range(100, 255)), rng.pick(kFill));
    run.repeat(static_cast<std::uint8_t>(rng.range(4, 20)), 0x09);
    run.spaces(static_cast<std::uint8_t>(rng.range(100, 255)));
    run.repeat(static_cast<std::uint8_t>(rng.range(100, 255)), '%');
    run.text(std::to_string(rng.range(100, 999)));
    doc.text(run, rng.chance(50) ? LineEnd::Soft : LineEnd::Paragraph);
  }
  return doc.finish();
}

Bytes RulersDocument(std::size_t size) {
  Rng rng(kSeed + 3);
  Document doc = StartDocument();
  bool capital = true;
  int n = 0;
  while (doc.unfinished().size() + 4 < size) {
    builder::Bytes line;
    // Alternates two spellings of a ruler: 65 bytes with a byte for each stop, then 18 bytes made
    // of repeats.
    if (n++ % 2 == 0) {
      // 60 stops spelt out, one letter a column, with an indent marker.
      static constexpr std::array<std::uint8_t, 6> kLetters = {'T', 'T', '^', 'N', 'T', 'a'};
      line.push_back('L');
      for (int i = 0; i < 60; ++i) {
        const std::uint8_t letter = kLetters[static_cast<std::size_t>(i % 6)];
        line.push_back(letter);
      }
      line.insert(line.end(), {0xF4, 10, '-', 'R'});
    } else {
      // 60 stops from a few repeats.
      line = {'L', 0xF4, 20, 'T', 0xF4, 20, 'T', 0xF4, 6, 'X', ',', 0xF4, 19, 'T', 0xF4, 4, '^', 'J'};
    }
    doc.ruler(line);
    Run run(attr::kPlain);
    AddProse(run, static_cast<std::size_t>(rng.range(50, 75)), rng, capital, 0);
    doc.text(run, rng.chance(50) ? LineEnd::Plain : LineEnd::Paragraph);
  }
  return doc.finish();
}

Bytes EscapesDocument(std::size_t size) {
  Rng rng(kSeed + 4);
  Document doc = StartDocument();
  static constexpr std::array<std::uint8_t, 6> kAttrs = {0xCC, 0x44, 0x88, 0x0C, 0x10, 0xC4};
  int font = 0;
  while (doc.unfinished().size() + 4 < size) {
    Run run(rng.pick(kAttrs));
    for (int word = 0; word < 8; ++word) {
      // Eight words with 3 to 10 escapes before each put 24 to 80 escapes on a line.
      const int depth = rng.range(3, 10);
      for (int e = 0; e < depth; ++e) {
        switch (rng.range(0, 8)) {
          case 0: run.attribute(rng.pick(kAttrs)); break;
          case 1:
            font = (font + rng.range(1, 5)) % 6;
            run.font(static_cast<std::uint8_t>(font));
            break;
          case 2: run.toggle12(); break;
          case 3: run.raw({0xF8, 0x00, 0x04}); break;
          case 4: run.raw({0xF8, 0xF0, 0x01, 0x02}); break;
          case 5: run.raw({0xF8, 0xE0, 0x33}); break;
          case 6: run.align(static_cast<std::uint8_t>(rng.range(0, 1))); break;
          case 7: run.raw({0xF8, 0xFD, 0x04, 0x6F}); break;  // not a toggle: read again
          default: run.percent(rng.chance(50) ? "date" : "12"); break;
        }
      }
      run.text(rng.pick(kWords)).text(" ");
    }
    doc.text(run, rng.chance(50) ? LineEnd::Soft : LineEnd::Paragraph);
  }
  return doc.finish();
}

// Built on the first call and kept for the whole run, so references to it stay valid.
// bench_main.cpp opens these names as files and, less the extension, uses them as benchmark names
// and ratio keys, so they must differ before the last dot.
const std::vector<CorpusEntry> &Corpus() {
  static const std::vector<CorpusEntry> all = {
      {"realistic-1m.en4", 1 * kMiB, &RealisticDocument},
      {"realistic-16m.en4", 16 * kMiB, &RealisticDocument},
      {"realistic-64m.en4", 64 * kMiB, &RealisticDocument},
      {"long-records.en4", 16 * kMiB, &LongRecordsDocument},
      {"runs.en4", 16 * kMiB, &RunsDocument},
      {"rulers.en4", 16 * kMiB, &RulersDocument},
      {"escapes.en4", 16 * kMiB, &EscapesDocument},
  };
  return all;
}

}  // namespace en4::bench
