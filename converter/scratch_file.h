// Bytes set aside while a package is written, to be read back once at its
// end: a file without a name in $TMPDIR, written through a buffer, so that
// what is set aside never grows the memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace en4::converter {

class ScratchFile {
 public:
  // Throws PackageError when no such file can be made.
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile &) = delete;
  ScratchFile &operator=(const ScratchFile &) = delete;

  void write(std::string_view bytes);
  // Hands everything written to `sink`, in blocks, in order. Throws
  // PackageError on a read or write error.
  void readBack(const std::function<void(std::string_view)> &sink);

 private:
  void flush();

  int fd_;
  std::string buffer_;
};

}  // namespace en4::converter
