// The documents the viewer's terminal tests page through, into the folder
// given (made when missing): long.en4 (numbered paragraphs, a centred title, bold words, tab
// stops), cut.en4 (the same cut short two thirds in: damaged further in).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "en4/builder.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  using namespace en4::builder;
  Document d;
  d.text(Run().align(0).text("The Long Document"));
  d.empty();
  d.ruler(RulerLine(0, 70, {{20, 'T'}}));
  for (int i = 1; i <= 300; ++i) {
    Run run;
    run.text("Paragraph " + std::to_string(i))
        .tab()
        .text("with ")
        .attribute(attr::kPlain | attr::kBit04)
        .text("bold");
    run.attribute(attr::kPlain).text(" words");
    if (i == 250) run.text(" and the needle here");
    d.text(run);
  }
  d.line("The last paragraph.");
  const Bytes whole = d.finish();
  const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3));
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/long.en4", std::ios::binary)
      .write(reinterpret_cast<const char *>(whole.data()), static_cast<std::streamsize>(whole.size()));
  std::ofstream(dir + "/cut.en4", std::ios::binary)
      .write(reinterpret_cast<const char *>(cut.data()), static_cast<std::streamsize>(cut.size()));
  return 0;
}
