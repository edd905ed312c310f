// The benchmark corpus: realistic documents of a chosen size and the
// pathological ones, made with the document builder from a fixed seed, so
// that every run measures the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace en4::bench {

using Bytes = std::vector<std::uint8_t>;

// Prose in text records of 50 to 75 characters with soft and paragraph line
// ends, a ruler every few paragraphs, attribute and font escapes, tabs,
// percent fields and a font table; about `size` bytes. Documents of
// different sizes share their beginning.
Bytes RealisticDocument(std::size_t size);

// What a realistic document can be made without, to see what each of its
// features costs; the draws of the generator stay the same, so the rest of
// the document does too. Bits of `without`:
inline constexpr std::uint32_t kWithoutStyled = 1u << 0;     // words in bold or underlined
inline constexpr std::uint32_t kWithoutPercent = 1u << 1;    // "12%", accented letters, fields
inline constexpr std::uint32_t kWithoutFirstLine = 1u << 2;  // what opens paragraphs: tabs, lists, fonts
inline constexpr std::uint32_t kWithoutRulers = 1u << 3;     // every ruler but the first
inline constexpr std::uint32_t kWithoutHeadings = 1u << 4;   // headings and rule lines
inline constexpr std::uint32_t kWithoutEmpty = 1u << 5;      // the empty records after paragraphs
Bytes RealisticDocumentWithout(std::size_t size, std::uint32_t without);
// The bits of a comma-separated list of names (styled, percent, first-line,
// rulers, headings, empty, all); none for an unknown name.
std::optional<std::uint32_t> ParseWithout(std::string_view names);

// Every text record as long as a run decodes whole (32768 payload bytes),
// with a ruler record of the largest payload (65534 bytes) every few of them.
Bytes LongRecordsDocument(std::size_t size);
// Lines made mostly of long repeats (0xF4) and space runs (0xF5).
Bytes RunsDocument(std::size_t size);
// A ruler with 60 tab stops before every line.
Bytes RulersDocument(std::size_t size);
// Lines thick with escapes: attribute changes, font changes, toggles,
// alignment overrides, escapes with ignored operands, look-ahead that is
// given back, and percent commands.
Bytes EscapesDocument(std::size_t size);

struct CorpusEntry {
  std::string name;  // file name, e.g. "realistic-64m.en4"
  std::size_t size;  // the size asked for
  Bytes (*make)(std::size_t);
};

// The documents the benchmarks and the comparison script use.
const std::vector<CorpusEntry> &Corpus();

}  // namespace en4::bench
