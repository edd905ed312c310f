/*
 * Builds a fixed list of small documents with the document builder, as starting inputs for the
 * fuzz targets. Each is one chained expression ending in the finished bytes, and leans on a
 * different group of records or a different way to end. The seed writer then puts each target's
 * control bytes in front of every entry.
 */
#include "seed_documents.h"

#include <string>

namespace en4::fuzz {

namespace {

using en4::builder::Bytes;
using en4::builder::Document;
using en4::builder::LineEnd;
using en4::builder::RulerLine;
using en4::builder::Run;
namespace attr = en4::builder::attr;

}  // namespace

// Order matters: the seed writer takes file names and sink options from the index. Entry 6, for
// instance, gets code page 6 % 4 = 2, fields bit 6 % 2 = 0 and title 6, so inserting an entry
// earlier changes the seeds of all later ones.
std::vector<Bytes> SeedDocuments() {
  std::vector<Bytes> docs;
  docs.push_back(Document().line("Hello, world.").finish());
  docs.push_back(Document()
                     .line("A line joined", LineEnd::Soft)
                     .line("to the next one, then a plain end that runs on", LineEnd::Plain)
                     .line("short", LineEnd::Plain)
                     .empty()
                     .line("last")
                     .finish());
  docs.push_back(Document()
                     .ruler(RulerLine(5, 65, {{10, 'T'}, {20, '^'}, {30, 'N'}, {40, 'X', '.'}, {50, '#'}}))
                     .text(Run().text("a").tab().text("b").tab().text("c").indent().text("d"))
                     .ruler(RulerLine(0, 70, {}, 'J'), 1)
                     .line("justified")
                     .finish());
  docs.push_back(Document()
                     .lineSpacing("1.5")
                     .line("spaced")
                     .lineSpacing("2")
                     .forceBreak()
                     .line("forced", LineEnd::Plain)
                     .special4()
                     .spec(0x01, 0x02, "xyz")
                     .finish());
  // The table mixes ordinary pairs with a negative value and the 16-bit limits 65535 and 32767;
  // font 200 lies far outside its four entries.
  docs.push_back(Document()
                     .fontTable({{1, 120}, {7, 100}, {300, -15}, {65535, 32767}})
                     .text(Run().font(1).text("one").font(2).text("two").font(0).text("zero").font(200))
                     .finish());
  docs.push_back(Document()
                     .text(Run(attr::kPlain | attr::kBit04)
                               .text("bold")
                               .attribute(attr::kPlain | attr::kBit08 | attr::kBit40)
                               .text("x")
                               .attribute(attr::kBit80 | attr::kBit40)
                               .toggle12()
                               .text("y")
                               .toggle12()
                               .align(0)
                               .repeat(12, '*')
                               .spaces(9)
                               .special7()
                               .bell())
                     .text(Run().align(1).text("right"), LineEnd::Plain)
                     .finish());
  // At index 6 the fields bit is clear, so the sink seeds expand these with the fixed time, not as
  // placeholders.
  docs.push_back(
      Document()
          .text(Run().percent("date").text(" ").percent("time").text(" ").percent("numdate").percent("page"))
          .text(Run().percent("lnum").percent("include").percent("landscape").percent("x"))
          .finish());
  docs.push_back(
      Document().other({1, 2, 3, 4}).empty().empty().record(0x08, 0x02, {9, 9}).line("after").finish());
  // Ends through unfinished() instead of finish(), so that input stopping without the usual close
  // is covered.
  docs.push_back(Document().line("cut short").line("no end marker").unfinished());
  Document big;
  for (int i = 0; i < 120; ++i)
    big.line("A longer paragraph of text, line " + std::to_string(i),
             i % 3 ? LineEnd::Soft : LineEnd::Paragraph);
  docs.push_back(big.finish());
  docs.push_back(Document(128).line("text start far out").finish());
  Bytes header = Document().finish();
  // Keeps only the first 8 bytes of an empty document, for input that breaks off almost at once.
  header.resize(8);
  docs.push_back(header);
  return docs;
}

}  // namespace en4::fuzz
