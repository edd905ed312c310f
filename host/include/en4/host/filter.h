// Loading the filter library and reaching its entry points.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "en4/host/export.h"
#include "vs_en4.h"

namespace en4::host {

// The library could not be loaded or lacks an entry point; the message names
// the path and the reason.
class EN4_HOST_API LoadError : public std::runtime_error {
 public:
  LoadError(const std::string &path, const std::string &reason);
  const std::string &path() const noexcept { return path_; }

 private:
  std::string path_;
};

// The typed entry points of the 19-slot table the library hands out.
struct Entries {
  std::int32_t (*streamOpen)(CharStream *, std::int32_t, std::int32_t, FileInfo *, Proc *) = nullptr;  // 0
  std::int32_t (*streamSection)(CharStream *, Proc *) = nullptr;                                       // 1
  std::int32_t (*streamRead)(CharStream *, Proc *) = nullptr;                                          // 2
  std::int32_t (*streamTell)(CharStream *, Proc *) = nullptr;                                          // 3
  std::int32_t (*streamSeek)(CharStream *, Proc *) = nullptr;                                          // 4
  std::int32_t (*getInfo)(void *, std::uint32_t, std::uint32_t) = nullptr;                             // 5
  void (*getData)(void *, Proc *) = nullptr;                                                           // 6
  void (*setData)(void *, Proc *) = nullptr;                                                           // 7
  void (*localUp)(BlockFile *, CharStream **, Proc *) = nullptr;                                       // 8
  void (*localDown)(CharStream *, BlockFile **, std::uint32_t) = nullptr;                              // 9
  Proc *(*allocProc)() = nullptr;                                                                      // 10
  void (*freeProc)(Proc *) = nullptr;                                                                  // 11
  void (*setUser)(std::uint32_t, std::uint32_t, Proc *) = nullptr;                                     // 12
  void (*setSoRtn)(std::int32_t, SoRtn, Proc *) = nullptr;                                             // 13
  void (*streamClose)(void *, void *) = nullptr;                                                       // 14
  void (*streamReadRecord)(void *, void *, void *) = nullptr;                                          // 17
  void (*doSpecial)() = nullptr;                                                                       // 18
};

// One loaded filter library. Loading is the only operation that changes it;
// afterwards a Filter may be shared by any number of threads, each driving
// its own documents.
class EN4_HOST_API Filter {
 public:
  // dlopen the library at `libraryPath` and fetch VwGetRtns and VwGetInfo;
  // throws LoadError when the library cannot be loaded, lacks either symbol or
  // hands out an incomplete entry table.
  explicit Filter(const std::string &libraryPath);
  // dlopen the library named `soname` (e.g. "libvs_en4.so.1") where the
  // dynamic loader looks for a library asked for by name (LD_LIBRARY_PATH,
  // its cache, the system folders); path() then names the file it loaded.
  // Throws LoadError as the constructor does.
  static Filter loadInstalled(const std::string &soname);
  ~Filter();
  Filter(const Filter &) = delete;
  Filter &operator=(const Filter &) = delete;
  Filter(Filter &&other) noexcept;
  Filter &operator=(Filter &&other) noexcept;

  // EN4_FILTER when set (and not empty); otherwise libvs_en4.so beside the
  // running executable, then in ../filter/ and ../lib/ from there. When none
  // exists the first candidate is returned, so that loading it names a path.
  static std::string defaultPath();

  const std::string &path() const { return path_; }
  // The format name of the library's identity record ("" when the library
  // exports none).
  std::string formatName() const;
  // Size of the save area (VwGetInfo 1) and of the stream data (VwGetInfo 2).
  std::uint32_t saveSize() const;
  std::uint32_t streamDataSize() const;

  const Entries &entries() const { return entries_; }

 private:
  Filter(const std::string &path, const std::string &loadName);
  std::uint32_t info16(std::uint32_t id) const;

  std::string path_;
  void *handle_ = nullptr;
  Entries entries_{};
  std::int32_t (*getInfo_)(void *, std::uint32_t, std::uint32_t) = nullptr;
  const VwOverlayId *identity_ = nullptr;
};

}  // namespace en4::host
