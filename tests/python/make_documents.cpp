// Writes documents for the tests of the Python module:
//   make_documents N DIR     N files in a folder tree, for batch conversions:
//                            builder documents spread over DIR and three
//                            folders below it, with every fiftieth file a text
//                            that is no document and every fiftieth another a
//                            document cut short (damaged)
//   make_documents long FILE one document of 20,000 paragraphs
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_en4.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_documents N DIR | long FILE\n");
    return 2;
  }
  if (std::string(argv[1]) == "long") {
    en4::builder::Document doc;
    for (int i = 0; i < 20000; ++i) doc.line("Paragraph " + std::to_string(i) + " of a long document.");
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
