// Writes documents for the tests of the Python module:
//   make_documents N DIR     N files in a folder tree, for batch conversions:
//                            builder documents spread over DIR and three
//                            folders below it, with every fiftieth file a text
//                            that is no document and every fiftieth another a
//                            document cut short (damaged)
//   make_documents long FILE one document of 20,000 paragraphs
//   make_documents styled FILE one line of plain, bold, underlined, italic,
//                            bold italic and superscript words, and one of
//                            characters above 127
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_en4.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_documents N DIR | long FILE | styled FILE\n");
    return 2;
  }
  if (std::string(argv[1]) == "long") {
    en4::builder::Document doc;
    for (int i = 0; i < 20000; ++i) doc.line("Paragraph " + std::to_string(i) + " of a long document.");
    en4::test::writeBytes(argv[2], doc.finish());
    return 0;
  }
  if (std::string(argv[1]) == "styled") {
    namespace attr = en4::builder::attr;
    en4::builder::Run styled;
    styled.text("plain ")
        .attribute(attr::kPlain | attr::kBit04)
        .text("bold")
        .attribute(attr::kPlain)
        .text(" ")
        .attribute(attr::kPlain | attr::kBit08)
        .text("under")
        .attribute(attr::kPlain)
        .text(" ")
        .attribute(attr::kPlain | attr::kBit40)
        .text("italic")
        .attribute(attr::kPlain)
        .text(" ")
        .attribute(attr::kPlain | attr::kBit40 | attr::kBit80)
        .text("both")
        .attribute(attr::kPlain)
        .text(" ")
        .attribute(attr::kPlain | attr::kBit80)
        .text("up")
        .attribute(attr::kPlain)
        .text(" end");
    en4::builder::Document doc;
    doc.text(styled);
    doc.text(en4::builder::Run()
                 .text("box ")
                 .raw({0xC4, 0xB3, 0xDA})
                 .text(" accents ")
                 .raw({0x82, 0x8A, 0x94})
                 .text(" ok"));
    en4::test::writeBytes(argv[2], doc.finish());
    return 0;
  }
  const int count = std::atoi(argv[1]);
  const std::filesystem::path dir = argv[2];
  const char *const folders[] = {"", "letters", "letters/old", "reports"};
  for (int i = 0; i < count; ++i) {
    const std::filesystem::path folder = dir / folders[i % 4];
    std::filesystem::create_directories(folder);
    const std::string n = std::to_string(i);
    en4::builder::Bytes doc = en4::test::sampleDocument(i);
    if (i % 50 == 7) {
      en4::test::writeText(folder / ("notes-" + n + ".txt"), "Notes " + n + ", plain text.\n");
    } else if (i % 50 == 13) {
      doc.resize(doc.size() / 2);
      en4::test::writeBytes(folder / ("cut-" + n + ".en4"), doc);
    } else {
      en4::test::writeBytes(folder / ("doc-" + n + ".en4"), doc);
    }
  }
  return 0;
}
