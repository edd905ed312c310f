// Prints what librevenge's raw or text generator makes of a document read by
// the importer: the raw generator's call-by-call dump, or the text.
//   en4_revenge_dump raw|text FILE
// Fields show their placeholders, so that the output does not depend on the
// time it is made.
#include <librevenge-generators/librevenge-generators.h>
#include <librevenge-stream/librevenge-stream.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "en4/revenge/document.h"

int main(int argc, char **argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "raw" && mode != "text") {
    std::fprintf(stderr, "usage: en4_revenge_dump raw|text FILE\n");
    return 2;
  }
  en4::revenge::Options options;
  options.fields = en4::revenge::Options::Fields::Placeholder;
  options.title = std::filesystem::path(argv[2]).stem().string();
  librevenge::RVNGFileStream input(argv[2]);
  en4::revenge::Result result;
  if (mode == "raw") {
    librevenge::RVNGRawTextGenerator generator(false);
    result = en4::revenge::parse(&input, &generator, options);
    std::fflush(stdout);
  } else {
    librevenge::RVNGString text;
    librevenge::RVNGTextTextGenerator generator(text);
    result = en4::revenge::parse(&input, &generator, options);
    std::fputs(text.cstr(), stdout);
  }
  if (result != en4::revenge::Result::Ok) {
    std::fprintf(stderr, "en4_revenge_dump: %s: %s\n", argv[2], en4::revenge::lastMessage().c_str());
    return 1;
  }
  return 0;
}
