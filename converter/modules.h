// The parts of en4 that bring large libraries with them and that only some
// runs use: librevenge's generators behind --via revenge (librevenge,
// libodfgen, libepubgen, libxml2, ICU) and the terminal viewer of en4 view
// (ncurses). Each is a module of its own that en4 loads when it is first
// used, so that every other run starts without binding those libraries.
//
// A module is looked for beside the en4 executable (a build tree), else in
// the folder en4/ of the lib folder of en4's installation, reached from the
// executable's own folder: never through the current folder or a search
// path. It exports en4_module(), which gives its table of entries; the
// table names the version of en4 it was built with, which must be ours.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "en4/host/documents.h"
#include "en4/host/filter.h"
#include "en4/host/sink.h"
#include "revenge_outputs.h"
#include "view.h"

namespace en4::converter {

// A module that could not be loaded; what() says which, where and why.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RevengeModule {
  const char *version;
  std::unique_ptr<host::Sink> (*makeSink)(RevengeOutput kind, std::ostream &out,
                                          const host::DocumentOptions &options, Stamp packaged);
};

struct ViewModule {
  const char *version;
  int (*view)(const ViewRequest &request, const host::Filter &filter);
};

// The module's table, loaded on the first call (from any thread) and kept
// until the process ends. Throws ModuleError.
const RevengeModule &revengeModule();
const ViewModule &viewModule();

// The folder of the running executable (links resolved); empty when it
// cannot be learnt.
std::filesystem::path executableFolder();

}  // namespace en4::converter

// What a module defines: its table.
#define EN4_MODULE_ENTRY(Table, ...)                                                    \
  extern "C" [[gnu::visibility("default")]] const en4::converter::Table *en4_module() { \
    static const en4::converter::Table table{__VA_ARGS__};                              \
    return &table;                                                                      \
  }
