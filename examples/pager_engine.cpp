// A viewing engine on the host layer's Pager: shows any page of a document
// at once, without reading the pages before it again, and finds text.
//   pager_engine FILE [PAGE] [TEXT]
// prints page PAGE (from 1; default 2) of 20 lines of 60 columns, then the
// page on which TEXT first stands. The filter library is the one
// Filter::defaultPath() names ($EN4_FILTER, or beside the program).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "en4/host/files.h"
#include "en4/host/filter.h"
#include "en4/host/pager.h"

namespace {

constexpr std::size_t kPageLines = 20;

void printPage(en4::host::Pager &pager, std::size_t page) {
  const std::size_t first = (page - 1) * kPageLines;
  pager.waitFor(first + kPageLines);  // what is not read yet is read first
  std::printf("--- page %zu\n", page);
  for (const en4::host::ScreenLine &line : pager.lines(first, kPageLines)) {
    std::string text;
    for (char32_t c : line.text) text += c < 0x80 ? static_cast<char>(c) : '?';
    std::printf("%s\n", text.c_str());
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [PAGE] [TEXT]\n", argv[0]);
    return 2;
  }
  try {
    const en4::host::Filter filter(en4::host::Filter::defaultPath());
    const auto file = en4::host::HostFile::openPath(argv[1]);
    en4::host::Pager pager(filter, *file, en4::host::PagerOptions{60, {}, {}});
    if (const auto opened = pager.open(); opened.status != en4::host::DriveResult::Status::Converted) {
      std::fprintf(stderr, "%s: %s\n", argv[1], opened.message.c_str());
      return 1;
    }
    printPage(pager, argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2);
    if (argc > 3) {
      pager.waitFor(SIZE_MAX);  // search the whole document
      if (const auto line = pager.find(argv[3], 0, true)) {
        printPage(pager, *line / kPageLines + 1);
      } else {
        std::printf("'%s' is not in the document\n", argv[3]);
      }
    }
    const auto progress = pager.progress();
    std::printf("--- %zu lines, %s\n", progress.lines, progress.complete ? "all read" : "still reading");
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
