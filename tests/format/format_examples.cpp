// Makes the examples of docs/format.md and keeps them true.
//
//   en4_format_examples --filter LIB --source DIR --check FILE
//   en4_format_examples --filter LIB --source DIR --write FILE
//
// Every example is a document made by the builder. Its block in FILE, between
// "<!-- example: NAME -->" and "<!-- end -->", shows the builder code, the
// bytes as a hex dump split by records, what `en4 info` prints when asked,
// and the filter's output calls as `en4 trace` prints them. A block between
// "<!-- quote: PATH FROM-TO -->" and "<!-- end -->" holds lines FROM to TO
// (or "all") of the file PATH below DIR, fenced. --check fails when any block
// differs from what is made today; --write puts today's blocks in place.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "en4/builder.h"
#include "en4/host/driver.h"
#include "en4/host/files.h"
#include "en4/host/filter.h"
#include "en4/host/trace.h"
#include "info.h"

namespace {

using en4::builder::Bytes;
using en4::builder::Document;
using en4::builder::LineEnd;
using en4::builder::RulerLine;
using en4::builder::Run;
namespace attr = en4::builder::attr;

// The document with byte `at` set to `value`.
Bytes WithByte(Bytes b, std::size_t at, std::uint8_t value) {
  // An offset past the end throws here instead of writing outside the bytes, and main reports it.
  b.at(at) = value;
  return b;
}

// The document without its last `n` bytes.
Bytes Cut(Bytes b, std::size_t n) {
  // `n` must not be larger than the document, because the subtraction is unsigned and would wrap
  // to a huge size.
  b.resize(b.size() - n);
  return b;
}

// The document with `tail` added after it.
Bytes Append(Bytes b, std::initializer_list<std::uint8_t> tail) {
  b.insert(b.end(), tail);
  return b;
}

// One block of the document. The name is the key that its marker uses, and code and bytes come
// from the same expression, so the code shown is the code that ran.
struct Example {
  std::string name;
  std::string code;  // the builder code that made `bytes`, as written below
  Bytes bytes;
  bool info = false;                        // also show what `en4 info` prints
  // When empty, it is passed on empty and the block does not mention a number of read calls.
  std::function<std::int32_t(int)> answer;  // the host's answer to the n-th paragraph end
  // Zero shows the trace in full.
  std::size_t elideOver = 0;                // collapse longer runs of one kind of call
};

// Fills in only what the macro knows. The other fields keep their defaults until Examples sets
// them.
Example Make(std::string name, std::string code, Bytes bytes) {
  Example e;
  e.name = std::move(name);
  e.code = std::move(code);
  e.bytes = std::move(bytes);
  return e;
}

// An example whose code is shown as it is written here.
#define EXAMPLE(name, ...) Make(name, #__VA_ARGS__, __VA_ARGS__)

// Settings made through all.back() belong to the example pushed just before, so the two lines must
// stay together. The macro takes variable arguments because commas inside braces would otherwise
// split the builder code. Any edit to that code changes the text shown in the document, which then
// has to be written again, and a new example also needs a marker there, or Refresh throws.
std::vector<Example> Examples() {
  std::vector<Example> all;
  all.push_back(EXAMPLE("minimal", Document().line("Hi").finish()));
  all.back().info = true;
  // Offset 8 lies within the header bytes 6 to 10, which have to be zero for the document to be
  // opened.
  all.push_back(EXAMPLE("header-rejected", WithByte(Document().line("Hi").finish(), 8, 0x01)));
  all.back().info = true;
  all.push_back(
      EXAMPLE("flag-masks", Document().other({0x41, 0x42}).record(0x14, 0x10, {0x10, 'A', 'B'}).finish()));
  all.push_back(EXAMPLE("line-ends", Document()
                                         .ruler(RulerLine(0, 14))
                                         .line("ab", LineEnd::Soft)
                                         .line("cd", LineEnd::Plain)
                                         .line("efgh", LineEnd::Plain)
                                         .line("ij")
                                         .empty()
                                         .finish()));
  all.push_back(EXAMPLE(
      "run-codes",
      Document().text(Run().text("a").tab().repeat(3, '*').spaces(2).bell().special7().text("bc")).finish()));
  // Each line ends its payload in another way: after a plain character, with a tab, with the code
  // of special 7, and after a hyphen. What happens to the last byte depends on the byte before it.
  all.push_back(EXAMPLE("last-byte", Document()
                                         .line("A")
                                         .text(Run().text("x").tab())
                                         .text(Run().text("x").special7())
                                         .line("x-y")
                                         .finish()));
  all.push_back(EXAMPLE("attributes", Document()
                                          .text(Run(attr::kBit04)
                                                    .text("ab")
                                                    .attribute(0xC0)
                                                    .text("cd")
                                                    .attribute(attr::kPlain)
                                                    .toggle12()
                                                    .text("ef"))
                                          .finish()));
  // Font 1 is the second entry, id 7, whose height 245 comes out as 24. Font 0 then goes back to
  // id 1 with height 12.
  all.push_back(EXAMPLE("fonts", Document()
                                     .fontTable({{1, 120}, {7, 245}})
                                     .text(Run().font(1).text("Big").font(0).text("ok"))
                                     .finish()));
  all.back().info = true;
  all.push_back(EXAMPLE("align", Document().text(Run().align(0).text("Mid")).line("Left").finish()));
  all.push_back(EXAMPLE(
      "fields", Document()
                    .text(Run().percent("date").text(" ").percent("TIME").text(" %12 ").percent("linkend"))
                    .finish()));
  all.push_back(
      EXAMPLE("ruler", Document()
                           .ruler(RulerLine(2, 40, {{10, 'T'}, {20, '^'}, {30, 'N'}, {35, 'X', ','}}, 'J'))
                           .line("ok")
                           .finish()));
  all.push_back(EXAMPLE("ruler-check-byte",
                        Document().ruler("L  T  R").line("ab").ruler("T   L", 0x15).line("cd").finish()));
  all.push_back(EXAMPLE("indent-marker", Document()
                                             .ruler(RulerLine(0, 60, {{5, 'T'}, {10, 'a'}}))
                                             .text(Run().tab().indent().text(" hang").spaces(3).text("ing"))
                                             .finish()));
  all.push_back(EXAMPLE("long-ruler", Document().ruler(Bytes{'L', 0xF4, 70, 'T', 'R'}).line("ok").finish()));
  // Of the 70 stops 60 are kept, so the trace shows two of them, "[56 more SoTabStop lines]" and
  // the last two.
  all.back().elideOver = 6;
  all.push_back(EXAMPLE("spec", Document()
                                    .lineSpacing("1.5")
                                    .line("ab")
                                    .forceBreak()
                                    .line("cdef", LineEnd::Plain)
                                    .special4()
                                    .lineSpacing("1.x")
                                    .line("gh")
                                    .finish()));
  // Without an end marker the two bytes cut off come from the text record itself, which leaves its
  // length larger than what is there.
  all.push_back(EXAMPLE("cut-payload", Cut(Document().line("Hello").unfinished(), 2)));
  all.back().info = true;
  // Three bytes are one short of a record header, so no further record can be read from them.
  all.push_back(EXAMPLE("cut-header", Append(Document().line("Hi").unfinished(), {0x05, 0x00, 0x04})));
  all.back().info = true;
  // The font escape lacks its index, which is then read from the bytes after the payload.
  all.push_back(
      EXAMPLE("operand-past-end", Document().text(Run().text("ab").raw({0xF8, 0xE6})).line("cd").finish()));
  all.push_back(EXAMPLE("read-calls", Document()
                                          .fontTable({{1, 120}, {2, 180}})
                                          .ruler(RulerLine(0, 65, {{40, 'T'}}))
                                          .text(Run(attr::kBit04).font(1).text("One"))
                                          .line("Two")
                                          .finish()));
  // One paragraph end is answered with 1, which ends that read call. The next call shows what is
  // announced again when reading resumes.
  all.back().answer = [](int n) { return n == 1 ? 1 : 0; };
  return all;
}

// Lays the stringised builder code out one call of the document per line: a
// break before every '.' outside parentheses and quotes, and no space before
// one inside them.
std::string LayOut(const std::string &code) {
  std::string out;
  // Counts open parentheses and braces together. A dot in an argument, as in `.text(Run().tab())`,
  // is at depth 1 or more and stays on its line, and an example wrapped in Cut or WithByte is not
  // broken up at all.
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quoted) {
      // A backslash and the character after it are copied as a pair, so that an escaped quote does
      // not end the literal.
      if (c == '\\' && i + 1 < code.size()) {
        out += c;
        out += code[++i];
        continue;
      }
      if (c == '"' || c == '\'') quoted = false;
    } else if (c == '"' || c == '\'') {
      quoted = true;
    } else if (c == '(' || c == '{') {
      ++depth;
    } else if (c == ')' || c == '}') {
      --depth;
    } else if (c == '.') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      // Stringising turns a line break in the source into one space, which has just been removed.
      // `Document().line("Hi").finish()` becomes three lines, the last two indented by four.
      if (depth == 0) out += "\n    ";
    }
    out += c;
  }
  return out;
}

// Every byte takes exactly one column, which keeps the text beside the hex aligned.
char Printable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.'; }

// Rows of up to 16 bytes from `from` to `to`, the first one labelled.
void DumpRows(std::string &out, const Bytes &b, std::size_t from, std::size_t to, const std::string &label) {
  // Has room for an offset of up to six hex digits, the space and the terminator.
  char cell[8];
  // The second condition gives an empty range one row, so that its label is still printed.
  for (std::size_t row = from; row < to || row == from; row += 16) {
    std::snprintf(cell, sizeof cell, "%04zx ", row);
    std::string hex = cell, text;
    for (std::size_t i = row; i < row + 16; ++i) {
      if (i < to) {
        std::snprintf(cell, sizeof cell, " %02x", b[i]);
        hex += cell;
        text += Printable(b[i]);
      } else {
        // A missing byte is padded with the three columns of " %02x", and the text with one, so
        // that a label after a short row lines up with the others. Rows without a label lose this
        // padding again below.
        hex += "   ";
        text += ' ';
      }
    }
    std::string line = hex + "  " + text;
    if (row == from) line += "  " + label;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
    if (to <= from) break;
  }
}

std::string Hex2(std::uint8_t v) {
  char cell[4];
  std::snprintf(cell, sizeof cell, "%02x", v);
  return cell;
}

// The bytes, split into the header and the records the framing gives.
std::string Dump(const Bytes &b) {
  namespace cv = en4::converter;
  std::string out;
  const cv::DocumentInfo info = cv::inspect(b);
  // Bytes that are not a document are dumped whole as header. The minimum covers a text start that
  // lies beyond the end of the bytes.
  const std::size_t headerEnd = info.isDocument ? std::min<std::size_t>(info.textStart, b.size()) : b.size();
  for (std::size_t at = 0; at < headerEnd; at += 16) {
    DumpRows(out, b, at, std::min(headerEnd, at + 16),
             at == 0 ? "header, text start " + std::to_string(info.textStart) : "");
  }
  if (!info.isDocument) return out;
  cv::RecordWalker walker(b, info.textStart);
  // Follows the end of the last record shown, so that bytes left over after the walk can be found.
  std::size_t end = headerEnd;
  while (auto r = walker.next()) {
    std::string label = std::string(cv::kindName(r->kind));
    if (r->kind != cv::RecordKind::EndMarker) label += ", L " + std::to_string(r->length);
    label += ", flags " + Hex2(r->flag1) + " " + Hex2(r->flag2);
    // An end marker counts as its four header bytes only, whatever its length field holds. Other
    // records take their length as well, but never run past the end of the document.
    const std::size_t stop = r->kind == cv::RecordKind::EndMarker
                                 ? r->offset + 4
                                 : std::min<std::size_t>(r->offset + 4 + r->length, b.size());
    // With a record at offset 16, length 10 and 28 bytes in all, stop is 28 and the label says 28
    // - 16 - 4 = 8 payload bytes.
    if (r->truncated) label += ", cut off after " + std::to_string(stop - r->offset - 4) + " payload bytes";
    DumpRows(out, b, r->offset, stop, label);
    end = stop;
  }
  // Reached when the walker gives no more records although bytes remain, as in the "cut-header"
  // example.
  if (end < b.size()) DumpRows(out, b, end, b.size(), "cut-off record header");
  return out;
}

// Collapses runs of more than `over` lines that start with the same call
// into the first two, a note, and the last two.
std::string Elide(const std::string &trace, std::size_t over) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The name of a call is the text up to the first space, or the whole line if it has none, so
  // calls with different arguments fall into one run.
  auto call = [](const std::string &line) { return line.substr(0, line.find(' ')); };
  std::string out;
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t j = i;
    while (j < lines.size() && call(lines[j]) == call(lines[i])) ++j;
    // `over` should be 4 or more when set, because four lines of the run are always shown and the
    // note counts the rest.
    if (over > 0 && j - i > over) {
      out += lines[i] + "\n" + lines[i + 1] + "\n";
      out += "[" + std::to_string(j - i - 4) + " more " + call(lines[i]) + " lines]\n";
      out += lines[j - 2] + "\n" + lines[j - 1] + "\n";
    } else {
      for (std::size_t k = i; k < j; ++k) out += lines[k] + "\n";
    }
    i = j;
  }
  return out;
}

// The text is compared as a whole, so any change of wording or spacing here makes the document
// stale until it is written again. It ends in a newline, which puts the end tag on a line of its
// own.
std::string Block(const Example &e, const en4::host::Filter &filter) {
  std::string out = "```\n" + LayOut(e.code) + "\n\n" + Dump(e.bytes) + "```\n";
  if (e.info) {
    // A fixed file name keeps the output the same wherever the program runs.
    out += "\n`en4 info example.en4`:\n\n```\n" +
           en4::converter::formatInfo(en4::converter::inspect(e.bytes), "example.en4") + "```\n";
  }
  std::ostringstream trace;
  en4::host::DriveOptions options;
  options.breakAnswer = e.answer;
  en4::host::DriveResult result;
  {
    // The file and the sink live only in this inner scope, so both are gone before the trace is
    // read.
    auto file = en4::host::HostFile::fromMemory(e.bytes);
    auto sink = en4::host::makeTraceSink(trace);
    result = en4::host::drive(filter, *file, *sink, options);
  }
  out += "\n`en4 trace example.en4`";
  // A failed conversion shows its message in place of the calls, even if some were already traced.
  if (result.status != en4::host::DriveResult::Status::Converted) {
    out += " fails: " + result.message + ".\n";
    return out;
  }
  if (e.answer) out += " (" + std::to_string(result.readCalls) + " read calls)";
  out += ":\n\n```\n" + Elide(trace.str(), e.elideOver) + "```\n";
  return out;
}

std::string ReadFile(const std::string &path) {
  // Binary mode keeps line ends as they are, so that the comparison sees the bytes of the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines `range` ("all" or "FROM-TO", counted from 1) of the file, fenced.
std::string Quote(const std::string &source, const std::string &spec) {
  // The first space ends the path, so a quoted path cannot contain one.
  const std::size_t space = spec.find(' ');
  if (space == std::string::npos) throw std::runtime_error("quote needs a path and a line range: " + spec);
  const std::string path = spec.substr(0, space), range = spec.substr(space + 1);
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(source + "/" + path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // These values stand for "all". With "3-7" they are replaced, and lines[2] to lines[6] are
  // copied.
  std::size_t from = 1, to = lines.size();
  if (range != "all" && std::sscanf(range.c_str(), "%zu-%zu", &from, &to) != 2)
    throw std::runtime_error("bad line range: " + spec);
  if (from < 1 || from > to || to > lines.size())
    throw std::runtime_error("line range outside the file: " + spec);
  std::string out = "```\n";
  for (std::size_t i = from; i <= to; ++i) out += lines[i - 1] + "\n";
  return out + "```\n";
}

// The document with every block made afresh. Throws on an unknown or
// repeated example, a block without its end, or an example left out.
std::string Refresh(const std::string &doc, const std::string &source, const en4::host::Filter &filter) {
  std::map<std::string, Example> examples;
  // The key is copied before the example is moved from, since the map's pair builds its first
  // member first.
  for (Example &e : Examples()) examples.emplace(e.name, std::move(e));
  const std::string exampleTag = "<!-- example: ", quoteTag = "<!-- quote: ", close = " -->",
                    endTag = "<!-- end -->";
  std::set<std::string> seen;
  std::string out;
  std::istringstream in(doc);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Each line gets its newline back, so a document whose last line has none will differ from the
    // fresh text and count as stale.
    out += line + "\n";
    const bool isExample = line.starts_with(exampleTag), isQuote = line.starts_with(quoteTag);
    if (!isExample && !isQuote) continue;
    const std::size_t tagSize = isExample ? exampleTag.size() : quoteTag.size();
    // The size test is needed because a tag ends with the space that the closing mark begins with.
    // "<!-- quote: -->" passes both text tests with 15 characters, but 12 + 4 are required.
    // Without the test the length in the next substr would wrap.
    if (!line.ends_with(close) || line.size() < tagSize + close.size())
      throw std::runtime_error("line " + std::to_string(lineNo) + ": marker not closed with -->");
    const std::string name = line.substr(tagSize, line.size() - tagSize - close.size());
    if (isExample) {
      auto it = examples.find(name);
      if (it == examples.end())
        throw std::runtime_error("line " + std::to_string(lineNo) + ": no example " + name);
      // Only examples are recorded as seen, so the same lines may be quoted more than once.
      if (!seen.insert(name).second) throw std::runtime_error("example " + name + " appears twice");
      out += Block(it->second, filter);
    } else {
      out += Quote(source, name);
    }
    // The old block is skipped without being looked at. Only a line that equals the end tag
    // exactly stops the skipping, so an indented tag does not count.
    bool ended = false;
    while (std::getline(in, line)) {
      ++lineNo;
      if (line == endTag) {
        ended = true;
        break;
      }
    }
    if (!ended) throw std::runtime_error("block " + name + " has no " + endTag);
    out += endTag + "\n";
  }
  // Works against the markers found above, so that an example added to the code cannot be
  // forgotten in the document.
  for (const auto &[name, e] : examples)
    if (!seen.contains(name)) throw std::runtime_error("example " + name + " is not in the document");
  return out;
}

// The first line at which the two texts differ, counted from 1.
std::size_t FirstDifference(const std::string &a, const std::string &b) {
  // Newlines are counted over the common beginning: "a\nb" and "a\nc" give 2. If one text is the
  // beginning of the other, the result is the line where the shorter one stops.
  std::size_t line = 1;
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
    if (a[i] == '\n') ++line;
  return line;
}

int Usage() {
  std::cerr << "usage: en4_format_examples --filter LIB --source DIR (--check | --write) FILE\n";
  // Wrong arguments return 2, while a stale document or an error returns 1.
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string filterPath, source, mode, docPath;
  // Options are read as pairs of name and value. A last argument without a partner is not looked
  // at here.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view opt = argv[i];
    if (opt == "--filter") {
      filterPath = argv[i + 1];
    } else if (opt == "--source") {
      source = argv[i + 1];
    } else if (opt == "--check" || opt == "--write") {
      // Mode and path are set together, so the later of two such options wins.
      mode = opt;
      docPath = argv[i + 1];
    } else {
      return Usage();
    }
  }
  // The program name and whole pairs make argc odd. An even count means that a value is missing.
  if (argc % 2 == 0 || filterPath.empty() || source.empty() || mode.empty()) return Usage();
  try {
    const en4::host::Filter filter(filterPath);
    const std::string doc = ReadFile(docPath);
    // The whole text is made before the file is opened for writing, so an error in any block
    // leaves the document as it was.
    const std::string fresh = Refresh(doc, source, filter);
    if (mode == "--write") {
      // A document that is already up to date is not written, which keeps its modification time.
      if (fresh != doc) {
        std::ofstream out(docPath, std::ios::binary | std::ios::trunc);
        out << fresh;
        // Flushing here brings a write error to light while it can still be reported. The
        // destructor would pass over it in silence.
        if (!out.flush()) throw std::runtime_error(docPath + ": cannot be written");
      }
      return 0;
    }
    if (fresh == doc) return 0;
    std::cerr << docPath << ": the examples are stale from line " << FirstDifference(doc, fresh)
              << " on.\nRefresh them with\n  " << argv[0] << " --filter " << filterPath << " --source "
              << source << " --write " << docPath
              << "\nor: cmake --build <build folder> --target format_doc_refresh\n";
    // The non-zero result makes a check run by a build or test tool fail.
    return 1;
  } catch (const std::exception &e) {
    std::cerr << docPath << ": " << e.what() << "\n";
    return 1;
  }
}
