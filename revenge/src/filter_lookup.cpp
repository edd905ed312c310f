/*
 * Searches for the filter and holds the one that loads. importerFilter() runs load() under a lock;
 * load() turns to ownDirectory() only after the installed library fails with host::LoadError, and
 * carries that first message into the final error.
 */
#include "filter_lookup.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace en4::revenge {

namespace {

constexpr const char *kSoname = "libvs_en4.so.1";

// The folder this library was loaded from ("" when it cannot be learnt).
std::string ownDirectory() {
  Dl_info info{};
  // The address of a function in this library makes dladdr report this library's path.
  if (dladdr(reinterpret_cast<void *>(&importerFilter), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string() : self.parent_path().string();
}

host::Filter load() {
  // A set EN4_FILTER is final: if it fails to load, no other place is tried.
  if (const char *env = std::getenv("EN4_FILTER"); env != nullptr && *env != '\0') return host::Filter(env);
  std::string tried;
  try {
    return host::Filter::loadInstalled(kSoname);
  } catch (const host::LoadError &e) {
    tried = e.what();
  }
  const std::string dir = ownDirectory();
  if (dir.empty()) throw host::LoadError(kSoname, tried + "; the folder of libvs_en4-revenge is unknown");
  const std::string beside = dir + "/" + kSoname;
  try {
    return host::Filter(beside);
  } catch (const host::LoadError &e) {
    throw host::LoadError(kSoname, tried + "; and beside libvs_en4-revenge: " + e.what());
  }
}

}  // namespace

const host::Filter &importerFilter() {
  static std::mutex mutex;
  static std::unique_ptr<host::Filter> filter;
  const std::lock_guard<std::mutex> lock(mutex);
  // A throw from load() leaves the pointer null, so the next call searches again.
  if (!filter) filter = std::make_unique<host::Filter>(load());
  return *filter;
}

}  // namespace en4::revenge
