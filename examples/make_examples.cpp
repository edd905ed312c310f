// Writes the bundled example documents into a folder:
//   make_examples [DIR]   (default: the current folder)
//
//   letter.en4  a business letter: address blocks, a date field, body
//               paragraphs stored as wrapped lines, and a closing
//   report.en4  a report: centred headings, bold and underlined text, and
//               tables on left, centre and decimal tab stops
//   fonts.en4   a font table, font changes, line spacing of 1.5 and 2 lines,
//               and date and time fields
//
// Each document is written whole to a temporary file that then takes its
// name, so a failed run never leaves a half-written document behind.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "en4/builder.h"

namespace {

using en4::builder::Bytes;
using en4::builder::Document;
using en4::builder::LineEnd;
using en4::builder::RulerLine;
using en4::builder::Run;
namespace attr = en4::builder::attr;

constexpr std::uint8_t kBold = attr::kBit04;
constexpr std::uint8_t kUnderline = attr::kBit08;
constexpr std::uint8_t kItalic = attr::kBit40;

// A paragraph stored the way a word processor keeps it: one record per line
// on screen, each joined to the next by a space, the last ending the paragraph.
void Wrapped(Document &doc, const std::vector<std::string_view> &lines,
             std::uint8_t attribute = attr::kPlain) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    doc.line(lines[i], i + 1 < lines.size() ? LineEnd::Soft : LineEnd::Paragraph, attribute);
  }
}

Bytes Letter() {
  Document doc;
  // Text from column 0 to 65; the sender's block and the date stand at a
  // stop at column 40.
  doc.ruler(RulerLine(0, 65, {{40, 'T'}}));
  doc.text(Run().tab().text("Northwind Office Supplies"));
  doc.text(Run().tab().text("14 Harbour Road"));
  doc.text(Run().tab().text("Portsmouth PO1 3AX"));
  doc.text(Run().tab().text("Tel. 023 9284 1100"));
  doc.empty();
  doc.text(Run().tab().percent("date"));
  doc.empty();
  doc.line("Ms Jane Doe");
  doc.line("Purchasing Manager");
  doc.line("Bright Lights plc");
  doc.line("4 Mill Lane");
  doc.line("Leeds LS1 4DY");
  doc.empty();
  doc.text(Run(kBold).text("Your order no. 2417 of 3 March"));
  doc.empty();
  doc.line("Dear Ms Doe,");
  doc.empty();
  Wrapped(doc, {"Thank you for your order of 3 March for forty desk lamps and",
                "twelve filing cabinets. The lamps left our warehouse this",
                "morning and should reach you within three working days."});
  doc.empty();
  Wrapped(doc, {"The filing cabinets are made to order. Our workshop expects",
                "to finish them by the end of the month; we will telephone",
                "you as soon as a delivery date is fixed. The enclosed",
                "invoice covers the lamps only, at the agreed price of",
                "\x9C"
                "18.50 each."});
  doc.empty();
  Wrapped(doc, {"Should you have any questions, please do not hesitate to", "contact me."});
  doc.empty();
  doc.line("Yours sincerely,");
  doc.empty();
  doc.empty();
  doc.empty();
  doc.line("John Smith", LineEnd::Paragraph, kBold);
  doc.line("Sales Director");
  doc.empty();
  doc.line("Enclosure: invoice no. 2417", LineEnd::Paragraph, kItalic);
  return doc.finish();
}

Bytes Report() {
  Document doc;
  const Bytes text = RulerLine(0, 70);
  doc.ruler(text);
  doc.text(Run(kBold | kUnderline).align(0).text("QUARTERLY SALES REPORT"));
  doc.text(Run().align(0).text("Second quarter"));
  doc.empty();
  doc.text(Run(kBold).text("1. Summary"));
  doc.empty();
  Wrapped(doc, {"Sales rose in every region this quarter. The north gained",
                "most, helped by two new stores; the south held steady",
                "despite the closure of the Exeter branch for repairs."});
  doc.empty();
  doc.text(Run(kBold).text("2. Sales by region"));
  doc.empty();
  // Region at 2, number of stores centred on 28, turnover on the decimal
  // point at 46 and the change on the decimal point at 60.
  doc.ruler(RulerLine(0, 70, {{2, 'T'}, {28, '^'}, {46, 'N'}, {60, 'N'}}));
  doc.text(
      Run(kUnderline).tab().text("Region").tab().text("Stores").tab().text("Turnover").tab().text("Change"));
  doc.text(Run().tab().text("North").tab().text("14").tab().text("1,284,500.00").tab().text("+12.4"));
  doc.text(Run().tab().text("Midlands").tab().text("9").tab().text("806,120.50").tab().text("+3.9"));
  doc.text(Run().tab().text("South").tab().text("11").tab().text("955,000.00").tab().text("0.0"));
  doc.text(Run().tab().text("Wales").tab().text("4").tab().text("212,750.25").tab().text("-1.2"));
  doc.text(Run(kBold).tab().text("Total").tab().text("38").tab().text("3,258,375.75").tab().text("+6.1"));
  doc.ruler(text);
  doc.empty();
  doc.text(Run(kBold).text("3. Outlook"));
  doc.empty();
  Wrapped(doc, {"We expect the third quarter to follow the same course. The",
                "Exeter branch reopens in July, and the stores opened in the",
                "north will have a full quarter of trading behind them."});
  doc.empty();
  doc.text(Run().align(1).text("Prepared by the sales office"));
  return doc.finish();
}

Bytes Fonts() {
  Document doc;
  // Entry 0 is the body face; the others are a heading face, a small face
  // and a large one.
  doc.fontTable({{1, 120}, {2, 180}, {3, 100}, {4, 240}});
  doc.ruler(RulerLine(0, 70));
  doc.text(Run(kBold).font(1).align(0).text("Fonts and spacing"));
  doc.text(Run().font(0).align(0).text("printed on ").percent("date").text(" at ").percent("time"));
  doc.empty();
  Wrapped(doc,
          {"This paragraph is set in the body face at single spacing,", "the way most of a document is."});
  doc.empty();
  doc.lineSpacing("1.5");
  Wrapped(doc, {"This paragraph is set at one and a half lines, which gives",
                "a draft room for notes between its lines."});
  doc.empty();
  doc.lineSpacing("2");
  Wrapped(doc, {"This paragraph is double spaced, as a manuscript sent to a", "publisher usually is."});
  doc.empty();
  doc.lineSpacing("1");
  doc.text(Run().text("Small print: ").font(2).text("set in the small face, ten points.").font(0));
  doc.text(Run().font(3).text("Large type").font(0).text(" back to the body face."));
  doc.empty();
  doc.text(Run(kItalic).text("Last revised ").percent("numdate").text(", ").percent("time"));
  return doc.finish();
}

bool Write(const std::string &dir, const std::string &name, const Bytes &bytes) {
  const std::string path = dir + "/" + name;
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::cerr << "make_examples: cannot write " << temporary << ": " << std::strerror(errno) << "\n";
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::cerr << "make_examples: cannot rename " << temporary << " to " << path << ": "
              << std::strerror(errno) << "\n";
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2) {
    std::cerr << "usage: make_examples [DIR]\n";
    return 2;
  }
  const std::string dir = argc == 2 ? argv[1] : ".";
  bool ok = true;
  ok = Write(dir, "letter.en4", Letter()) && ok;
  ok = Write(dir, "report.en4", Report()) && ok;
  ok = Write(dir, "fonts.en4", Fonts()) && ok;
  return ok ? 0 : 1;
}
