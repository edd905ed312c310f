/*
 * Finds, loads and checks the shared libraries that hold optional parts of the program. An
 * accessor calls load on first use, which resolves a path from the executable's folder, opens the
 * library, fetches its table through en4_module and compares versions. Failures on the way are
 * thrown as ModuleError.
 */
#include "modules.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <string_view>
#include <system_error>

#include "en4_version.h"

namespace en4::converter {

namespace {

namespace fs = std::filesystem;

// Where an installed en4 keeps its modules, as a path from its bin folder.
constexpr std::string_view kInstalledModules = EN4_INSTALLED_MODULES;

// A file beside the executable wins; otherwise the installed path is returned without checking
// that it exists, which load does.
fs::path modulePath(std::string_view file) {
  const fs::path folder = executableFolder();
  if (folder.empty())
    throw ModuleError(fmt::format("cannot load {}: the folder of en4 cannot be learnt", file));
  const fs::path beside = folder / file;
  std::error_code ec;
  if (fs::exists(beside, ec)) return beside;
  return (folder / kInstalledModules / file).lexically_normal();
}

// Loads the module `file`, which `use` needs, and gives its table.
template <class Table>
const Table &load(std::string_view file, std::string_view use) {
  const std::string path = modulePath(file).string();
  std::error_code ec;
  if (!fs::exists(path, ec))
    throw ModuleError(fmt::format("{} needs the module {}, which is missing", use, path));
  // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a run, and RTLD_LOCAL
  // keeps the module's symbols from serving libraries loaded later.
  void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *why = ::dlerror();
    throw ModuleError(fmt::format("{} needs the module {}, which cannot be loaded: {}", use, path,
                                  why != nullptr ? why : "unknown error"));
  }
  using Entry = const Table *(*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "en4_module"));
  const Table *table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr) {
    ::dlclose(handle);
    throw ModuleError(fmt::format("{} needs the module {}, which is no module of en4", use, path));
  }
  if (std::string_view(table->version) != kVersion) {
    // Copied before dlclose, because the table's text lives inside the module.
    const std::string version = table->version;
    ::dlclose(handle);
    throw ModuleError(
        fmt::format("{} needs the module {}, which is from en4 {}, not {}", use, path, version, kVersion));
  }
  // The handle is deliberately not closed: the table and its functions stay in the module's
  // memory.
  return *table;
}

}  // namespace

fs::path executableFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

const RevengeModule &revengeModule() {
  // The static is initialised once even with several threads calling; if load throws, it stays
  // uninitialised and the next call tries again.
  static const RevengeModule &module = load<RevengeModule>("en4-revenge.so", "--via revenge");
  return module;
}

const ViewModule &viewModule() {
  static const ViewModule &module = load<ViewModule>("en4-view.so", "en4 view");
  return module;
}

}  // namespace en4::converter
