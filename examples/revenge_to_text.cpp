// A librevenge consumer of the importer: prints a document as plain text.
//   revenge_to_text FILE
// Exits 0 for a document read whole, 1 for a damaged one (its readable text
// is printed) and 2 when the file is no document or cannot be read.
#include <librevenge-generators/librevenge-generators.h>
#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>

#include <cstdio>

#include "en4/revenge/document.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: revenge_to_text FILE\n");
    return 2;
  }
  librevenge::RVNGFileStream input(argv[1]);
  if (en4::revenge::isSupported(&input) == en4::revenge::Confidence::None) {
    std::fprintf(stderr, "revenge_to_text: %s: not a document of ours\n", argv[1]);
    return 2;
  }
  librevenge::RVNGString text;
  librevenge::RVNGTextTextGenerator generator(text);
  const en4::revenge::Result result = en4::revenge::parse(&input, &generator);
  if (result != en4::revenge::Result::Ok && result != en4::revenge::Result::Damaged) {
    std::fprintf(stderr, "revenge_to_text: %s: %s\n", argv[1], en4::revenge::lastMessage().c_str());
    return 2;
  }
  std::fputs(text.cstr(), stdout);
  if (result == en4::revenge::Result::Damaged) {
    std::fprintf(stderr, "revenge_to_text: %s: %s\n", argv[1], en4::revenge::lastMessage().c_str());
    return 1;
  }
  return 0;
}
