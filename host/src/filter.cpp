/*
 * Loads the filter's shared library and turns what it exports into typed function pointers that
 * the rest of the host calls through. A constructor opens the library, looks up its exports and
 * copies its entry table into `entries_`, so a Filter that was constructed has its required
 * routines in place. Those pointers lead into the loaded library and are good only while `handle_`
 * stays open; moving a Filter hands handle and pointers over together.
 */
#include "en4/host/filter.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace en4::host {

namespace {

constexpr const char *kLibraryName = "libvs_en4.so";
// Slots 0 to 18; the highest one taken below is 18.
constexpr int kTableSlots = 19;

// The table holds routines of many signatures behind one reference type; each
// slot is turned back into the type of the routine it holds.
template <class F>
void take(F &target, VwRtn slot) {
  target = reinterpret_cast<F>(slot);
}

// dlerror() clears its message as it returns it, so it is called once and the result kept.
std::string lastDlError() {
  const char *e = dlerror();
  return e != nullptr ? std::string(e) : std::string("unknown dynamic loader error");
}

std::string executableDirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

}  // namespace

LoadError::LoadError(const std::string &path, const std::string &reason)
    : std::runtime_error("cannot load the filter library " + path + ": " + reason), path_(path) {}

// A name without a slash would send dlopen searching the library path; the
// host loads the file it is given, so such a name means the current directory.
Filter::Filter(const std::string &libraryPath)
    : Filter(libraryPath, libraryPath.find('/') == std::string::npos ? "./" + libraryPath : libraryPath) {}

// A bare name makes dlopen search the system's library path, which the public constructor
// prevents; a slash would turn that search off, so it is refused.
Filter Filter::loadInstalled(const std::string &soname) {
  if (soname.empty() || soname.find('/') != std::string::npos) throw LoadError(soname, "not a library name");
  Filter filter(soname, soname);
  // The loader knows which file the search found; its path replaces the bare name, which stays if
  // the loader gives none.
  const link_map *map = nullptr;
  if (dlinfo(filter.handle_, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
      *map->l_name != '\0') {
    filter.path_ = map->l_name;
  }
  return filter;
}

Filter::Filter(const std::string &path, const std::string &loadName) : path_(path) {
  if (path_.empty()) throw LoadError("\"\"", "no path given");
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the library's symbols from serving libraries loaded later.
  handle_ = dlopen(loadName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw LoadError(path_, lastDlError());

  try {
    dlerror();
    auto getRtns = reinterpret_cast<void (*)(VwRtn *, std::uint32_t)>(dlsym(handle_, "VwGetRtns"));
    if (getRtns == nullptr) throw LoadError(path_, "the library exports no VwGetRtns");
    getInfo_ =
        reinterpret_cast<std::int32_t (*)(void *, std::uint32_t, std::uint32_t)>(dlsym(handle_, "VwGetInfo"));
    if (getInfo_ == nullptr) throw LoadError(path_, "the library exports no VwGetInfo");
    // Optional: when null, formatName() answers an empty string.
    identity_ = static_cast<const VwOverlayId *>(dlsym(handle_, "VwEn4OverlayId"));

    // Zeroed first, so a slot the library leaves unfilled reads as null.
    VwRtn table[kTableSlots] = {};
    getRtns(table, kTableSlots);
    for (int slot = 0; slot <= 14; ++slot) {
      if (table[slot] == nullptr) {
        throw LoadError(path_, "entry table slot " + std::to_string(slot) + " is empty");
      }
    }
    take(entries_.streamOpen, table[0]);
    take(entries_.streamSection, table[1]);
    take(entries_.streamRead, table[2]);
    take(entries_.streamTell, table[3]);
    take(entries_.streamSeek, table[4]);
    take(entries_.getInfo, table[5]);
    take(entries_.getData, table[6]);
    take(entries_.setData, table[7]);
    take(entries_.localUp, table[8]);
    take(entries_.localDown, table[9]);
    take(entries_.allocProc, table[10]);
    take(entries_.freeProc, table[11]);
    take(entries_.setUser, table[12]);
    take(entries_.setSoRtn, table[13]);
    take(entries_.streamClose, table[14]);
    // Slots 17 and 18 are not checked above: these two entries may be null.
    take(entries_.streamReadRecord, table[17]);
    take(entries_.doSpecial, table[18]);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the handle is closed
    // here.
    dlclose(handle_);
    handle_ = nullptr;
    throw;
  }
}

Filter::~Filter() {
  if (handle_ != nullptr) dlclose(handle_);
}

// The source's null handle keeps its destructor from closing the library now held here.
Filter::Filter(Filter &&other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, nullptr)),
      entries_(std::exchange(other.entries_, Entries{})),
      getInfo_(std::exchange(other.getInfo_, nullptr)),
      identity_(std::exchange(other.identity_, nullptr)) {}

Filter &Filter::operator=(Filter &&other) noexcept {
  // Without this test, a self-move would close the library and keep its dead handle.
  if (this != &other) {
    if (handle_ != nullptr) dlclose(handle_);
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
    entries_ = std::exchange(other.entries_, Entries{});
    getInfo_ = std::exchange(other.getInfo_, nullptr);
    identity_ = std::exchange(other.identity_, nullptr);
  }
  return *this;
}

// A non-empty EN4_FILTER wins, unchecked. Otherwise the first regular file counts: for a program
// in /opt/a/bin, the last candidate gives /opt/a/lib/libvs_en4.so. With none found, the first
// candidate is returned, so the load error names a full path.
std::string Filter::defaultPath() {
  if (const char *env = std::getenv("EN4_FILTER"); env != nullptr && *env != '\0') return env;
  std::string dir = executableDirectory();
  if (dir.empty()) return kLibraryName;
  const std::string candidates[] = {dir + "/" + kLibraryName, dir + "/../filter/" + kLibraryName,
                                    dir + "/../lib/" + kLibraryName};
  for (const std::string &candidate : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) {
      return std::filesystem::path(candidate).lexically_normal().string();
    }
  }
  return candidates[0];
}

std::string Filter::formatName() const {
  if (identity_ == nullptr) return {};
  // The length is bounded by the array, as the name may fill it without a terminator.
  return std::string(identity_->name, strnlen(identity_->name, sizeof identity_->name));
}

std::uint32_t Filter::saveSize() const { return info16(1); }
std::uint32_t Filter::streamDataSize() const { return info16(2); }

// Answers 0 unless the library returns 1; the value is the buffer's first two bytes in the
// machine's byte order, so at most 65535.
std::uint32_t Filter::info16(std::uint32_t id) const {
  if (getInfo_ == nullptr) return 0;
  alignas(8) unsigned char buffer[16] = {};
  if (getInfo_(buffer, id, 0) != 1) return 0;
  std::uint16_t value = 0;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

}  // namespace en4::host
